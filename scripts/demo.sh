#!/usr/bin/env bash
# The one command on a fresh machine: installs what the native build needs (scripts/setup.sh
# native: no Windows toolchain, Wine or clang), builds the native pxiconf with the module and the
# PXI stand-ins, and runs `pxiconf demo`: a scratch system root from the default bundled sample,
# refreshed by the expert, printed.
# Usage: scripts/demo.sh [pxiconf demo arguments, e.g. DIR --sample mixed]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh native
cmake --preset native >/dev/null
cmake --build --preset native --target pxiconf -j "$(nproc)"
exec build/native/bin/pxiconf demo "$@"
