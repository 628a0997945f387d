#!/usr/bin/env bash
# Makes the packages from Release builds with the tests off (presets package-native and
# package-windows): build/packages/pxiconf_VERSION_amd64.deb (pxiconf with the module, the
# stand-ins, the samples, the man page and the bash completion, under /usr) and
# build/packages/koPXIe-VERSION-win32.zip (the stripped Windows module, the stand-ins apart),
# each with its .sha256. packaging/README.md describes both.
# Usage: scripts/package.sh [native|windows]...   (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."

targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(native windows)
for t in "${targets[@]}"; do
  case "$t" in
    native | windows) ;;
    *) echo "usage: scripts/package.sh [native|windows]..." >&2; exit 2 ;;
  esac
done
if [ "${targets[*]}" = native ]; then
  scripts/setup.sh native
else
  scripts/setup.sh
fi

out=build/packages
mkdir -p "$out"
for t in "${targets[@]}"; do
  echo "== package $t: configure and build (Release)"
  cmake --preset "package-$t" >/dev/null
  cmake --build --preset "package-$t" -j "$(nproc)"
  echo "== package $t: cpack"
  cpack --config "build/package-$t/CPackConfig.cmake" -B "$out"
done
rm -rf "$out/_CPack_Packages"
ls -l "$out"
