#!/bin/sh
# ./run.sh sets the machine up and builds in the project folder, then starts
# the program in the folder it was called from with its arguments as they
# came, so that a relative folder is the caller's:
#   run_script.sh <run.sh> <work folder>
# The set-up, cmake and the program stand in as scripts that say where they
# ran and what they were given.
set -u
script=$1
work=$2
fail() { echo "run script: $*"; cat "$work"/run.out "$work"/run.err 2>/dev/null; exit 1; }

rm -rf "$work" && mkdir -p "$work/project/scripts" "$work/project/build/release" "$work/bin" "$work/caller/rel" ||
  fail "cannot make $work"
cp "$script" "$work/project/run.sh" || fail "cannot copy $script"
printf '#!/bin/sh\necho "set-up in $(pwd -P)" >&2\n' >"$work/project/scripts/setup.sh"
printf '#!/bin/sh\necho "cmake $* in $(pwd -P)" >&2\n' >"$work/bin/cmake"
printf '#!/bin/sh\necho "started in $(pwd -P) with $*"\n' >"$work/project/build/release/corvin"
chmod +x "$work/project/run.sh" "$work/project/scripts/setup.sh" "$work/bin/cmake" \
  "$work/project/build/release/corvin" || fail "cannot make the stand-ins runnable"
project=$(cd "$work/project" && pwd -P)
caller=$(cd "$work/caller" && pwd -P)

(cd "$caller" && PATH="$work/bin:$PATH" ../project/run.sh rel --roms fx/zips) >"$work/run.out" 2>"$work/run.err"
status=$?
[ "$status" -eq 0 ] || fail "run.sh ended with status $status"
grep -qx "started in $caller with rel --roms fx/zips" "$work/run.out" || fail "the program did not start in the caller's folder"
grep -qx "set-up in $project" "$work/run.err" || fail "the set-up did not run in the project folder"
grep -qx "cmake --build build/release --target corvin synthetic_board_roms in $project" "$work/run.err" ||
  fail "the build did not run in the project folder"
echo "run script: every run as expected"
