#!/bin/sh
# Cross-builds minizip, libspeex, bcg729, pugixml and kissfft from Debian's source packages.
# Each package's source folder is the one apt-get source unpacked, whatever
# its version; a fetch that fails shows its error.
set -eu
PREFIX=${PREFIX:-$CACHE/deps}; WORK=${WORK:-$CACHE/deps-build}
TOOLCHAIN=${TOOLCHAIN:-$(pwd)/cmake/mingw-w64-x86_64-posix.cmake}
HOST=x86_64-w64-mingw32
CC=$HOST-gcc-posix; AR=$HOST-gcc-ar-posix; RANLIB=$HOST-gcc-ranlib-posix
JOBS=$(nproc)
mkdir -p "$WORK" "$PREFIX/include" "$PREFIX/lib"; cd "$WORK"

# The unpacked source folder of a package (<name>-<version>), the newest when
# there are several; empty when there is none.
source_dir() {
  for d in "$1"-[0-9]*/; do [ -d "$d" ] && echo "${d%/}"; done | sort -V | tail -1
}

# Fetches and unpacks a source package unless its folder is there. When the
# fetch fails, its error is shown; a package whose Debian part the mirror
# lacks (bcg729) is unpacked from its upstream tarball when that came.
fetch() {
  [ -n "$(source_dir "$1")" ] && return 0
  log=$(mktemp)
  if ! apt-get source -qq "$1" >"$log" 2>&1; then
    echo "build-deps: apt-get source $1 failed:" >&2
    cat "$log" >&2
    for orig in "$1"_*.orig.tar.*; do
      [ -f "$orig" ] || continue
      echo "build-deps: unpacking $orig instead" >&2
      tar xf "$orig"
    done
  fi
  rm -f "$log"
  [ -n "$(source_dir "$1")" ] || { echo "build-deps: no source folder for $1" >&2; exit 1; }
}

for p in minizip speex bcg729 pugixml kissfft; do fetch "$p"; done
MINIZIP=$(source_dir minizip); SPEEX=$(source_dir speex)
BCG729=$(source_dir bcg729); PUGIXML=$(source_dir pugixml)
KISSFFT=$(source_dir kissfft)

test -f /usr/$HOST/lib/libz.a || { echo "libz-mingw-w64-dev is missing" >&2; exit 1; }
( cd "$MINIZIP"
  mkdir -p "$PREFIX/include/minizip" obj
  for f in ioapi unzip zip mztools iowin32; do $CC -O2 -w -DUSE_FILE32API -I. -c $f.c -o obj/$f.o; done
  rm -f "$PREFIX/lib/libminizip.a"; $AR rcs "$PREFIX/lib/libminizip.a" obj/*.o
  cp ioapi.h unzip.h zip.h mztools.h iowin32.h crypt.h "$PREFIX/include/minizip/" )
( cd "$KISSFFT"   # the float FFT and its real-input wrapper only
  mkdir -p "$PREFIX/include/kissfft" obj
  for f in kiss_fft kiss_fftr; do $CC -O2 -w -DNDEBUG -I. -c $f.c -o obj/$f.o; done
  rm -f "$PREFIX/lib/libkissfft-float.a"; $AR rcs "$PREFIX/lib/libkissfft-float.a" obj/*.o
  cp kiss_fft.h kiss_fftr.h "$PREFIX/include/kissfft/" )
( cd "$SPEEX"
  ./configure -q --host=$HOST --prefix="$PREFIX" --disable-shared --enable-static \
      --disable-binaries CC=$CC AR=$AR RANLIB=$RANLIB CFLAGS="-O2 -w"
  make -s -j"$JOBS" -C libspeex && make -s -C libspeex install && make -s -C include install
  make -s install-pkgconfigDATA )
cmake -S "$BCG729" -B bcg729-build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
      -DENABLE_SHARED=NO -DENABLE_STATIC=YES -DENABLE_TESTS=NO -Wno-dev >/dev/null
cmake --build bcg729-build >/dev/null && cmake --install bcg729-build >/dev/null
cmake -S "$PUGIXML" -B pugixml-build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
      -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF >/dev/null
cmake --build pugixml-build >/dev/null && cmake --install pugixml-build >/dev/null
