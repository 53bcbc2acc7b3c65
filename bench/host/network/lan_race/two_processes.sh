#!/bin/sh
# Frames per second of a linked race between two corvin processes on
# loopback against one cabinet alone, in the same run, on the synthetic
# board program (headless, dummy video and sound, the main CPU interpreted):
#   two_processes.sh <corvin> <synthetic board folder> <work folder> [frames]
# Each run prints the session's performance summary every 120 frames
# (CV_PERF); the first window (start-up, the LAN join and boot) is left out.
# The session paces itself at 57.5 frames a second, so the frame rate shows
# whether the race keeps that pace; the emulation time per frame shows what
# the lock step costs each board. The machine's load is printed with them.
set -u
corvin=$1
regions=$2
work=$3
frames=${4:-600}
fail() { echo "two processes: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work/alone" "$work/one" "$work/two" || fail "cannot make $work"
for d in alone one two; do
  for f in "$regions"/*.bin "$regions"/game.txt; do ln -s "$f" "$work/$d/" || fail "cannot link $f"; done
done
. "$(dirname "$0")/../../../../tests/support/lan_room_port.sh"
port=$(free_room_port)
[ -n "$port" ] || fail "no free port"
export CV_HIDDEN=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy CV_PERF=1
unset CV_EVENTS_AT CV_EVENTS_MS CV_GAME CV_SAVE CV_QUIT_AFTER CV_LINK_TRACE

# The mean fps and emulation milliseconds of the summary lines after the
# first, up to a line matching $2 (none: all).
summary() {
  awk -v stop="${2:-}" '
    stop != "" && index($0, stop) { exit }
    /^two cabinets perf: / {
      if (++n == 1) next
      match($0, /\(([0-9.]+) fps\)/); fps += substr($0, RSTART + 1, RLENGTH - 6)
      match($0, /emulation avg\/p95\/max [0-9.]+/); split(substr($0, RSTART, RLENGTH), e, " "); emu += e[3]
      used++
    }
    END { if (used) printf "%.1f %.2f %d\n", fps / used, emu / used, used; else print "0 0 0" }' "$1"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
CV_QUIT_AFTER=$frames timeout 120 "$corvin" --interp "$work/alone" 2>"$work/alone.err" || fail "the single cabinet failed"

CV_QUIT_AFTER=$frames timeout 120 "$corvin" --interp --link-player 1 --link-port "$port" "$work/one" 2>"$work/one.err" &
one=$!
timeout 120 "$corvin" --interp --link-player 2 --link-port "$port" "$work/two" 2>"$work/two.err" &
two=$!
wait "$one" || { kill "$two"; fail "player 1 failed"; }
for _ in $(seq 50); do
  grep -q "^The host disconnected" "$work/two.err" && break
  sleep 0.2
done
kill -TERM "$two"
wait "$two"
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

set -- $(summary "$work/alone.err")
alone_fps=$1 alone_emu=$2
set -- $(summary "$work/one.err")
one_fps=$1 one_emu=$2
set -- $(summary "$work/two.err" "The host disconnected")
two_fps=$1 two_emu=$2
awk -v a="$alone_fps" -v ae="$alone_emu" -v o="$one_fps" -v oe="$one_emu" -v t="$two_fps" -v te="$two_emu" 'BEGIN {
  printf "one cabinet alone:        %6.1f frames/s, emulation %.2f ms/frame\n", a, ae
  printf "LAN race, player 1 (host): %6.1f frames/s (%.2fx), emulation %.2f ms/frame\n", o, a ? o / a : 0, oe
  printf "LAN race, player 2:        %6.1f frames/s (%.2fx), emulation %.2f ms/frame\n", t, a ? t / a : 0, te
}'
