#!/usr/bin/env bash
# Installs what the build, the program and the tests need on a Debian 12 machine.
# Safe to run again: packages already present are skipped, fonts already copied stay.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  # build
  build-essential cmake ninja-build ccache pkg-config lld
  # libraries
  libsdl2-dev libx11-dev libimgui-dev libfreetype-dev zlib1g-dev libstb-dev libglm-dev nlohmann-json3-dev
  libasmjit-dev libz80ex-dev libvulkan-dev glslang-tools spirv-tools
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev mesa-vulkan-drivers libxtst-dev
  # outside references used by the tests
  qemu-user gcc-m68k-linux-gnu binutils-z80 z80asm ffmpeg libmpg123-dev xvfb
  python3 zip unzip
)
# The fonts come from the npm registry; take Debian's npm only when the machine has none.
if ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Another package manager may hold apt's locks: an install in another
# terminal, or the system's own updates, which a fresh machine often runs at
# first boot. apt-get gives up at once then; this waits for the lock, up to
# CV_SETUP_LOCK_WAIT seconds (5 minutes unless set), says once what it waits
# for, and ends with what to do when the wait runs out.
lock_wait=${CV_SETUP_LOCK_WAIT:-300}
# apt-get's lines of a lock that another program holds (apt's messages in
# English: see below).
lock_held='Could not get lock'
lock_lines='Could not get lock|Unable to lock directory|is another process using it'
lock_since=-1

# apt-get with its arguments, run again while another program holds the lock.
apt_get() {
  local out status holder
  out=$(mktemp)
  while :; do
    # Its messages in English, so that a lock is told from other failures;
    # the lock's own messages are this script's to tell.
    set +e
    $sudo env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>&1 | tee "$out" |
      grep -E --line-buffered -v "$lock_lines"
    status=${PIPESTATUS[0]}
    set -e
    if [ "$status" -eq 0 ] || ! grep -q -F "$lock_held" "$out"; then
      # Another failure: the lines held back were part of its story.
      [ "$status" -eq 0 ] || grep -E "$lock_lines" "$out" >&2 || true
      rm -f "$out"
      return "$status"
    fi
    # "process 4242 (unattended-upgr)", as apt names it; nothing when apt
    # cannot tell who holds the lock.
    holder=$(grep -o -E 'held by process [0-9]+( \([^)]*\))?' "$out" | head -n 1 | sed 's/^held by //' || true)
    if [ "$lock_since" -lt 0 ]; then
      echo "setup: waiting up to ${lock_wait} s for another program to finish with the package" \
        "manager${holder:+: $holder holds its lock}" >&2
      lock_since=$SECONDS
    elif [ $((SECONDS - lock_since)) -ge "$lock_wait" ]; then
      rm -f "$out"
      echo "setup: ${holder:-another program} still holds the package manager's lock after" \
        "$((SECONDS - lock_since)) s: let that install or update finish, or end it, then run this command" \
        "again" >&2
      exit 1
    fi
    sleep 2
  done
}

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "setup: installing ${missing[*]}"
  apt_get update -q
  apt_get install -y -q --no-install-recommends "${missing[@]}"
fi

# The menu's three Barlow Condensed faces, from the npm registry.
fonts="$root/assets/fonts"
want=(BarlowCondensed-Medium.ttf BarlowCondensed-SemiBold.ttf BarlowCondensed-BoldItalic.ttf)
have_all=1
for f in "${want[@]}"; do [ -s "$fonts/$f" ] || have_all=0; done
if [ $have_all -eq 0 ]; then
  mkdir -p "$fonts"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent @expo-google-fonts/barlow-condensed >/dev/null)
  tar -xzf "$work"/expo-google-fonts-barlow-condensed-*.tgz -C "$work"
  pkg="$work/package"
  cp "$pkg/500Medium/BarlowCondensed_500Medium.ttf" "$fonts/BarlowCondensed-Medium.ttf"
  cp "$pkg/600SemiBold/BarlowCondensed_600SemiBold.ttf" "$fonts/BarlowCondensed-SemiBold.ttf"
  cp "$pkg/700Bold_Italic/BarlowCondensed_700Bold_Italic.ttf" "$fonts/BarlowCondensed-BoldItalic.ttf"
  echo "setup: fonts copied into assets/fonts"
fi

mkdir -p "$root/build"
touch "$root/build/.setup-done"
