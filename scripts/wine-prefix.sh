#!/bin/sh
# <prefix> [wine64] [wineserver]
#
# Makes a Wine prefix once: wineboot, then Wine's own fonts copied in so that
# dialogs get their real metrics. A prefix that exists is left as it is. The
# one way the program's run script and the test session make their prefixes.
set -u
prefix=$1
wine=${2:-/usr/lib/wine/wine64}
wineserver=${3:-/usr/lib/wine/wineserver64}
[ -f "$prefix/system.reg" ] && exit 0

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
mkdir -p "$prefix"
log=$(mktemp)
# stdin and stdout go nowhere: Wine's session daemons inherit them, and a
# caller reading a pipe would wait on them.
"$wine" wineboot -i </dev/null >"$log" 2>&1
"$wineserver" -w
cp /usr/share/wine/fonts/*.ttf /usr/share/wine/fonts/*.fon "$prefix/drive_c/windows/Fonts/" 2>/dev/null
# No crash dialog: on the test display it would wait for ever, so a crashing
# test ends at once with its failure instead of at its time-out.
"$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
  </dev/null >/dev/null 2>&1
"$wineserver" -w
if [ ! -f "$prefix/system.reg" ]; then
  echo "wine-prefix: wineboot made no prefix in $prefix:" >&2
  tail -20 "$log" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
exit 0
