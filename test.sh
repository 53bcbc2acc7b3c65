#!/usr/bin/env bash
# Sets the machine up when needed, builds, and runs the whole test suite.
# Extra arguments go to ctest (for example -R v60 or -L bench_smoke).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release
cd build/release
ctest --output-on-failure --timeout 900 -j "$(nproc)" "$@"
