#!/usr/bin/env bash
# Native unit and integration tests (GoogleTest under CTest).
set -euo pipefail
cd "$(dirname "$0")/../.."
# The service's layers: includes only run the allowed way.
python3 scripts/check-includes.py server/src
scripts/build.sh
ctest --test-dir build --output-on-failure -j2
