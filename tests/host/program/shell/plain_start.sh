#!/bin/sh
# A plain start (no --arcade) goes through the multi-cabinet session in PC
# play style, headless:
#   plain_start.sh <corvin> <folder of unpacked region files> <work folder>
# 1. The synthetic board program's folder (its game file names the game):
#    the session starts (its build and fingerprint lines), boots its
#    cabinet, runs CV_QUIT_AFTER frames and ends with status 0; with CV_SAVE
#    it writes its saves. CV_3D=cpu reaches the cabinet (no GPU start). The
#    window has the program's icon.
# 2. CV_GAME names Kartova for the same folder: Kartova's boot flag is never
#    set by that program, so the boot does not complete: status 1, and
#    nothing is written.
# 3. Without an I/O board image the session refuses the cabinet: status 1.
# 4. --split-screen for a game without local multiplayer: status 2.
# 5. On an X server (xvfb-run, when there is one): a session that starts in
#    full screen (settings.ini) and leaves it with F11 gets back the window
#    it opened, not one as large as the display, and keeps the choice.
set -u
corvin=$1
regions=$2
work=$3
fail() { echo "plain start: $*"; cat "$work"/*.err 2>/dev/null; exit 1; }

rm -rf "$work" && mkdir -p "$work/data" "$work/kv" "$work/no-io" || fail "cannot make $work"
for f in "$regions"/*.bin "$regions"/game.txt "$regions"/icon.png; do
  ln -s "$f" "$work/data/" || fail "cannot link $f"
  ln -s "$f" "$work/kv/" || fail "cannot link $f"
  [ "$(basename "$f")" = ioboard.bin ] || ln -s "$f" "$work/no-io/" || fail "cannot link $f"
done
export CV_HIDDEN=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy CV_QUIT_AFTER=20 CV_SAVE=1 CV_3D=cpu
unset CV_EVENTS_AT CV_EVENTS_MS CV_GAME

timeout 120 "$corvin" --interp "$work/data" 2>"$work/plain.err"
status=$?
[ "$status" -eq 0 ] || fail "the plain start ended with status $status"
# The session names this build, as the single cabinet's banner does.
grep -q "^two cabinets: build corvin-v[0-9.]* [0-9a-z]*$" "$work/plain.err" ||
  fail "the plain start did not start the session"
grep -q "^LAN: local game fingerprint [0-9a-f]\{8\}$" "$work/plain.err" || fail "no fingerprint line"
grep -q "^two cabinets: 20 frames, 1 cabinet(s) running, " "$work/plain.err" || fail "no summary of 20 frames"
grep -q "^two cabinets: cabinet 1: the 3D on the CPU (the setting)" "$work/plain.err" ||
  fail "CV_3D=cpu did not reach the cabinet"
[ -s "$work/data/nvram.sav" ] || fail "the session wrote no nvram.sav"
[ -s "$work/data/settings.ini" ] || fail "the session wrote no settings.ini"
grep -q "window icon" "$work/plain.err" && fail "the session's window has no icon"

CV_GAME=kv timeout 120 "$corvin" --interp "$work/kv" 2>"$work/kv.err"
status=$?
[ "$status" -eq 1 ] || fail "Kartova on the synthetic program ended with status $status"
grep -q "^two cabinets: initial boot did not complete$" "$work/kv.err" || fail "no boot line"
[ ! -e "$work/kv/nvram.sav" ] || fail "a session that failed its start wrote saves"

timeout 120 "$corvin" --interp "$work/no-io" 2>"$work/no-io.err"
status=$?
[ "$status" -eq 1 ] || fail "the session without an I/O board ended with status $status"
grep -q "^two cabinets: the Corvin I/O-board ROM is required for independent controls (ioboard.bin among the region files; corvinio.zip beside a ROM set)$" "$work/no-io.err" ||
  fail "no line about the I/O board"

CV_GAME=nbx "$corvin" --split-screen --interp "$work/data" 2>"$work/refused.err"
status=$?
[ "$status" -eq 2 ] || fail "split screen of a game without local multiplayer ended with status $status"
if command -v xvfb-run >/dev/null 2>&1; then
  mkdir -p "$work/full" || fail "cannot make $work/full"
  for f in "$regions"/*.bin "$regions"/game.txt; do ln -s "$f" "$work/full/" || fail "cannot link $f"; done
  printf 'fullscreen = 1\n' >"$work/full/settings.ini"
  # The window is closed after the key, however many frames a pass runs on
  # a slow machine.
  CV_QUIT_AFTER=1000000 CV_EVENTS_AT=3:F11,6:close SDL_VIDEODRIVER= timeout 120 xvfb-run -a "$corvin" --interp \
    "$work/full" 2>"$work/full.err"
  status=$?
  [ "$status" -eq 0 ] || fail "the session in full screen ended with status $status"
  sizes=$(sed -n -e 's/^display: leave fullscreen: request: window=1 pixels=\([0-9]*\)x\([0-9]*\) .*/\1 \2/p' \
    -e 's/^display: fullscreen change returned: window=1 pixels=\([0-9]*\)x\([0-9]*\) .*/\1 \2/p' "$work/full.err" |
    head -2 | tr '\n' ' ')
  set -- $sizes
  [ $# -eq 4 ] || fail "no leave of the full screen in the log ($sizes)"
  [ "$3" -le "$1" ] && [ "$4" -lt $(($2 - 1)) ] || fail "leaving the full screen gave a window of $3 x $4 on $1 x $2"
  grep -q "^fullscreen = 0$" "$work/full/settings.ini" || fail "the session did not keep the window"
fi
echo "plain start: every run as expected"
