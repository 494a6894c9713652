#!/usr/bin/env bash
# The terminal window end to end: the real program and client build under
# Xvfb, driven through WebKitWebDriver, with a private cupsd for the print
# queues the window lists and prints to. The money screens are taken again
# on a smaller till screen.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh
export HALVO_BIN_DIR=${HALVO_BIN_DIR:-$PWD/build/bin} HALVO_ARTIFACTS=${HALVO_ARTIFACTS:-$PWD/build/artifacts}

source scripts/lib/private-cupsd.sh
trap stop_private_cupsd EXIT
start_private_cupsd
export HALVO_TEST_CUPS=1

tests=native/tests/host
scripts/with-display.sh node --test --test-concurrency=1 \
  $tests/host_e2e.test.mjs $tests/host_journey.test.mjs $tests/host_devices.test.mjs $tests/host_screens.test.mjs
HALVO_SCREEN=1024x768x24 scripts/with-display.sh node --test $tests/host_screens.test.mjs
