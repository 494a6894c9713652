#!/usr/bin/env bash
# The Debian packages: built, installed into a bare root, checked, and lintian-clean.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh
node --test native/tests/package/packages.test.mjs
