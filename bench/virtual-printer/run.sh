#!/usr/bin/env bash
# Receipts the virtual printer reads, draws and writes per second, beside the
# bare read of the same bytes. Usage: bench/virtual-printer/run.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
cmake --build "$build" -j2 --target bench_virtual_printer >/dev/null
"$build/bin/bench_virtual_printer" --benchmark_min_time=1 --benchmark_counters_tabular=true
