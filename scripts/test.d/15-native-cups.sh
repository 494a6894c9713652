#!/usr/bin/env bash
# Printing through CUPS for real: a private cupsd with two raw queues, one of
# them the default, for list_printers; the queue tests add raw queues of their
# own whose device is a loopback listener, and remove them again.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [[ ${HALVO_TREE_BUILT:-} != 1 ]]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j2 --target native_tests
fi

source scripts/lib/private-cupsd.sh
trap stop_private_cupsd EXIT
start_private_cupsd

HALVO_TEST_CUPS=1 build/bin/native_tests --gtest_filter='PrinterListing.RealCups:CupsQueue.*' --gtest_brief=1
