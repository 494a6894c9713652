#!/usr/bin/env bash
# The same native tests once more, built with AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DHALVO_SANITIZE=ON >/dev/null
cmake --build build/asan -j"$(nproc)" --target native_tests platform_tests update_tests halvo-pos-hw virtual_printer_tests halvo-pos-virtual-printer
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Only the native suites: the service is not built here.
ctest --test-dir build/asan/native --output-on-failure -j2
