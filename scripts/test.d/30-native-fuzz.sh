#!/usr/bin/env bash
# Bounded libFuzzer run over the command path (JSON -> decode -> validate ->
# render), with ASan and UBSan. Any crash, leak or sanitizer report fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-60}
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVO_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
cmake --build build/fuzz -j"$(nproc)" --target command_fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
build/fuzz/bin/command_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -dict=native/fuzz/command.dict -print_final_stats=1 -artifact_prefix="$work/" "$work" native/fuzz/corpus
