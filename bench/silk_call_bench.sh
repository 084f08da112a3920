#!/bin/sh
# CPU of one SILK/16000 call against one PCMU call, each over loopback for 60 s (or $1 seconds),
# with spoken text looped to fill the call. Run from the repository after a release build:
#   cmake --preset release && cmake --build build/release --target bench_silk_call && bench/silk_call_bench.sh
set -e
seconds=${1:-60}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
espeak-ng -s 150 -w "$dir/raw.wav" "Hello, this is the call centre. Your appointment is on Tuesday at nine thirty. \
Please call us back if you need to change it. Thank you and have a good day."
# Repeated to outlast the call, so both ends speak throughout.
sox "$dir/raw.wav" -r 16000 -c 1 -b 16 "$dir/speech.wav" repeat 20
exec "${BENCH_BIN:-build/release/bench/bench_silk_call}" "$dir/speech.wav" "$seconds"
