#!/bin/sh
# Cross-builds minizip, libspeex, bcg729, pugixml and kissfft from Debian's source packages.
set -eu
PREFIX=${PREFIX:-$CACHE/deps}; WORK=${WORK:-$CACHE/deps-build}
TOOLCHAIN=${TOOLCHAIN:-$(pwd)/cmake/mingw-w64-x86_64-posix.cmake}
HOST=x86_64-w64-mingw32
CC=$HOST-gcc-posix; AR=$HOST-gcc-ar-posix; RANLIB=$HOST-gcc-ranlib-posix
JOBS=$(nproc)
mkdir -p "$WORK" "$PREFIX/include" "$PREFIX/lib"; cd "$WORK"
for p in speex minizip pugixml kissfft; do
  [ -d "$(ls -d $p-*/ 2>/dev/null | head -1)" ] || apt-get source -qq "$p" >/dev/null 2>&1
done
if ! ls -d bcg729-*/ >/dev/null 2>&1; then   # the debian tarball may be missing on the mirror
  apt-get source -qq bcg729 >/dev/null 2>&1 || true
  [ -d bcg729-1.1.1 ] || tar xzf bcg729_*.orig.tar.gz
fi
test -f /usr/$HOST/lib/libz.a || { echo "libz-mingw-w64-dev is missing" >&2; exit 1; }
( cd minizip-1.1
  mkdir -p "$PREFIX/include/minizip" obj
  for f in ioapi unzip zip mztools iowin32; do $CC -O2 -w -DUSE_FILE32API -I. -c $f.c -o obj/$f.o; done
  rm -f "$PREFIX/lib/libminizip.a"; $AR rcs "$PREFIX/lib/libminizip.a" obj/*.o
  cp ioapi.h unzip.h zip.h mztools.h iowin32.h crypt.h "$PREFIX/include/minizip/" )
( cd "$(ls -d kissfft-*/ | head -1)"   # the float FFT and its real-input wrapper only
  mkdir -p "$PREFIX/include/kissfft" obj
  for f in kiss_fft kiss_fftr; do $CC -O2 -w -DNDEBUG -I. -c $f.c -o obj/$f.o; done
  rm -f "$PREFIX/lib/libkissfft-float.a"; $AR rcs "$PREFIX/lib/libkissfft-float.a" obj/*.o
  cp kiss_fft.h kiss_fftr.h "$PREFIX/include/kissfft/" )
( cd speex-1.2.1
  ./configure -q --host=$HOST --prefix="$PREFIX" --disable-shared --enable-static \
      --disable-binaries CC=$CC AR=$AR RANLIB=$RANLIB CFLAGS="-O2 -w"
  make -s -j"$JOBS" -C libspeex && make -s -C libspeex install && make -s -C include install
  make -s install-pkgconfigDATA )
cmake -S bcg729-1.1.1 -B bcg729-build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
      -DENABLE_SHARED=NO -DENABLE_STATIC=YES -DENABLE_TESTS=NO -Wno-dev >/dev/null
cmake --build bcg729-build >/dev/null && cmake --install bcg729-build >/dev/null
cmake -S pugixml-1.13 -B pugixml-build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
      -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF >/dev/null
cmake --build pugixml-build >/dev/null && cmake --install pugixml-build >/dev/null
