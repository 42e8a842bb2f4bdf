#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 16, AddressSanitizer + UBSan) and runs each for a bounded
# time from its seed corpus in native/fuzz/corpus/. A crash, leak or sanitizer report fails the
# run and leaves the input that caused it in build-fuzz/findings/. The seed corpora are read,
# never written: what a run finds goes to a working copy.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
targets=(fuzz_bridge_message fuzz_stored_documents fuzz_provider_answers fuzz_probe_line)

CC=clang-16 CXX=clang++-16 cmake -S native -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_BUILD_FUZZERS=ON -DVELMORA_BUILD_SHELL=OFF -DVELMORA_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz --target fuzzers

work="build-fuzz/corpus"
findings="build-fuzz/findings"
rm -rf "$work"
mkdir -p "$findings"
status=0
for target in "${targets[@]}"; do
  seeds="native/fuzz/corpus/${target#fuzz_}"
  mkdir -p "$work/$target"
  log="build-fuzz/$target.log"
  echo "== fuzz: $target for ${seconds}s"
  if ! build-fuzz/fuzz/"$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/$target-" "$work/$target" "$seeds" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz: $target failed; the input is in $findings/" >&2
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  echo "fuzz: $target: ${runs:-?} executions, corpus $(find "$work/$target" -type f | wc -l) inputs (seeds $(find "$seeds" -type f | wc -l))"
done
exit "$status"
