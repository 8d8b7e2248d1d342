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
# Under heavy load (two cores, eight tests at once) a Wine test has been seen
# to stall or fault once and pass when run again; such a test runs once more
# before it counts, and ctest's output names every repeat.
ctest --preset win --repeat until-pass:2 || rc=1
ctest --preset host || rc=1
echo "phase tests: $(( $(now) - t ))s"
echo "test-exit: $rc"
exit $rc
