#!/bin/sh
# Installs what the build, the tests and the test peers need, then cross-builds
# the third-party libraries into a cache outside the source tree.
# Idempotent: on a ready machine it only checks and returns.
set -eu

ROOT=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
CACHE=${BRIVORA_CACHE:-/var/cache/brivora}
export CACHE

PACKAGES="
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 fonts-wine
  cmake ninja-build ccache googletest libbenchmark-dev dpkg-dev
  libz-mingw-w64-dev
  xvfb xauth x11-utils imagemagick python3-pil
  $(cat "$ROOT/scripts/font-packages")
  clang lld libclang-rt-14-dev clang-format
  speex ffmpeg sox multimon-ng zip unzip libxml2-utils xsltproc espeak-ng
  libkissfft-dev libsoxr-dev libspeexdsp-dev libspandsp-dev libwebrtc-audio-processing-dev libavcodec-dev libavutil-dev
  pulseaudio pulseaudio-utils
  python3 python3-cryptography python3-numpy python3-scipy python3-phonenumbers python3-vobject iso-codes
  python3-pil libminizip-dev libpugixml-dev famfamfam-flag-png
  microsocks dante-server tinyproxy dnsmasq-base iproute2
  pkg-config libspeex-dev libbcg729-dev libspandsp-dev valgrind
  python3-pefile python3-pyftpdlib openssl osslsigncode
"

now() { date +%s; }
t_start=$(now)

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# The packages found installed stay so until the package database changes:
# the list that was checked is kept, and a run with the same list and an
# unchanged database checks nothing.
list=$(echo $PACKAGES)
ready="$CACHE/.packages-ready"
checked=""
[ -f "$ready" ] && [ "$ready" -nt /var/lib/dpkg/status ] && IFS= read -r checked <"$ready" || true

missing=""
need_update=""
if [ "$checked" != "$list" ]; then
  # one look into the package database for all of them
  installed=" $(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' $PACKAGES 2>/dev/null |
    awk '$2 == "ii" { printf "%s ", $1 }')"
  for p in $PACKAGES; do
    case "$installed" in
      *" $p "*) ;;
      *) missing="$missing $p" ;;
    esac
  done
fi

# Source packages need a deb-src entry; derive it from the machine's own Debian entry.
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
srcfile=/etc/apt/sources.list.d/brivora-src.sources
if [ "$checked" != "$list" ] && ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  stanza=$(awk -v rel="$release" '
    BEGIN { RS=""; FS="\n" }
    /Types:[^\n]*deb/ && $0 ~ ("Suites:[^\n]*[ \t]" rel "([ \t]|$)") && $0 !~ /security/ {
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^Types:/) print "Types: deb-src";
        else if ($i ~ /^Suites:/) print "Suites: " rel;
        else print $i
      }
      exit
    }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  if [ -z "$stanza" ] && [ -f /etc/apt/sources.list ]; then
    line=$(grep -E "^deb [^ ]+ $release( |$)" /etc/apt/sources.list | head -1 || true)
    [ -n "$line" ] && stanza=$(echo "$line" | sed 's/^deb /deb-src /')
    srcfile=/etc/apt/sources.list.d/brivora-src.list
  fi
  [ -n "$stanza" ] || { echo "setup: no Debian apt entry to derive deb-src from" >&2; exit 1; }
  printf '%s\n' "$stanza" | as_root tee "$srcfile" >/dev/null
  need_update=1
fi

if [ -n "$missing$need_update" ]; then
  echo "setup: installing:$missing"
  as_root apt-get update -qq
  [ -z "$missing" ] || DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

echo "phase setup: $(( $(now) - t_start ))s"
t_start=$(now)

# Third-party libraries: rebuilt only when the recipe changes.
stamp="$CACHE/deps/.stamp"
want=$(cat "$ROOT/scripts/build-deps.sh" "$ROOT/cmake/mingw-w64-x86_64-posix.cmake" | md5sum | cut -c1-32)
if [ "$(cat "$stamp" 2>/dev/null || true)" != "$want" ]; then
  as_root mkdir -p "$CACHE"
  as_root chown "$(id -u):$(id -g)" "$CACHE"
  rm -rf "$CACHE/deps" "$CACHE/deps-build"
  echo "setup: building third-party libraries into $CACHE/deps"
  if ! ( cd "$ROOT" && TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64-posix.cmake" \
         sh scripts/build-deps.sh >"$CACHE/deps-build.log" 2>&1 ); then
    tail -40 "$CACHE/deps-build.log" >&2; exit 1
  fi
  echo "$want" > "$stamp"
fi
echo "phase deps: $(( $(now) - t_start ))s"
[ "$checked" = "$list" ] || printf '%s\n' "$list" 2>/dev/null >"$ready" || true
