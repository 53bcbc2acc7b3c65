#!/usr/bin/env bash
# Builds a text file reader's libFuzzer target in a clang build folder of its
# own (build/fuzz, with the address and undefined-behaviour sanitizers) and
# runs it for a number of inputs, starting from its corpus.
# Usage: scripts/fuzz.sh code_map|command_script|settings|input_replay|camera_path|all [runs, default 1000000]
# The corpus (well-formed files and lines at each reader's line limit) is
# written into build/fuzz/corpus/<reader> by the target itself; inputs that
# found something are left in build/fuzz/findings/<reader>. CV_JOBS (default
# 3) sets the build's jobs. The LAN datagrams have scripts/fuzz_lan.sh.
set -euo pipefail
readers=(code_map command_script settings input_replay camera_path)
which=${1:-}
runs=${2:-1000000}
if [[ $which == all ]]; then
  chosen=("${readers[@]}")
elif [[ " ${readers[*]} " == *" $which "* ]]; then
  chosen=("$which")
else
  echo "usage: scripts/fuzz.sh ${readers[*]// /|}|all [runs]" >&2
  exit 2
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/fuzz
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DCV_FUZZ=ON >/dev/null
targets=()
for reader in "${chosen[@]}"; do targets+=("fuzz_$reader"); done
cmake --build "$build" -j"${CV_JOBS:-3}" --target "${targets[@]}"
for reader in "${chosen[@]}"; do
  corpus=$build/corpus/$reader
  findings=$build/findings/$reader
  mkdir -p "$corpus" "$findings"
  program=$(find "$build/tests/fuzz" -name "fuzz_$reader" -type f -perm -u+x | head -n 1)
  echo "fuzzing $reader: $runs inputs"
  READER_FUZZ_SEEDS="$corpus" "$program" -runs="$runs" -max_len=20000 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus"
done
