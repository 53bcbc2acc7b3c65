#!/bin/bash
# The set-up script on a machine that lacks packages while another program
# holds the package manager's lock, with stand-ins for dpkg-query, apt-get
# and sudo first on PATH (nothing is installed, nothing is fetched):
#   setup_lock.sh <scripts/setup.sh> <work folder>
# Checked:
# - the lock let go after two tries: one line says that it waits and for
#   whom, apt's own lock errors are not shown, the install goes on, and the
#   script ends with status 0;
# - the lock held past the wait (CV_SETUP_LOCK_WAIT=3): one line says what
#   to do, status 1, without waiting much longer than asked;
# - another failure of apt-get: its own status and lines at once, no wait;
# - a lock whose holder apt cannot name: the same wait, for "another
#   program".
# apt answers in the caller's language (German here) unless LC_ALL=C: the
# script must ask for its English to tell a lock from other failures.
set -u
setup=$1
work=$2
fail() {
  echo "setup lock: $*"
  cat "$work/out" 2>/dev/null
  exit 1
}
rm -rf "$work" && mkdir -p "$work/project/scripts" "$work/project/assets/fonts" "$work/bin" || fail "cannot make $work"
cp "$setup" "$work/project/scripts/setup.sh" || fail "cannot copy $setup"
# The fonts are there already: the script fetches nothing.
for f in BarlowCondensed-Medium.ttf BarlowCondensed-SemiBold.ttf BarlowCondensed-BoldItalic.ttf; do
  echo font >"$work/project/assets/fonts/$f"
done
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"  # no package installed
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
# apt-get refuses with the lock while $work/locked holds a count above 0
# (taking one off) or "always", naming its holder unless $APT_NO_HOLDER is
# set; then fails with $APT_FAIL when set, else succeeds. Each call is
# logged.
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "$1" >>"$WORK/calls"
n=$(cat "$WORK/locked")
if [ "$n" = always ] || [ "$n" -gt 0 ]; then
  [ "$n" = always ] || echo $((n - 1)) >"$WORK/locked"
  if [ "${LC_ALL:-}" != C ]; then
    echo "E: Sperre /var/lib/apt/lists/lock konnte nicht erlangt werden. Sie wird von Prozess 4242 (unattended-upgr) gehalten."
    exit 100
  fi
  echo "Reading package lists..."
  if [ -n "${APT_NO_HOLDER:-}" ]; then
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend - open (11: Resource temporarily unavailable)"
    echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?"
  else
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (unattended-upgr)"
    echo "E: Unable to lock directory /var/lib/apt/lists/"
  fi
  exit 100
fi
if [ -n "${APT_FAIL:-}" ]; then
  echo "E: $APT_FAIL"
  exit 100
fi
echo "apt-get $1 done"
STUB
chmod +x "$work/bin/"* || fail "cannot make the stand-ins"

# Runs the copied script with the stand-ins: its status, its output in
# $work/out, its apt-get calls in $work/calls.
run_setup() {
  rm -f "$work/calls"
  echo "$1" >"$work/locked"
  shift
  env -u LC_ALL -u LC_MESSAGES LANG=de_DE.UTF-8 "$@" WORK="$work" PATH="$work/bin:$PATH" \
    bash "$work/project/scripts/setup.sh" >"$work/out" 2>&1
}
count() { grep -c -F -- "$1" "$work/out"; }
waits="setup: waiting up to 300 s for another program to finish with the package manager: process 4242 (unattended-upgr) holds its lock"

run_setup 2
status=$?
[ "$status" -eq 0 ] || fail "lock let go: status $status"
[ "$(count "$waits")" -eq 1 ] || fail "lock let go: the waiting line once"
[ "$(count "Could not get lock")" -eq 0 ] || fail "lock let go: apt's lock errors shown"
[ "$(count "apt-get install done")" -eq 1 ] || fail "lock let go: no install"
[ "$(cat "$work/calls" | tr '\n' ' ')" = "update update update install " ] || fail "lock let go: calls $(cat "$work/calls")"

start=$(date +%s)
run_setup always CV_SETUP_LOCK_WAIT=3
status=$?
took=$(($(date +%s) - start))
[ "$status" -eq 1 ] || fail "lock kept: status $status"
[ "$(count "setup: waiting up to 3 s for another program")" -eq 1 ] || fail "lock kept: the waiting line once"
tail -n 1 "$work/out" | grep -q -E "^setup: process 4242 \(unattended-upgr\) still holds the package manager's lock after [0-9]+ s: let that install or update finish, or end it, then run this command again$" ||
  fail "lock kept: the last line"
[ "$(count "Could not get lock")" -eq 0 ] || fail "lock kept: apt's lock errors shown"
[ "$took" -le 30 ] || fail "lock kept: waited $took s"
grep -q install "$work/calls" && fail "lock kept: installed"
# A pause of 2 s between tries: two or three within the 3 s wait.
tries=$(grep -c update "$work/calls")
[ "$tries" -ge 2 ] && [ "$tries" -le 3 ] || fail "lock kept: $tries tries"

run_setup 0 APT_FAIL="Unable to locate package nosuch"
status=$?
[ "$status" -eq 100 ] || fail "another failure: status $status"
[ "$(count "E: Unable to locate package nosuch")" -eq 1 ] || fail "another failure: apt's line"
[ "$(count "setup: waiting")" -eq 0 ] || fail "another failure: waited"
[ "$(cat "$work/calls" | tr '\n' ' ')" = "update " ] || fail "another failure: calls $(cat "$work/calls")"

run_setup 1 APT_NO_HOLDER=1
status=$?
[ "$status" -eq 0 ] || fail "no holder: status $status"
[ "$(grep -c -x "setup: waiting up to 300 s for another program to finish with the package manager" "$work/out")" -eq 1 ] ||
  fail "no holder: the waiting line once"
[ "$(count "apt-get install done")" -eq 1 ] || fail "no holder: no install"

echo "setup lock: every run as expected"
