#!/bin/sh
# How long an account's registrar lookup holds the stack thread against a DNS server that never
# answers (see bench/lookup_stall_bench.cpp). Run from the repository:
#   bench/lookup_stall_bench.sh [rounds (3)]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
(cd "$root" && cmake --preset release >/dev/null)
cmake --build "$root/build/release" --target bench_lookup_stall -j "$(nproc)"
exec "$root/build/release/bench/bench_lookup_stall" "${1:-3}"
