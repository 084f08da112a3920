#!/usr/bin/env bash
# Builds the program (Release) and the benchmark, then measures the program's memory against the test
# registrar and a SIPp dialer: records of 20 KB (or with a note of the length given) with no call, one
# call that takes them, then rounds of a record and its call (RSS before and after, per record and
# per round).
# usage: bench/record_memory_bench.sh [records (5000)] [record-and-call rounds (500)] [note bytes (20480)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
(cd "$root" && cmake --preset release >/dev/null)
cmake --build "$build" --target TarvoRemoteAgent bench_record_memory -j "$(nproc)"
exec "$build/bench/bench_record_memory" "$build/desktop/TarvoRemoteAgent" "${1:-5000}" "${2:-500}" "${3:-20480}"
