#!/usr/bin/env bash
# Builds the LAN datagram fuzz target with clang (libFuzzer, address and
# undefined-behaviour sanitizers) and runs it for a number of inputs.
# Usage: scripts/fuzz_lan.sh [runs, default 1000000] [work folder, default build/fuzz-lan]
# The starting corpus (well-formed datagrams of every kind for contexts in
# every state) is written into the work folder's corpus/ by the target itself.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-1000000}
work=${2:-$root/build/fuzz-lan}
mkdir -p "$work/corpus"
clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer -ffp-contract=off \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" -I"$root/tests/host/network/lan" \
  "$root"/src/host/network/lan/*.cpp \
  "$root"/tests/host/network/lan/lan_fixture.cpp "$root"/tests/host/network/lan/lan_world.cpp \
  "$root"/tests/host/network/lan/lan_fuzz_harness.cpp "$root"/tests/host/network/lan/lan_fuzz_entry.cpp \
  -o "$work/lan_fuzz"
LAN_FUZZ_SEEDS="$work/corpus" "$work/lan_fuzz" -runs="$runs" -max_len=1402 -print_final_stats=1 "$work/corpus"
