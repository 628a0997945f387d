#!/usr/bin/env bash
# Renders the SVG pictures of `pxiconf show --svg DIR` to PNG screenshots with headless Chromium,
# to look at them where no browser is at hand. Chromium is $CHROMIUM, else chromium on PATH
# (scripts/setup.sh installs Debian's chromium package).
# Usage: tools/pxiconf/render-svg.sh DIR [WIDTH HEIGHT]
set -euo pipefail
dir=${1:?usage: render-svg.sh DIR [WIDTH HEIGHT]}
width=${2:-1400}
height=${3:-900}

chromium=${CHROMIUM:-$(command -v chromium || true)}
if [ -z "$chromium" ]; then
  echo "render-svg: chromium is missing: run scripts/setup.sh as root, or set CHROMIUM" >&2
  exit 1
fi
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --disable-dev-shm-usage --hide-scrollbars
  --user-data-dir="$profile")
# As root Chromium runs only without its sandbox.
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
shopt -s nullglob
for svg in "$dir"/*.svg; do
  png=${svg%.svg}.png
  "$chromium" "${flags[@]}" --window-size="$width,$height" --screenshot="$png" \
    "file://$(realpath "$svg")" >/dev/null 2>&1
  echo "rendered $png"
done
