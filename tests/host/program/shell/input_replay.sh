#!/bin/sh
# Input recordings in the real program, headless, on the synthetic board
# program run as Nebrix (CV_GAME=nbx); CV_EVENTS_AT's "hold"/"release" is
# the player pressing keys (5: port 0 bit 0x01, which steers the program;
# Z: the laser, port 1 bit 0x01, which the program keeps in its RAM):
#   input_replay.sh <corvin> <folder of unpacked region files> <work folder>
# 1. A replay cut to its first frame hands over; --record-inputs records it
#    and the player's frames: saved at the pause and at the end.
# 2. Replaying that file reaches the recorded RAM hash; the hand-off is
#    paused until P, and the live controls work from there. A reset while
#    recording saves and ends the recording; a file that cannot be made is
#    reported and play goes on.
# 3. What is refused: an existing --record-inputs file, a damaged file,
#    another game's, --replay-until past the end, a diverging replay, cheats
#    Nebrix cannot take (Skyrend can).
# 4. --preview-credits without its recording, and with one that does not
#    end in the game's ending (a copy of the program with its own assets).
# 5. Recorded scenarios: cheats fail at the first frame, a missing or
#    damaged recording is told once, a good one passes.
set -u
corvin=$1
regions=$2
work=$3
fail() { echo "input replay: $*"; cat "$work"/*.err 2>/dev/null; exit 1; }

rm -rf "$work" && mkdir -p "$work/data" || fail "cannot make $work"
for f in "$regions"/*.bin; do ln -s "$f" "$work/data/" || fail "cannot link $f"; done
export CV_HIDDEN=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy CV_GAME=nbx
unset CV_QUIT_AFTER CV_SCRIPT CV_REPLAY_PLAY CV_EVENTS_AT CV_AUTO_PLAY
cd "$work" || fail "cannot enter $work"

# run NAME [VAR=value ...] -- ARGS: the program with those variables; its
# status in $status, its output in NAME.out and NAME.err.
run() {
  name=$1
  shift
  env "$@" >"$name.out" 2>"$name.err"
  status=$?
}
expect() { [ "$status" -eq "$1" ] || fail "$2 ended with status $status"; }
has() { grep -qxF -- "$2" "$1.err" || fail "$1: no line \"$2\""; }
# A hash as the file writes it: hexadecimal without leading zeros.
short() { echo "$1" | sed 's/^0*\(.\)/\1/'; }
idle="0 0 0 -1 -1 -1 -1 -1 -1 -1 -1"

# 1. Two idle frames; the hash is unknown, so only the first is replayed.
printf 'CVINPUT 1 nbx 2 0\n%s\n%s\n' "$idle" "$idle" >seed.inputs
run record CV_REPLAY_PLAY=1 CV_QUIT_AFTER=150 CV_EVENTS_AT="10:hold 5,40:release 5,50:hold Z,80:release Z,90:p,95:p" \
  "$corvin" --arcade --interp --replay-inputs seed.inputs --replay-until 1 --record-inputs rec.inputs data
expect 0 "the recording run"
has record "input replay: cold boot, arcade 4:3 at 1x; saves isolated; manual handoff after 1 frames"
grep -q "^input replay: replayed the first 1 frames, RAM hash [0-9a-f]\{16\} in " record.err || fail "no hand-off line"
has record "input recording: on; saved to rec.inputs when you pause (P), reset or quit"
grep -q "^input replay: live controls active at machine frame 1; buttons=00,00,00 " record.err ||
  fail "no live-controls line at the first live frame"
grep -q "^input recording: paused: saved [0-9]* frames ([0-9]* live) to rec.inputs, RAM hash " record.err ||
  fail "the pause did not save"
saved=$(sed -n 's/^input recording: quit: saved \([0-9]*\) frames (\([0-9]*\) live) to rec.inputs, RAM hash \([0-9a-f]*\)$/\1 \2 \3/p' record.err)
set -- $saved
[ $# -eq 3 ] || fail "the end did not save"
frames=$1 live=$2 hash=$3
[ "$live" -eq $((frames - 1)) ] || fail "$live live frames of $frames"
head -n 1 rec.inputs | grep -qx "CVINPUT 1 nbx $frames $(short "$hash")" || fail "the file's header: $(head -n 1 rec.inputs)"
[ "$(grep -c '^1 0 0 ' rec.inputs)" -gt 0 ] || fail "the held 5 is not in the recording"
[ "$(grep -c '^0 1 0 ' rec.inputs)" -gt 0 ] || fail "the held Z is not in the recording"
[ ! -e data/nvram.sav ] || fail "a replayed run wrote saves"

# 2. The replay reaches the same state, paused until P; Z held from the start.
run replay CV_QUIT_AFTER=30 CV_EVENTS_AT="0:hold Z,5:p" "$corvin" --arcade --interp --replay-inputs rec.inputs data
expect 0 "the replay"
grep -q "^input replay: verified $frames frames, RAM hash $hash in .*; paused for manual control (P to play)$" replay.err ||
  fail "the replay did not reach the recorded hash $hash"
has replay "input replay: live controls active at machine frame $frames; buttons=00,01,00 pilot=127,127 throttle=128 gunner=127,127"
run paused CV_QUIT_AFTER=20 "$corvin" --arcade --interp --replay-inputs rec.inputs data
expect 0 "the paused replay"
grep -q "live controls" paused.err && fail "a hand-off without P ran live frames"

run reset CV_REPLAY_PLAY=1 CV_QUIT_AFTER=60 CV_EVENTS_AT="20:F3" \
  "$corvin" --arcade --interp --replay-inputs rec.inputs --record-inputs rec2.inputs data
expect 0 "the run reset while recording"
grep -q "^input recording: reset ends the recording: saved [0-9]* frames ([0-9]* live) to rec2.inputs" reset.err ||
  fail "the reset did not save"
grep -q "^input recording: quit" reset.err && fail "the recording went on after the reset"
run rec2 CV_QUIT_AFTER=2 "$corvin" --arcade --interp --replay-inputs rec2.inputs data
expect 0 "the replay of the recording ended by the reset"
grep -q "^input replay: verified " rec2.err || fail "the recording ended by the reset does not replay"

touch afile
run unwritable CV_REPLAY_PLAY=1 CV_QUIT_AFTER=30 CV_EVENTS_AT="10:p" \
  "$corvin" --arcade --interp --replay-inputs rec.inputs --record-inputs afile/x.inputs data
expect 0 "a recording that cannot be written"
[ "$(grep -cx 'input recording: cannot create input replay: afile/x.inputs' unwritable.err)" -eq 2 ] ||
  fail "the failed saves (pause, end) are not told"

# 3. Refusals.
cp rec.inputs before.inputs
run exists "$corvin" --arcade --interp --replay-inputs seed.inputs --replay-until 1 --record-inputs rec.inputs data
expect 2 "an existing --record-inputs file"
has exists "--record-inputs rec.inputs: the file is already there; give a new name (or delete it) to keep the earlier recording safe"
cmp -s rec.inputs before.inputs || fail "the existing recording changed"

sed '3s/^0 0 0 /0 300 0 /' rec.inputs >bad.inputs
run damaged "$corvin" --arcade --interp --replay-inputs bad.inputs data
expect 2 "a damaged recording"
has damaged "input replay: invalid replay buttons at frame 2"
run game CV_GAME=skyrend "$corvin" --arcade --interp --replay-inputs rec.inputs data
expect 2 "another game's recording"
has game "input replay: invalid input replay header, game or frame count"
run until "$corvin" --arcade --interp --replay-inputs rec.inputs --replay-until "$frames" data
expect 2 "--replay-until past the end"
has until "--replay-until $frames: the recording has $frames frames; give fewer (or leave it out to replay them all)"

sed "1s/.*/CVINPUT 1 nbx $frames 1/" rec.inputs >diverged.inputs
run diverged "$corvin" --arcade --interp --replay-inputs diverged.inputs data
expect 1 "a diverging replay"
has diverged "Input replay diverged before handoff; refusing manual play. Expected RAM hash 1, got $(short "$hash")"
grep -q "live controls" diverged.err && fail "a diverging replay was handed over"

printf 'CVINPUT 3 %s 2 0 -\n%s 3\n%s 0\n' nbx "$idle" "$idle" >cheats.inputs
run cheats CV_QUIT_AFTER=5 "$corvin" --arcade --interp --replay-inputs cheats.inputs --replay-until 1 data
expect 1 "Nebrix cheats"
has cheats "input replay frame 1: replay uses unsupported cheats"
sed 's/ nbx / skyrend /' cheats.inputs >sky.inputs
run sky CV_GAME=skyrend CV_QUIT_AFTER=5 "$corvin" --arcade --interp --replay-inputs sky.inputs --replay-until 1 data
expect 0 "Skyrend cheats"
grep -q "^input replay: replayed the first 1 frames" sky.err || fail "Skyrend did not take cheats 1 and 2"

# 4. The credits preview: its recording is looked for beside the assets.
run nocredits "$corvin" --arcade --interp --preview-credits data
expect 2 "the credits preview without its recording"
grep -q "^input replay: cannot open input replay: .*/tests/games/nbx/recordings/manual-complete-game.inputs$" nocredits.err ||
  fail "the missing credits recording is not named"
mkdir -p bin/assets/ui bin/assets/games/nbx && touch bin/assets/ui/menu.style &&
  cp rec.inputs bin/assets/games/nbx/manual-complete-game.inputs || fail "cannot make the assets"
ln "$corvin" bin/corvin 2>/dev/null || cp "$corvin" bin/corvin || fail "cannot copy the program"
run credits CV_QUIT_AFTER=5 bin/corvin --arcade --interp --preview-credits data
expect 1 "a credits preview that misses the ending"
has credits "(hidden: no dialog) Credits preview: the verified recording did not reach the ending."
has credits "credits preview: ending sequence missing"

# 5. Recorded scenarios, run from a folder laid out as the repository.
mkdir -p repo/tests/games/nbx/recordings && cd repo || fail "cannot make repo"
recordings=tests/games/nbx/recordings
run nofile "$corvin" --arcade --interp --auto-play recording ../data
expect 2 "a scenario without its recording"
[ "$(cat nofile.err)" = "NBX recording scenario (run from the repository's folder): cannot open input replay: $recordings/manual-trench-to-continue.inputs" ] ||
  fail "not one line for the missing recording"
cp ../bad.inputs $recordings/manual-trench-to-continue.inputs
run badfile "$corvin" --arcade --interp --auto-play recording ../data
expect 2 "a scenario with a damaged recording"
[ "$(cat badfile.err)" = "NBX recording scenario (run from the repository's folder): invalid replay buttons at frame 2" ] ||
  fail "not one line for the damaged recording"
cp ../cheats.inputs $recordings/manual-complete-game.inputs
run scenario_cheats "$corvin" --arcade --interp --auto-play complete ../data
expect 1 "a scenario with cheats"
[ "$(grep -c 'unsupported cheats' scenario_cheats.err)" -eq 1 ] || fail "the cheats are not told once"
grep -qx "auto play nbx complete: failed after 1 frames: replay uses unsupported cheats" scenario_cheats.out ||
  fail "no verdict at the first frame"
cp ../rec.inputs $recordings/manual-trench-to-continue.inputs
run scenario "$corvin" --arcade --interp --auto-play recording ../data
expect 0 "a scenario with a good recording"
grep -qx "auto play nbx recording: passed after $frames frames" scenario.out || fail "the recording scenario did not pass"
echo "input replay: every run as expected"
