#!/usr/bin/env bash
# Bounded libFuzzer runs, with ASan and UBSan, over the host's command path
# (JSON -> decode -> validate -> render), the service's request heads (the
# parser with the service's limits, then its own checks) and its live-event
# socket (frames after the upgrade, then its answer to each message). Any
# crash, leak, sanitizer report or broken invariant fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-60}
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVO_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
cmake --build build/fuzz -j"$(nproc)" --target command_fuzz request_head_fuzz live_socket_fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
build/fuzz/bin/command_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -dict=native/fuzz/command.dict -print_final_stats=1 -artifact_prefix="$work/" "$work" native/fuzz/corpus
head_work=$(mktemp -d)
live_work=$(mktemp -d)
trap 'rm -rf "$work" "$head_work" "$live_work"' EXIT
build/fuzz/bin/request_head_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$head_work/" "$head_work" server/fuzz/corpus
build/fuzz/bin/live_socket_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -dict=server/fuzz/live.dict -print_final_stats=1 -artifact_prefix="$live_work/" "$live_work" server/fuzz/live_corpus
