#!/usr/bin/env bash
# Installs what the build, the program and the tests need on a Debian 12 machine.
# Safe to run again: packages already present are skipped, fonts already copied stay.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  # build
  build-essential cmake ninja-build ccache pkg-config lld
  # libraries
  libsdl2-dev libimgui-dev libfreetype-dev zlib1g-dev libstb-dev libglm-dev nlohmann-json3-dev
  libasmjit-dev libz80ex-dev libvulkan-dev glslang-tools spirv-tools
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev mesa-vulkan-drivers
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

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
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
