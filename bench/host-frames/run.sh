#!/usr/bin/env bash
# Frames painted in the terminal during a device time-out vs idle (see README.md).
set -euo pipefail
cd "$(dirname "$0")/../.."
[[ -x build/bin/halvo-pos-automation ]] || cmake --build build -j2 --target halvo-pos-automation >/dev/null
exec scripts/with-display.sh node bench/host-frames/frames.mjs
