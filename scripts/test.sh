#!/usr/bin/env bash
# Builds both targets and runs every test suite:
#   native   Linux x86_64, the platform layer in place of Windows
#   windows  the real 32-bit Windows DLL, tests under Wine in a fresh prefix
# Usage: scripts/test.sh [native|windows|asan]...   (default: native windows)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(native windows)
jobs=$(nproc)
for preset in "${presets[@]}"; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
for preset in "${presets[@]}"; do
  echo "== $preset: tests"
  ctest --preset "$preset" -j "$jobs"
done
