#!/usr/bin/env bash
# Sets up and starts the terminal. For now that is the installer's hardware
# diagnostics tool; the terminal window joins here once it exists.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
scripts/build.sh
cat <<MSG

Built. The till's hardware can be driven from a shell with build/bin/halvo-pos-hw:

  build/bin/halvo-pos-hw --help
  build/bin/halvo-pos-hw open_cash_drawer_serial '{"portName":"/dev/ttyUSB0","baudRate":9600,"pin":2}'
  build/bin/halvo-pos-hw print_receipt "\$(cat native/tests/fixtures/receipt_example.json)"

MSG
build/bin/halvo-pos-hw --help
