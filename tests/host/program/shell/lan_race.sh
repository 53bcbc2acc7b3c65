#!/bin/sh
# Two corvin processes race over the LAN on loopback, headless:
#   lan_race.sh <corvin> <folder of unpacked region files> <work folder> [seconds] [late]
# (seconds: how long each step may take, 60 unless given; the sanitizer
# builds run the boards several times slower than real time; late: the
# seconds player 1 starts after player 2, 0 unless given).
# Player 1 hosts a room on a free port and starts the race once player 2,
# searching on the port below it, has joined. Player 1 runs its frames
# ahead on the side thread while it draws (CV_MULTIPLAYER_GAME_THREAD, with
# frame smoothing); player 2 runs them all on its main thread. Each process
# writes the trace of its board's link exchanges (CV_LINK_TRACE): a line
# for each exchange with every cabinet's record as it went into that
# exchange, as this board holds it. No process ends at a frame count of
# its own: the script ends player 1 (SIGTERM, a quit) once its trace holds
# the exchanges it checks, and player 2 once it has seen the host leave and
# looks for a room again, so the run holds whichever process starts first
# and however busy the machine is (the limit only stops a run that hangs).
# Checked:
# - each trace is of one race, as cabinet 1 and cabinet 2 of 2, its
#   exchanges numbered without a gap, and every frame of player 1 after the
#   start of the race made its exchange (an early frame waits for the peer
#   as any other);
# - the two traces agree line for line over a few hundred exchanges: both
#   boards took the same records at every exchange, whatever the timing of
#   the two processes; and the records move as the games run;
# - player 1 ends with status 0; player 2 sees the host leave, is back on
#   its own cabinet, looks for player 1's next room, and ends with status 0.
# Every datagram stays on the loopback network: the rooms' advertisements
# go to 127.255.255.255 (CV_LAN_BROADCAST), never to the network of whoever
# runs the suite.
set -u
corvin=$1
regions=$2
work=$3
limit=${4:-60}
late=${5:-0}
one= two=
fail() {
  echo "LAN race: $*"
  for p in $one $two; do kill -KILL "$p" 2>/dev/null; done
  cat "$work"/*.err 2>/dev/null
  exit 1
}
# Waits, in tenths of a second, up to the limit, for the command to hold.
within_limit() {
  n=0
  while ! "$@"; do
    n=$((n + 1))
    [ "$n" -le $((limit * 10)) ] || return 1
    sleep 0.1
  done
}
alive() { kill -0 "$1" 2>/dev/null; }

rm -rf "$work" && mkdir -p "$work/one" "$work/two" || fail "cannot make $work"
# Frame smoothing lets player 1 run frames ahead while it draws.
printf 'fps = 60\n' >"$work/one/settings.ini" || fail "cannot write settings"
for f in "$regions"/*.bin "$regions"/game.txt; do
  ln -s "$f" "$work/one/" || fail "cannot link $f"
  ln -s "$f" "$work/two/" || fail "cannot link $f"
done
# A room port whose search port (one below) is free as well.
. "$(dirname "$0")/../../../support/lan_room_port.sh"
port=$(free_room_port)
[ -n "$port" ] || fail "no free port"

# The 3D on the CPU: the GPU's start check is no part of the race.
export CV_HIDDEN=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy CV_3D=cpu CV_LAN_BROADCAST=127.255.255.255
unset CV_EVENTS_AT CV_EVENTS_MS CV_GAME CV_SAVE CV_QUIT_AFTER CV_MULTIPLAYER_GAME_THREAD CV_NO_GAME_THREAD

CV_LINK_TRACE="$work/two.trace" "$corvin" --interp --link-player 2 --link-port "$port" "$work/two" \
  2>"$work/two.err" &
two=$!
sleep "$late"
# Player 1 tells the state of its link every second (the "status" event's
# LAN line: exchanges as ticks, and the session's frames).
statuses=$(seq -s , 1000 1000 $((limit * 1000)) | sed 's/\([0-9]*\)/\1:status/g')
CV_LINK_TRACE="$work/one.trace" CV_MULTIPLAYER_GAME_THREAD=1 CV_EVENTS_MS=$statuses "$corvin" --interp \
  --link-player 1 --link-port "$port" "$work/one" 2>"$work/one.err" &
one=$!

# Player 1 quits once its trace holds 400 exchanges of the race.
race_long_enough() {
  alive "$one" || fail "player 1 ended before the race was long enough"
  alive "$two" || fail "player 2 ended before the race was long enough"
  [ -f "$work/one.trace" ] && [ "$(wc -l <"$work/one.trace")" -gt 400 ]
}
within_limit race_long_enough || fail "the race did not reach 400 exchanges in $limit seconds"
kill -TERM "$one"
wait "$one"
status=$?
[ "$status" -eq 0 ] || fail "player 1 ended with status $status"
one=

# Player 2 sees the host leave, plays on alone and looks for player 1's
# next room; then it quits.
looking_again() {
  alive "$two" || fail "player 2 ended on its own"
  grep -q "^LAN: player 1's room has gone; looking for an open room again$" "$work/two.err"
}
within_limit looking_again || fail "player 2 never looked for a room again"
grep -q "^The host disconnected. The linked game has ended.$" "$work/two.err" || fail "player 2 never saw the host leave"
kill -TERM "$two"
wait "$two"
status=$?
[ "$status" -eq 0 ] || fail "player 2 ended with status $status"
two=
grep -q "^two cabinets: [0-9]* frames, 1 cabinet(s) running" "$work/two.err" || fail "player 2 did not end as a quit"

# Player 1's trace comes first, then player 2's.
awk '
  FNR == 1 {
    file++
    if ($0 != "link race: cabinet " file " of 2") { print "trace " file " begins with " $0; bad = 1; exit }
    next
  }
  {
    if ($1 != "link" || $2 != "exchange" || $4 != "records" || NF != 6) {
      print "not a line of a two-cabinet exchange: " $0; bad = 1; exit
    }
    k = $3
    if (k != last[file] + 1) { print "trace " file " jumps from exchange " last[file] " to " k; bad = 1; exit }
    last[file] = k
    line[file, k] = $5 " " $6
    got[file, k] = $5
  }
  END {
    if (bad) exit 1
    common = last[1] < last[2] ? last[1] : last[2]
    if (common < 300) { print "only " common " exchanges in common"; exit 1 }
    moved = 0
    for (k = 1; k <= common; k++) {
      if (line[1, k] != line[2, k]) {
        print "exchange " k ": player 1 took " line[1, k] ", player 2 " line[2, k]
        exit 1
      }
      moved += k > 1 && got[1, k] != got[1, k - 1]
    }
    if (moved < common / 2) { print "the records hardly change: " moved " of " common; exit 1 }
    print common " exchanges agree"
  }' "$work/one.trace" "$work/two.trace" || fail "the two boards took different records"
# Between the first and the last status of player 1's race, every frame
# made its exchange.
awk '
  /^LAN: status cabinet=1 running=1 / {
    for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
    if (!n++) { t0 = v["ticks"]; f0 = v["frame"] }
    t = v["ticks"]; f = v["frame"]
  }
  END {
    if (f - f0 < 100) { print "player 1 told only " f - f0 " frames of its race"; exit 1 }
    if (t - t0 != f - f0) { print "player 1 made " t - t0 " exchanges in " f - f0 " frames"; exit 1 }
  }' "$work/one.err" || fail "player 1 ran frames that did not wait for player 2"
sed -n 's/^two cabinets: [0-9]* frames.*(\([0-9]*\) LAN.*/player 1 ran \1 frames of the race ahead while it drew/p' "$work/one.err"
echo "LAN race: every run as expected"
