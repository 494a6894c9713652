#!/usr/bin/env bash
# Self-update end to end: the launcher, a loopback HTTPS release server and the
# real window under Xvfb, driven through WebKitWebDriver.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh
export HALVO_BIN_DIR=$PWD/build/bin
scripts/with-display.sh node --test --test-concurrency=1 native/tests/host/update.test.mjs
