#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite in scripts/test.d
# in order. All suites run even when one fails; the exit status says whether
# any failed.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh || exit 1

failed=()
for suite in scripts/test.d/*.sh; do
  name=$(basename "$suite" .sh)
  echo "=== $name"
  start=$SECONDS
  if bash "$suite"; then
    echo "=== $name: ok ($((SECONDS - start)) s)"
  else
    echo "=== $name: FAILED ($((SECONDS - start)) s)"
    failed+=("$name")
  fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "failed suites: ${failed[*]}"
  exit 1
fi
echo "all suites passed"
