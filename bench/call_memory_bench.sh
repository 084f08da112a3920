#!/usr/bin/env bash
# Builds the program (Release) and the benchmark, then measures the program's memory over many short
# automatically answered calls from a SIPp dialer through the test registrar, each after the dialer's
# record and followed by the program's reports: RSS after the warm-up calls and after the measured
# ones, the growth per call, and how many of the agent's requests the registrar challenged.
# usage: bench/call_memory_bench.sh [measured calls (500)] [warm-up calls (100)] [talk ms (500)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
(cd "$root" && cmake --preset release >/dev/null)
cmake --build "$build" --target TarvoRemoteAgent bench_call_memory -j "$(nproc)"
exec "$build/bench/bench_call_memory" "$build/desktop/TarvoRemoteAgent" "${1:-500}" "${2:-100}" "${3:-500}"
