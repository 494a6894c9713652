#!/usr/bin/env bash
# Terminal client: install from the lock file when it changed, import rules, strict type check,
# production build, unit tests, browser tests in Chromium against the self-host
# service, and the bundle budget (each first screen as Chromium loads it).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
cd client

lock_hash=$(sha256sum package-lock.json | cut -d' ' -f1)
if [[ ! -d node_modules || "$(cat node_modules/.halvo-lock-hash 2>/dev/null)" != "$lock_hash" ]]; then
  npm ci --engine-strict --no-audit --no-fund
  echo "$lock_hash" > node_modules/.halvo-lock-hash
fi

npm run lint
npm run typecheck
npm run build
npm test

# The browser tests run against the real service; build it if an earlier suite did not.
if [[ -z "${HALVO_SERVER_BIN:-}" && -f "$root/server/CMakeLists.txt" && ! -x "$root/build/bin/halvo-pos-server" ]]; then
  "$root/scripts/build.sh"
fi
npx playwright test

node "$root/bench/client/bundle-budget.mjs"
