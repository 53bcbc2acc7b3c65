#!/usr/bin/env bash
# Builds a libFuzzer target (a text file reader's, or the 3D display list's)
# in a clang build folder of its own (build/fuzz, with the address and
# undefined-behaviour sanitizers) and runs it for a number of inputs,
# starting from its corpus.
# Usage: scripts/fuzz.sh code_map|command_script|settings|input_replay|camera_path|display_list|all [runs, default 1000000]
# The corpus (well-formed files and lines at each reader's line limit; lists
# of every kind of record under each drawing setting) is written into
# build/fuzz/corpus/<target> by the target itself; inputs that found
# something are left in build/fuzz/findings/<target>. CV_JOBS (default 3)
# sets the build's jobs. The LAN datagrams have scripts/fuzz_lan.sh.
set -euo pipefail
targets=(code_map command_script settings input_replay camera_path display_list)
which=${1:-}
runs=${2:-1000000}
if [[ $which == all ]]; then
  chosen=("${targets[@]}")
elif [[ " ${targets[*]} " == *" $which "* ]]; then
  chosen=("$which")
else
  echo "usage: scripts/fuzz.sh ${targets[*]// /|}|all [runs]" >&2
  exit 2
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/fuzz
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DCV_FUZZ=ON >/dev/null
programs=()
for target in "${chosen[@]}"; do programs+=("fuzz_$target"); done
cmake --build "$build" -j"${CV_JOBS:-3}" --target "${programs[@]}"
for target in "${chosen[@]}"; do
  corpus=$build/corpus/$target
  findings=$build/findings/$target
  mkdir -p "$corpus" "$findings"
  program=$(find "$build/tests/fuzz" -name "fuzz_$target" -type f -perm -u+x | head -n 1)
  # A list is two setting bytes and at most 2,048 words; the decoder's
  # messages about the lists it refuses would flood the terminal, so the
  # target's own standard error is closed (libFuzzer's reports still show).
  # A screen of ray-traced quads at three times the board's scale takes
  # well over ten seconds under the sanitizers, a tenth of a second without.
  options=(-max_len=20000 -timeout=10)
  if [[ $target == display_list ]]; then options=(-max_len=4098 -timeout=120 -close_fd_mask=2); fi
  echo "fuzzing $target: $runs inputs"
  FUZZ_SEEDS="$corpus" "$program" -runs="$runs" "${options[@]}" -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus"
done
