#!/usr/bin/env bash
# Production build of the client into client/dist, installing its npm
# packages from the lock file first when they are missing or out of date.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/client-packages.sh
install_client_packages client
cd client
npm run --silent build
