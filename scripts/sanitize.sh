#!/usr/bin/env bash
# Builds the project and runs its test suite under a sanitizer, in a build
# folder of its own (build/sanitize-<kind>, kept between runs so that the
# next run only rebuilds what changed).
#   scripts/sanitize.sh address [ctest arguments]   address and undefined-behaviour sanitizers
#   scripts/sanitize.sh thread  [ctest arguments]   thread sanitizer
# Without ctest arguments the whole suite runs; e.g. `-R common` runs one
# test program. CV_JOBS (default 3) sets the build's and the suite's jobs;
# CV_TARGETS (default: everything) the targets built, e.g. "test_common".
set -euo pipefail
kind=${1:-}
if [[ $kind != address && $kind != thread ]]; then
  echo "usage: scripts/sanitize.sh address|thread [ctest arguments]" >&2
  exit 2
fi
shift
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/sanitize-$kind
jobs=${CV_JOBS:-3}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCV_SANITIZE="$kind" >/dev/null
# shellcheck disable=SC2086 # the targets are a list of words
cmake --build "$build" -j"$jobs" ${CV_TARGETS:+--target $CV_TARGETS}
# A sanitized program runs several times slower: each test gets more time.
exec ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 1500 "$@"
