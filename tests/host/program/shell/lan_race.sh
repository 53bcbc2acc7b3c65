#!/bin/sh
# Two corvin processes race over the LAN on loopback, headless:
#   lan_race.sh <corvin> <folder of unpacked region files> <work folder> [seconds]
# (seconds: how long each process may take, 60 unless given; the sanitizer
# builds run the boards several times slower than real time).
# Player 1 hosts a room on a free port and starts the race once player 2,
# searching on the port below it, has joined. Each process writes a line for
# every link exchange of its board (CV_LINK_TRACE): the exchange's number,
# its cabinet, and the hash of every cabinet's record as its board received
# it. Checked:
# - both boards exchanged every frame of a few hundred, as cabinets 1 and 2
#   of 2, numbered without a gap;
# - frame by frame, the record each board received from the other is the
#   one the other board exchanged at that frame or the one before (a peer's
#   record is its last announced page), and the records move as the games
#   run;
# - player 1 ends after CV_QUIT_AFTER frames with status 0; player 2 sees the
#   host leave, is back on its own cabinet, plays on alone and ends at its
#   own CV_QUIT_AFTER with status 0 (however a race ends, a timed run ends at
#   its frame count).
# Every datagram stays on the loopback network: the rooms' advertisements
# go to 127.255.255.255 (CV_LAN_BROADCAST), never to the network of whoever
# runs the suite.
set -u
corvin=$1
regions=$2
work=$3
limit=${4:-60}
fail() { echo "LAN race: $*"; cat "$work"/*.err 2>/dev/null; exit 1; }

rm -rf "$work" && mkdir -p "$work/one" "$work/two" || fail "cannot make $work"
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
unset CV_EVENTS_AT CV_EVENTS_MS CV_GAME CV_SAVE CV_QUIT_AFTER

CV_QUIT_AFTER=400 CV_LINK_TRACE="$work/one.trace" timeout "$limit" "$corvin" --interp --link-player 1 --link-port "$port" \
  "$work/one" 2>"$work/one.err" &
one=$!
# Player 2's count lies past the race's 400 frames: it ends alone, after the
# host has left.
CV_QUIT_AFTER=520 CV_LINK_TRACE="$work/two.trace" timeout "$limit" "$corvin" --interp --link-player 2 \
  --link-port "$port" "$work/two" 2>"$work/two.err" &
two=$!

wait "$one"
status=$?
[ "$status" -eq 0 ] || { kill "$two"; fail "player 1 ended with status $status"; }
wait "$two"
status=$?
[ "$status" -eq 0 ] || fail "player 2 ended with status $status (124: it never reached its frame count)"
grep -q "^The host disconnected. The linked game has ended.$" "$work/two.err" || fail "player 2 never saw the host leave"
grep -q "^two cabinets: 520 frames, 1 cabinet(s) running" "$work/two.err" || fail "player 2 did not end at its count"

# Player 1's trace comes first, then player 2's.
awk '
  FNR == 1 { file++ }
  {
    if ($1 != "link" || $2 != "exchange" || $6 != "of" || $7 != 2 || $8 != "records" || NF != 10) {
      print "not a line of a two-cabinet exchange: " $0; bad = 1; exit
    }
    k = $3
    if ($5 != file) { print "trace " file " holds cabinet " $5; bad = 1; exit }
    if (k != last[file] + 1) { print "trace " file " jumps from exchange " last[file] " to " k; bad = 1; exit }
    last[file] = k
    got[file, k, 1] = $9
    got[file, k, 2] = $10
  }
  END {
    if (bad) exit 1
    common = last[1] < last[2] ? last[1] : last[2]
    if (common < 300) { print "only " common " exchanges in common"; exit 1 }
    moved = 0
    for (k = 2; k <= common; k++) {
      for (f = 1; f <= 2; f++) {
        o = 3 - f   # the other board; its own record sits in slot o
        r = got[f, k, o]
        if (r != got[o, k, o] && r != got[o, k - 1, o]) {
          print "exchange " k ": board " f " received a record of cabinet " o " that board never exchanged"
          exit 1
        }
      }
      moved += got[1, k, 1] != got[1, k - 1, 1]
    }
    if (moved < common / 2) { print "the records hardly change: " moved " of " common; exit 1 }
    print common " exchanges checked"
  }' "$work/one.trace" "$work/two.trace" || fail "the two boards' link pages disagree"
echo "LAN race: every run as expected"
