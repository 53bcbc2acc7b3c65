#!/usr/bin/env bash
# Sets the machine up when needed, builds corvin and the synthetic board
# program, and starts corvin in the folder it was called from, so that the
# arguments' folders are taken relative to it: ./run.sh build/release/synthetic_board,
# ./run.sh --roms DIR, ./run.sh --help.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

(
  cd "$here"
  scripts/setup.sh >&2
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/release --target corvin synthetic_board_roms >&2
)
exec "$here/build/release/corvin" "$@"
