#!/usr/bin/env bash
# Renders the SVG pictures of `pxiconf show --svg DIR` to PNG screenshots with headless Chromium,
# to look at them where no browser is at hand. Chromium is a tool of this script only (not
# needed to build or test): as root it is installed from Debian's packages when missing.
# Usage: tools/pxiconf/render-svg.sh DIR [WIDTH HEIGHT]
set -euo pipefail
dir=${1:?usage: render-svg.sh DIR [WIDTH HEIGHT]}
width=${2:-1400}
height=${3:-900}

if ! command -v chromium >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "render-svg: chromium is missing; install it: sudo apt-get install -y chromium" >&2
    exit 1
  fi
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends chromium fonts-dejavu-core
fi
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
for svg in "$dir"/*.svg; do
  png=${svg%.svg}.png
  chromium --headless --disable-gpu --no-first-run --disable-background-networking "${sandbox[@]}" \
    --hide-scrollbars --window-size="$width,$height" --screenshot="$png" "file://$(realpath "$svg")" \
    >/dev/null 2>&1
  echo "rendered $png"
done
