#!/bin/sh
# Installs what is missing, builds the program and starts Brivora.exe under
# Wine: on the desktop when there is one, else on a private Xvfb display.
#
#   scripts/run.sh [--service HOST:PORT] [program switches...]
#
# Without --service and without a -server switch of its own, the program
# talks to the local demo service (python3 -m testing.service), started here
# on a free loopback port and stopped when the program ends, with its echo
# test account answered by testing/echo's echo_answerer.exe beside the
# program; the program's own settings name no host.
set -eu
ROOT=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
cd "$ROOT"
# compiler cache hits across clones in other folders
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
sh scripts/setup.sh
# Built before, and nothing of the tree, the presets or the third-party
# libraries changed since: the build has nothing to do and is not asked.
built=build/win/.run-built
if [ ! -f "$built" ] || [ "${BRIVORA_CACHE:-/var/cache/brivora}/deps/.stamp" -nt "$built" ] ||
   [ -n "$(find . \( -path ./build -o -path ./.git \) -prune -o -newer "$built" -print | head -n 1)" ]; then
  [ -f build/win/build.ninja ] && [ build/win/build.ninja -nt CMakePresets.json ] || cmake --preset win >/dev/null
  cmake --build --preset win --target Brivora Dastrel echo_answerer
  touch "$built"
fi

DEMO_DATA=${XDG_DATA_HOME:-$HOME/.local/share}/brivora
export WINEPREFIX=${WINEPREFIX:-$DEMO_DATA/wine}
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="winemenubuilder.exe=d"
WINE=/usr/lib/wine/wine64
sh scripts/wine-prefix.sh "$WINEPREFIX" "$WINE" /usr/lib/wine/wineserver64

service=""
answerer="" # the echo answerer's command line, for the demo service
if [ "${1:-}" = "--service" ]; then
  service=${2:?--service needs HOST:PORT}
  shift 2
fi
named=no
for arg in "$@"; do
  case $(printf '%s' "$arg" | tr 'A-Z' 'a-z') in
    [-/+]server[:=]*) named=yes ;;
  esac
done

# The demo's NAT-probing server listens on a loopback address of its own,
# named after the demo service's port, so that a second run pointed at the
# same service finds it too. Without one, the program's NAT detection would
# look its server's name up again every few seconds for as long as it runs.
nat_address_for() {  # service port
  echo "127.$(( $1 / 256 )).$(( $1 % 256 )).53"
}
# The servers of the network tests (name server, HTTP DNS page, bandwidth-test
# server, WAN reflector) on another, which the web configuration names.
nettest_address_for() {  # service port
  echo "127.$(( $1 / 256 )).$(( $1 % 256 )).80"
}

demo_pid=""
web_pid=""
nat_pid=""
nettest_pid=""
stop_demo() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
  [ -n "$web_pid" ] && kill "$web_pid" 2>/dev/null || true
  [ -n "$nat_pid" ] && kill "$nat_pid" 2>/dev/null || true
  [ -n "$nettest_pid" ] && kill "$nettest_pid" 2>/dev/null || true
}
trap stop_demo EXIT INT TERM
if [ -n "$service" ]; then
  set -- "-server:${service%:*}" "-port:${service##*:}" "$@"
  [ "${service%:*}" = 127.0.0.1 ] && set -- "-natserver:$(nat_address_for "${service##*:}")" "$@"
elif [ "$named" = no ]; then
  out=$(mktemp)
  # TCP on the UDP port's number, where the program looks for it; what the
  # users change at the demo is kept for its next run
  /usr/bin/python3 -B -m testing.service --address 127.0.0.1 --udp-port 0 --tcp-port 0 \
    --keep "$DEMO_DATA/demo-service.json" >"$out" 2>&1 &
  demo_pid=$!
  control=""
  for _ in $(seq 100); do
    control=$(sed -n 's/^PORT \([0-9]*\).*/\1/p' "$out" | head -n 1)
    [ -n "$control" ] && break
    sleep 0.1
  done
  [ -n "$control" ] || { cat "$out" >&2; echo "the demo service did not start" >&2; exit 1; }
  sed '/^PORT /d' "$out" >&2 # what it had to say of its kept file
  # that was its control channel: the clients' UDP port and the accounts
  # (with what the users changed) are asked of it
  ask_demo() {  # a command, then what to print of its answer a (Python)
    /usr/bin/python3 -B -c "import json, socket, sys
s = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=10)
s.sendall(sys.argv[2].encode() + b'\n')
a = json.loads(s.makefile().readline())
print($2)" "$control" "$1"
  }
  port=$(ask_demo '{"cmd": "info"}' "a['udp_port']")
  accounts=$(ask_demo '{"cmd": "accounts"}' "', '.join(u + ' / ' + x['password'] \
for u, x in a['accounts'].items() if x.get('password') and not x.get('always_online'))")
  echo_password=$(ask_demo '{"cmd": "accounts"}' "a['accounts']['echo123']['password']")
  echo "demo service on 127.0.0.1:$port"
  echo "demo control on 127.0.0.1:$control (python3 testing/service/control.py $control '{\"cmd\": ...}')"
  echo "demo accounts: $accounts"
  nat_address=$(nat_address_for "$port")
  nat_out=$(mktemp)
  /usr/bin/python3 -B testing/service/nat_server.py --address "$nat_address" >"$nat_out" 2>&1 &
  nat_pid=$!
  for _ in $(seq 100); do
    grep -q '^PORT ' "$nat_out" && break
    sleep 0.1
  done
  if grep -q '^PORT ' "$nat_out"; then
    set -- "-natserver:$nat_address" "$@"
    nat_switch="--natserver $nat_address"
  else
    nat_switch=""
  fi
  answerer="build/win/bin/echo_answerer.exe --server 127.0.0.1 --port $port $nat_switch --password $echo_password --detached"
  rm -f "$out" "$nat_out"
  set -- "-server:127.0.0.1" "-port:$port" "$@"
  # The network tests' servers need ports 53, 80 and 443: without them (not
  # root) the configuration names none and the bandwidth test fails.
  nettest_out=$(mktemp)
  /usr/bin/python3 -B testing/service/nettest_side.py --address "$(nettest_address_for "$port")" \
    >"$nettest_out" 2>/dev/null &
  nettest_pid=$!
  for _ in $(seq 300); do # dnsmasq takes some seconds on a busy machine
    grep -q '^PORT ' "$nettest_out" && break
    kill -0 "$nettest_pid" 2>/dev/null || break
    sleep 0.1
  done
  nettest_lines=$(grep -E '^(DNSSERVER|HTTPDNSPAGE)=' "$nettest_out" | tr '\n' '|' || true)
  [ -n "$nettest_lines" ] || echo "the network tests' servers did not start (they need ports 53, 80 and 443)" >&2
  rm -f "$nettest_out"
  # the demo service's configuration page ("/config.aspx")
  web_out=$(mktemp)
  /usr/bin/python3 -B testing/service/web_config.py \
    "200,lines=${nettest_lines}SHOWONLINECONTACTS=YES|SHOWONLINECONTACTSINTERVAL=300000|MSNIMPORTTIMEOUT=0|SKYPEIMPORTTIMEOUT=0|OUTLOOKIMPORTTIMEOUT=0|REQUESTCHARGEINFO=YES" \
    >"$web_out" 2>&1 &
  web_pid=$!
  web_port=""
  for _ in $(seq 100); do
    web_port=$(sed -n 's/^PORT \([0-9]*\).*/\1/p' "$web_out" | head -n 1)
    [ -n "$web_port" ] && break
    sleep 0.1
  done
  rm -f "$web_out"
  [ -n "$web_port" ] && set -- "-webconfig:http://127.0.0.1:$web_port" "$@"
fi

# The echo answerer runs in the program's Wine session (one display for both)
# and ends with the program.
launch='
if [ -n "$ANSWERER" ]; then
  "$WINE" $ANSWERER </dev/null >"${TMPDIR:-/tmp}/brivora-echo-answerer.log" 2>&1 &
  answerer_pid=$!
fi
"$WINE" build/win/bin/Brivora.exe "$@"
status=$?
[ -n "$ANSWERER" ] && kill "$answerer_pid" 2>/dev/null
exit $status'
export WINE ANSWERER="$answerer"
# Wine waits up to two seconds for a window manager each time it hides or
# destroys a top-level window: on a display without one, the program's exit
# alone took seconds. Its windows go unmanaged there, and are managed again
# on a desktop. The prefix's server ends before the program's
# display is chosen: one server serves one display.
windows_managed() {  # yes|no
  marker="$WINEPREFIX/.unmanaged-by-run"
  if [ "$1" = no ] && [ ! -f "$marker" ]; then
    "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 &&
      touch "$marker"
  elif [ "$1" = yes ] && [ -f "$marker" ]; then
    "$WINE" reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f </dev/null >/dev/null 2>&1
    rm -f "$marker"
  fi
  /usr/lib/wine/wineserver64 -w
}
# A program cannot see the windows of another prefix, only the display knows
# both: a second program on the display opens beside the first instead of over
# it (where the first program's window stands now).
place_beside_others() {
  place=$(/usr/bin/python3 -B scripts/beside_other_program.py 2>/dev/null || true)
  [ -n "$place" ] || return 0
  company=$(sed -n 's/^set(BRIVORA_COMPANY "\(.*\)")$/\1/p' CMakeLists.txt)
  key="HKCU\\Software\\$company\\Brivora\\WindowPositions"
  "$WINE" reg add "$key" /v MainWindowX /t REG_DWORD /d "${place% *}" /f </dev/null >/dev/null 2>&1
  "$WINE" reg add "$key" /v MainWindowY /t REG_DWORD /d "${place#* }" /f </dev/null >/dev/null 2>&1
  /usr/lib/wine/wineserver64 -w
}
# A desktop's window manager announces itself on the root window; an X
# server of the user's own without one (a bare Xvfb) is treated like the
# private display.
window_manager_runs() {
  command -v xprop >/dev/null 2>&1 || return 0 # no way to tell: trust the desktop
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
if [ -n "${DISPLAY:-}" ]; then
  if window_manager_runs; then windows_managed yes; else windows_managed no; fi
  place_beside_others
  sh -c "$launch" brivora "$@"
else
  windows_managed no
  xvfb-run -a -s "-screen 0 1280x800x24" sh -c "$launch" brivora "$@"
fi
