#!/bin/sh
# Runs the real program headless, as a user's automated run would:
#   smoke.sh <corvin> <folder of unpacked region files> <work folder>
# 1. The region folder as the data folder, CV_QUIT_AFTER passes: status 0,
#    and the frame-timings file holds one header and a row for each pass;
#    then again with the main CPU on native code, which prints its build.
# 2. The ROM-set path with standard error in a file: the run writes its
#    log.txt (banner, ROM folder) into the data folder; without a ROM set a
#    hidden run ends with status 1.
set -u
corvin=$1
regions=$2
work=$3
fail() { echo "smoke: $*"; cat "$work"/*.err "$work/set/log.txt" 2>/dev/null; exit 1; }

rm -rf "$work" && mkdir -p "$work/data" || fail "cannot make $work"
for f in "$regions"/*.bin; do ln -s "$f" "$work/data/" || fail "cannot link $f"; done
export CV_HIDDEN=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy CV_QUIT_AFTER=20

CV_TRACE="$work/trace.txt" "$corvin" --arcade --interp "$work/data" 2>"$work/run.err"
status=$?
[ "$status" -eq 0 ] || fail "the region folder's run ended with status $status"
[ "$(grep -c '^# pass t_ms' "$work/trace.txt")" -eq 1 ] || fail "the frame-timings header is not there once"
[ "$(grep -c '^[0-9]' "$work/trace.txt")" -eq 20 ] || fail "the frame-timings file has no row for each pass"
grep -q "pictures drawn on the CPU (renderer: " "$work/run.err" || fail "no renderer line"
[ ! -e "$work/data/log.txt" ] || fail "a run from region files wrote a log"
[ ! -e "$work/data/nvram.sav" ] || fail "a timed run without CV_SAVE wrote saves"

# The same folder with the main CPU on native code (the default).
"$corvin" --arcade "$work/data" 2>"$work/native.err"
status=$?
[ "$status" -eq 0 ] || fail "the native run ended with status $status"
grep -q "^recompiled [0-9]* functions ([0-9]* instructions) to [0-9]* KB of native code in [0-9]* ms$" \
  "$work/native.err" || fail "no build statistics line in the native run"
grep -q "slower interpreter" "$work/native.err" && fail "the native run fell back to the interpreter"

CV_DATA="$work/set" "$corvin" --arcade --interp 2>"$work/set.err"
status=$?
[ "$status" -eq 1 ] || fail "the ROM-set run without a set ended with status $status"
log="$work/set/log.txt"
[ -f "$log" ] || fail "no log.txt"
grep -q "^Kartova Ostrel .* logical processors, .* MB of memory$" "$log" || fail "no banner in the log"
grep -q "^ROM folder: $work/set/roms$" "$log" || fail "no ROM folder line in the log"
[ ! -s "$work/set.err" ] || fail "standard error was not redirected"
echo "smoke: both runs as expected"
