#!/bin/sh
# Installs what is missing, builds both presets and runs every test:
# the Windows build under Wine, the portable core natively with sanitizers,
# and a short bounded run of every fuzz target.
set -u
ROOT=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
cd "$ROOT"
# compiler cache hits across clones in other folders
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
now() { date +%s; }
sh scripts/setup.sh || exit 1

t=$(now)
{ cmake --preset win >/dev/null && cmake --build --preset win; } || { echo "build win failed" >&2; exit 1; }
echo "phase build win: $(( $(now) - t ))s"

t=$(now)
{ cmake --preset host >/dev/null && cmake --build --preset host; } || { echo "build host failed" >&2; exit 1; }
echo "phase build host: $(( $(now) - t ))s"

t=$(now)
rc=0
# A test that fails or runs out of time runs once more: on this loaded,
# shared display and sound server a timing test can lose one run, and one
# lost run must not hide the rest. A test that fails twice fails the run.
# A test program that Wine did not start at all is started again by wine-run.
# Every test that needed the second run is named at the end, to be chased.
win=$(mktemp) host=$(mktemp)
{ ctest --preset win --repeat until-pass:2 || echo "ctest-exit: failed"; } 2>&1 | tee "$win"
{ ctest --preset host --repeat until-pass:2 || echo "ctest-exit: failed"; } 2>&1 | tee "$host"
grep -q '^ctest-exit: failed' "$win" "$host" && rc=1
for f in "$win" "$host"; do
  sed -n 's/^ *Start *[0-9]*: //p' "$f" | sort | uniq -d | sed 's/^/ran a second time: /'
done
grep -o 'wine-run: .* before writing anything; started again' "$win" | sort | uniq -c
rm -f "$win" "$host"
echo "phase tests: $(( $(now) - t ))s"
echo "test-exit: $rc"
exit $rc
