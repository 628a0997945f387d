#!/bin/sh
# wine-prefix.sh start|stop PREFIX
#   start: make PREFIX afresh (32-bit, no first-start installers) and keep its wineserver
#          running detached from our output, so test processes start fast and ctest does not
#          wait on pipes held by Wine's service processes.
#   stop:  end that prefix's wineserver (only ours: it is addressed through WINEPREFIX).
set -e
action=$1
WINEPREFIX=$2
WINEARCH=win32
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES
case "$action" in
  start)
    if [ -d "$WINEPREFIX" ]; then
      wineserver -k </dev/null >/dev/null 2>&1 || true
      rm -rf "$WINEPREFIX"
    fi
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1
    wineboot -i </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
  *) echo "usage: $0 start|stop PREFIX" >&2; exit 2 ;;
esac
