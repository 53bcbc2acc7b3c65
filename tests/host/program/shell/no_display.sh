#!/bin/sh
# Starts where no window can be shown: DISPLAY names an X server that is not
# there, or is not set, and no video driver is asked for. SDL2 then falls
# back to a video driver without a screen, where the game would run unseen.
#   no_display.sh <corvin> <folder of unpacked region files> <work folder>
# 1. Both front ends on the synthetic board program: status 1, and the line
#    "Couldn't open the window: " with the display that could not be opened
#    (or that none is named), before any frame runs.
# 2. Kartova without a ROM set, a dialog program on PATH: no message box and
#    no dialog is asked for (a stand-in zenity that fails as Gtk does without
#    a display, with status 1, must not be started: its status is a
#    cancel's); the picker's text goes to the log and the run ends with
#    status 1.
# 3. CV_HIDDEN, or a video driver named in SDL_VIDEODRIVER: the run goes on
#    without a screen, as scripts and tests ask.
set -u
corvin=$1
regions=$2
work=$3
fail() { echo "no display: $*"; cat "$work"/*.err "$work"/set/log.txt 2>/dev/null; exit 1; }

rm -rf "$work" && mkdir -p "$work/synth" "$work/bin" || fail "cannot make $work"
for f in "$regions"/*.bin "$regions"/game.txt; do ln -s "$f" "$work/synth/" || fail "cannot link $f"; done
# A display nobody serves.
n=900
while [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
unset CV_HIDDEN SDL_VIDEODRIVER WAYLAND_DISPLAY CV_EVENTS_AT CV_GAME CV_SAVE
export SDL_AUDIODRIVER=dummy CV_QUIT_AFTER=20

# 1.
for display in ":$n" none; do
  for style in --arcade session; do
    arg=$style
    [ "$style" = session ] && arg=--interp
    name="$style-${display#:}"
    if [ "$display" = none ]; then
      env -u DISPLAY timeout 60 "$corvin" "$arg" "$work/synth" 2>"$work/$name.err"
      status=$?
      reason="no display is named: DISPLAY is not set"
    else
      DISPLAY=$display timeout 60 "$corvin" "$arg" "$work/synth" 2>"$work/$name.err"
      status=$?
      reason="the display $display (DISPLAY) could not be opened"
    fi
    [ "$status" -eq 1 ] || fail "$name: ended with status $status"
    grep -q "^Couldn't open the window: $reason$" "$work/$name.err" || fail "$name: no line saying why"
  done
done

# 2. The stand-in zenity leaves a mark when it runs.
printf '#!/bin/sh\ntouch "%s/zenity-ran"\necho "cannot open display: $DISPLAY" >&2\nexit 1\n' "$work" >"$work/bin/zenity"
chmod +x "$work/bin/zenity"
DISPLAY=":$n" PATH="$work/bin:$PATH" CV_DATA="$work/set" timeout 60 "$corvin" --arcade 2>"$work/set.err"
status=$?
[ "$status" -eq 1 ] || fail "the run without a set ended with status $status"
[ ! -e "$work/zenity-ran" ] || fail "a dialog program was started where no display can be opened"
grep -q ": no ROM set found, and no message box can be shown here\.$" "$work/set/log.txt" ||
  fail "the picker's text is not in the log"

# 3.
DISPLAY=":$n" CV_HIDDEN=1 timeout 60 "$corvin" --arcade "$work/synth" 2>"$work/hidden.err"
status=$?
[ "$status" -eq 0 ] || fail "the hidden run ended with status $status"
DISPLAY=":$n" SDL_VIDEODRIVER=dummy timeout 60 "$corvin" --arcade "$work/synth" 2>"$work/dummy.err"
status=$?
[ "$status" -eq 0 ] || fail "the run on the dummy driver ended with status $status"
echo "no display: every run as expected"
