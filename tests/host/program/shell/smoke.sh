#!/bin/sh
# Runs the real program headless, as a user's automated run would:
#   smoke.sh <corvin> <folder of unpacked region files> <work folder>
# 1. The region folder as the data folder, CV_QUIT_AFTER passes: status 0,
#    and the frame-timings file holds one header and a row for each pass;
#    then again with the main CPU on native code, which prints its build.
# 2. The ROM-set path with standard error in a file: the run writes its
#    log.txt (banner, ROM folder) into the data folder; without a ROM set a
#    hidden run ends with status 1.
#    A folder argument without maincpu.bin is told by name in that log
#    before the search goes on; where HOME gives no per-user folder, the
#    log is written in the working folder and says why.
# 3. A region folder without one of its files: status 1, and the hint names
#    an option this program has.
# 4. A main program the CPU cannot run: the run ends by itself with status 1,
#    the CPU's report in the log and the saves written.
# 5. A visible run on the ROM-set path without a set where no message box can
#    be shown (no display): the picker's text goes to the log instead (the
#    set wanted, the folder searched, --roms and the synthetic board program)
#    and the run ends with status 1; the same for Nebrix.
# 6. The synthetic board program's own folder (its game file names the
#    game): --arcade runs, native and interpreted, each end with status 0
#    (nothing that outlives main touches the board at exit) and find the
#    program's window icon.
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
mkdir -p "$work/empty" || fail "cannot make $work/empty"
CV_DATA="$work/set" "$corvin" --arcade --interp "$work/empty" 2>"$work/empty.err"
status=$?
[ "$status" -eq 1 ] || fail "the run with a folder without regions ended with status $status"
grep -q "^$work/empty: no maincpu.bin there, so it is no folder of region files; looking for the game's ROM set" \
  "$log" || fail "the folder without regions is not named in the log"
mkdir -p "$work/homeless" || fail "cannot make $work/homeless"
(cd "$work/homeless" && env -u XDG_DATA_HOME HOME=/proc "$corvin" --arcade --interp 2>"$work/homeless.err")
status=$?
[ "$status" -eq 1 ] || fail "the run without a per-user folder ended with status $status"
grep -q "^data folder: the working folder $work/homeless, as no per-user folder could be had (" \
  "$work/homeless/log.txt" || fail "the log in the working folder does not say why it is there"
mkdir -p "$work/partial" || fail "cannot make $work/partial"
for f in "$regions"/*.bin; do
  [ "$(basename "$f")" = polygons.bin ] || ln -s "$f" "$work/partial/" || fail "cannot link $f"
done
"$corvin" --arcade --interp "$work/partial" 2>"$work/partial.err"
status=$?
[ "$status" -eq 1 ] || fail "the folder without polygons.bin ended with status $status"
grep -q "^missing $work/partial/polygons.bin (.*--roms" "$work/partial.err" || fail "no hint naming --roms"
"$corvin" --help | grep -q -- "--roms" || fail "the hint names an option the program does not have"

mkdir -p "$work/stops" || fail "cannot make $work/stops"
for f in "$regions"/*.bin; do
  [ "$(basename "$f")" = maincpu.bin ] || ln -s "$f" "$work/stops/" || fail "cannot link $f"
done
# 0x30 is no instruction of the V60's.
head -c 1024 /dev/zero | tr '\0' '0' >"$work/stops/maincpu.bin"
unset CV_QUIT_AFTER
timeout 120 "$corvin" --arcade --interp "$work/stops" 2>"$work/stops.err"
status=$?
[ "$status" -eq 1 ] || fail "the run whose CPU stops ended with status $status"
grep -q "^main CPU: .*: the game cannot go on$" "$work/stops.err" || fail "no report of the stopped CPU"
grep -q "^(hidden: no dialog) The game stopped: its main CPU can't go on (" "$work/stops.err" ||
  fail "the stopped CPU is not told as a message"
[ -e "$work/stops/nvram.sav" ] || fail "the run whose CPU stopped wrote no saves"

# 5. No set, no message box: the text in the log, status 1.
mkdir -p "$work/no-path" || fail "cannot make $work/no-path"
for game in kv nbx; do
  env -u CV_HIDDEN -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/no-path" CV_GAME=$game CV_DATA="$work/told-$game" \
    "$corvin" --arcade 2>"$work/told-$game.err"
  status=$?
  [ "$status" -eq 1 ] || fail "$game: the run whose picker could not be shown ended with status $status"
  log="$work/told-$game/log.txt"
  [ -f "$log" ] || fail "$game: no log.txt"
  grep -q ": no ROM set found, and no message box can be shown here\.$" "$log" || fail "$game: the picker's text is not in the log"
  grep -q "needs its arcade set \"$game\" ($game\.zip) with corvinio.*; looked in $work/told-$game/roms\.$" "$log" ||
    fail "$game: the log does not name the set and the folder searched"
  grep -q -- "--roms DIR" "$log" || fail "$game: the log does not name --roms"
  grep -q "\./run\.sh build/release/synthetic_board$" "$log" || fail "$game: the log does not name the synthetic program"
done

# 6. The synthetic board program's own folder, --arcade, again and again.
mkdir -p "$work/synth" || fail "cannot make $work/synth"
# The generator's files only: a person's play there leaves saves beside them.
for f in "$regions"/*.bin "$regions"/game.txt "$regions"/code_map.txt "$regions"/icon.png; do
  ln -s "$f" "$work/synth/" || fail "cannot link $f"
done
export CV_QUIT_AFTER=10
for mode in native native native native --interp --interp --interp --interp; do
  if [ "$mode" = native ]; then "$corvin" --arcade "$work/synth" 2>"$work/synth.err"
  else "$corvin" --arcade "$mode" "$work/synth" 2>"$work/synth.err"; fi
  status=$?
  [ "$status" -eq 0 ] || fail "the synthetic program's --arcade run ($mode) ended with status $status"
  grep -q "window icon" "$work/synth.err" && fail "the synthetic program's icon was not found"
done
echo "smoke: every run as expected"
