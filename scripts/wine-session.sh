#!/bin/sh
# start|stop <session folder> <wine64> <wineserver>
#
# One Wine session per test run: a prefix made once per build folder
# (scripts/wine-prefix.sh), an Xvfb display, a PulseAudio null sink for sound
# devices, and a persistent wineserver warmed up by a process whose output goes
# nowhere: Wine's session daemons inherit the first process's pipes, and ctest
# would wait on them.
set -u
cmd=$1 dir=$2 wine=$3 wineserver=$4
mkdir -p "$dir"
export WINEPREFIX="$dir/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
export PULSE_SERVER="unix:$dir/pulse/native"

stop_pid() {  # pid file
  [ -s "$1" ] || return 0
  pid=$(cat "$1"); rm -f "$1"
  kill "$pid" 2>/dev/null || return 0
  i=0; while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i+1)); done
  kill -9 "$pid" 2>/dev/null || true
}

stop_all() {
  "$wineserver" -k 2>/dev/null; "$wineserver" -w 2>/dev/null
  stop_pid "$dir/pulse.pid"
  stop_pid "$dir/xvfb.pid"
  rm -f "$dir/display"
}

case "$cmd" in
stop)
  stop_all
  exit 0 ;;
start) ;;
*) echo "usage: $0 start|stop dir wine wineserver" >&2; exit 2 ;;
esac

stop_all
unset DISPLAY

# Fonts: the session's programs see only the faces of the font packages the
# set-up installs (scripts/font-packages), whatever else this machine holds,
# so that a window drawn here is drawn alike on a fresh machine. Wine reads
# the font list once per session, in its first process: this is set before.
rm -rf "$dir/fonts"; mkdir -p "$dir/fonts/faces"
dpkg-query -L $(cat "$(dirname "$0")/font-packages") 2>/dev/null | grep -E '\.(ttf|otf)$' |
  while IFS= read -r face; do ln -sf "$face" "$dir/fonts/faces/"; done
# The system's rules (hinting, aliases) stay; a user's own are left out.
{
  echo '<?xml version="1.0"?>'
  echo '<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">'
  echo "<fontconfig><dir>$dir/fonts/faces</dir><cachedir>$dir/fonts/cache</cachedir>"
  for rule in /etc/fonts/conf.d/*.conf; do
    case "$rule" in */50-user.conf | */51-local.conf) ;; *) echo "<include ignore_missing=\"yes\">$rule</include>" ;; esac
  done
  echo '</fontconfig>'
} >"$dir/fonts/fonts.conf"
export FONTCONFIG_FILE="$dir/fonts/fonts.conf"

# A half-made prefix of an earlier run is made anew.
[ -f "$WINEPREFIX/system.reg" ] || rm -rf "$WINEPREFIX"
sh "$(dirname "$0")/wine-prefix.sh" "$WINEPREFIX" "$wine" "$wineserver" || { stop_all; exit 1; }
# No window manager runs on the test display: without this, Wine's X11 driver
# waits two seconds for one at every hide or destruction of a top-level window.
if [ ! -f "$WINEPREFIX/.unmanaged" ]; then
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 &&
    "$wineserver" -w && touch "$WINEPREFIX/.unmanaged"
fi

# The sound-device tests run a second time as a copy that Windows XP is
# reported to, so they take the wave API there and core audio otherwise.
if [ ! -f "$WINEPREFIX/.xp-apps" ]; then
  "$wine" reg add 'HKCU\Software\Wine\AppDefaults\audiodev_xp_tests.exe' /v Version /d winxp64 /f \
    </dev/null >/dev/null 2>&1 && "$wineserver" -w && touch "$WINEPREFIX/.xp-apps"
fi

# X display for window tests; the number is picked by the server itself.
rm -f "$dir/display.fd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$dir/display.fd" \
  </dev/null >/dev/null 2>&1 &
echo $! >"$dir/xvfb.pid"
i=0; while [ ! -s "$dir/display.fd" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done
[ -s "$dir/display.fd" ] || { echo "Xvfb did not start" >&2; stop_all; exit 1; }
echo ":$(head -1 "$dir/display.fd")" >"$dir/display"
DISPLAY=$(cat "$dir/display"); export DISPLAY

# Sound devices: a null sink and a null source on a private socket; the
# sound-device tests play into a sink of their own and record its monitor.
rm -rf "$dir/pulse"; mkdir -p "$dir/pulse"
cat >"$dir/pulse/session.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/pulse/native
load-module module-null-sink sink_name=brivora_null_sink sink_properties=device.description=BrivoraNullSink
load-module module-null-source source_name=brivora_null_source
load-module module-null-sink sink_name=brivora_loop rate=48000 sink_properties=device.description=BrivoraLoop
set-default-sink brivora_null_sink
set-default-source brivora_null_source
PA
XDG_RUNTIME_DIR="$dir/pulse" HOME="$dir/pulse" pulseaudio -n -F "$dir/pulse/session.pa" \
  --exit-idle-time=-1 --daemonize=no --use-pid-file=no --disable-shm=yes </dev/null >"$dir/pulse/log" 2>&1 &
echo $! >"$dir/pulse.pid"
i=0; while [ ! -S "$dir/pulse/native" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done
[ -S "$dir/pulse/native" ] || { echo "pulseaudio did not start" >&2; cat "$dir/pulse/log" >&2; stop_all; exit 1; }

"$wineserver" -p </dev/null >/dev/null 2>&1
"$wine" cmd /c exit 0 </dev/null >/dev/null 2>&1
exit 0
