#!/usr/bin/env bash
# Builds the program (Release) and the two benchmark tools, then measures the program against the
# test registrar beside a bare liblinphone user agent: start to registered, an idle minute's RSS and
# CPU, INVITE to 200 OK with automatic answering (median and p95); with rounds, the dialer's records
# and calls back to back and the refusals of that trusted traffic (run it beside
# `stress-ng --cpu 0` for the figure under load; `bench/program_bench.sh 0 0 1000` for the rounds
# alone).
# usage: bench/program_bench.sh [idle seconds (60)] [calls (50)] [record-and-call rounds (0)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
(cd "$root" && cmake --preset release >/dev/null)
cmake --build "$build" --target TarvoRemoteAgent bench_bare_ua bench_program -j "$(nproc)"
exec "$build/bench/bench_program" "$build/desktop/TarvoRemoteAgent" "$build/bench/bench_bare_ua" "${1:-60}" "${2:-50}" "${3:-0}"
