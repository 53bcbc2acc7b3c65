#!/usr/bin/env bash
# Sets the machine up when needed, builds, and starts corvin. Arguments go to
# the program: ./run.sh path/to/unpacked-rom-folder, ./run.sh --help.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here"

scripts/setup.sh >&2
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release --target corvin >&2
exec "$here/build/release/corvin" "$@"
