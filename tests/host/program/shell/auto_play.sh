#!/bin/sh
# Runs the real program headless with an automatic player on the synthetic
# board program:
#   auto_play.sh <corvin> <folder of unpacked region files> <work folder>
# 1. CV_AUTO_PLAY names Kartova's service scenario with a budget of 30
#    frames: the program has no test menu, so the run ends after frame 30
#    with the scenario's verdict on standard output and status 1, and the
#    player's run writes no saves.
# 2. --auto-play wins over CV_AUTO_PLAY; a scenario the game does not know
#    and a seed that is no number end the program with status 2.
set -u
corvin=$1
regions=$2
work=$3
fail() { echo "auto play: $*"; cat "$work"/*.out "$work"/*.err 2>/dev/null; exit 1; }

rm -rf "$work" && mkdir -p "$work/data" || fail "cannot make $work"
for f in "$regions"/*.bin; do ln -s "$f" "$work/data/" || fail "cannot link $f"; done
export CV_HIDDEN=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
unset CV_QUIT_AFTER

CV_AUTO_PLAY=service:0:30 timeout 120 "$corvin" --arcade --interp "$work/data" >"$work/service.out" 2>"$work/service.err"
status=$?
[ "$status" -eq 1 ] || fail "the service scenario ended with status $status"
grep -qx "auto play kv service: failed after 30 frames: KV scenario did not enter and exit the test menu" \
  "$work/service.out" || fail "no verdict of the service scenario"
[ ! -e "$work/data/nvram.sav" ] || fail "the player's run wrote saves"

CV_AUTO_PLAY=service timeout 60 "$corvin" --arcade --interp --auto-play=bogus:1:5 "$work/data" \
  >"$work/bogus.out" 2>"$work/bogus.err"
status=$?
[ "$status" -eq 2 ] || fail "an unknown scenario ended with status $status"
grep -qx -- '--auto-play: game "kv" has no automatic player for the scenario "bogus"' "$work/bogus.err" ||
  fail "no line naming the unknown scenario"

timeout 60 "$corvin" --arcade --interp --auto-play views:seven "$work/data" >"$work/seed.out" 2>"$work/seed.err"
status=$?
[ "$status" -eq 2 ] || fail "a seed that is no number ended with status $status"
grep -q -- '^--auto-play: the automatic player.s seed is not a number' "$work/seed.err" || fail "no line on the seed"
echo "auto play: every run as expected"
