#!/bin/sh
# Installs what is missing, builds the program and starts Brivora.exe under
# Wine: on the desktop when there is one, else on a private Xvfb display.
set -eu
ROOT=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
cd "$ROOT"
# compiler cache hits across clones in other folders
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
sh scripts/setup.sh
cmake --preset win >/dev/null
cmake --build --preset win --target Brivora Dastrel

export WINEPREFIX=${WINEPREFIX:-${XDG_DATA_HOME:-$HOME/.local/share}/brivora/wine}
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="winemenubuilder.exe=d"
WINE=/usr/lib/wine/wine64
sh scripts/wine-prefix.sh "$WINEPREFIX" "$WINE" /usr/lib/wine/wineserver64
if [ -n "${DISPLAY:-}" ]; then
  exec "$WINE" build/win/bin/Brivora.exe "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x800x24" "$WINE" build/win/bin/Brivora.exe "$@"
