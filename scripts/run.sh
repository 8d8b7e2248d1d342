#!/bin/sh
# Installs what is missing, builds the program and starts Brivora.exe under
# Wine: on the desktop when there is one, else on a private Xvfb display.
#
#   scripts/run.sh [--service HOST:PORT] [program switches...]
#
# Without --service and without a -server switch of its own, the program
# talks to the local demo service (python3 -m testing.service), started here
# on a free loopback port and stopped when the program ends; the program's
# own settings name no host.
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

service=""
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

demo_pid=""
web_pid=""
stop_demo() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
  [ -n "$web_pid" ] && kill "$web_pid" 2>/dev/null || true
}
trap stop_demo EXIT INT TERM
if [ -n "$service" ]; then
  set -- "-server:${service%:*}" "-port:${service##*:}" "$@"
elif [ "$named" = no ]; then
  out=$(mktemp)
  /usr/bin/python3 -B -m testing.service --address 127.0.0.1 --udp-port 0 >"$out" 2>&1 &
  demo_pid=$!
  port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/^PORT \([0-9]*\).*/\1/p' "$out" | head -n 1)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { cat "$out" >&2; echo "the demo service did not start" >&2; exit 1; }
  echo "demo service on 127.0.0.1:$port"
  /usr/bin/python3 -B -c "import sys; sys.path.insert(0, 'testing/service'); import connection_server as c; \
print('demo accounts:', ', '.join(u + ' / ' + a['password'] for u, a in c.demo_accounts().items() if a['password']))"
  rm -f "$out"
  set -- "-server:127.0.0.1" "-port:$port" "$@"
  # the demo service's configuration page ("/config.aspx")
  web_out=$(mktemp)
  /usr/bin/python3 -B testing/service/web_config.py \
    "200,lines=SHOWONLINECONTACTS=YES|SHOWONLINECONTACTSINTERVAL=300000|MSNIMPORTTIMEOUT=0|SKYPEIMPORTTIMEOUT=0|OUTLOOKIMPORTTIMEOUT=0" \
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

if [ -n "${DISPLAY:-}" ]; then
  "$WINE" build/win/bin/Brivora.exe "$@"
else
  xvfb-run -a -s "-screen 0 1280x800x24" "$WINE" build/win/bin/Brivora.exe "$@"
fi
