#!/usr/bin/env bash
# The terminal window end to end: the real program and client build under
# Xvfb, driven through WebKitWebDriver.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh
export HALVO_BIN_DIR=$PWD/build/bin HALVO_ARTIFACTS=$PWD/build/artifacts
scripts/with-display.sh node --test --test-concurrency=1 native/tests/host/host_e2e.test.mjs native/tests/host/host_journey.test.mjs
