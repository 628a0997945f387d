#!/bin/sh
# Runs one Windows executable under Wine in the build's own 32-bit prefix.
# The prefix lives next to the binary's folder (build/<preset>/wineprefix) unless
# WINEPREFIX is set; cmake/wine-prefix.sh creates and stops it around a test run.
bin_dir=$(cd "$(dirname "$1")" && pwd)
: "${WINEPREFIX:=$(dirname "$bin_dir")/wineprefix}"
WINEARCH=win32
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES
exec wine "$@"
