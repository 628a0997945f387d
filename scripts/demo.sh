#!/usr/bin/env bash
# The one command on a fresh machine: installs what the build needs (scripts/setup.sh), builds
# the native pxiconf with the module and the PXI stand-ins, and runs `pxiconf demo`: a scratch
# system root from the default bundled sample, refreshed by the expert, printed.
# Usage: scripts/demo.sh [pxiconf demo arguments, e.g. DIR --sample mixed]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native --target pxiconf -j "$(nproc)"
exec build/native/bin/pxiconf demo "$@"
