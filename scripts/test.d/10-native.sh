#!/usr/bin/env bash
# Native unit and integration tests (GoogleTest under CTest).
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh
ctest --test-dir build --output-on-failure -j2
