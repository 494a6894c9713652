#!/usr/bin/env bash
# Production build of the client into client/dist, installing its npm
# packages from the lock file first when they are missing or out of date.
set -euo pipefail
cd "$(dirname "$0")/../client"
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
npm run --silent build
