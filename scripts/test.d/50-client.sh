#!/usr/bin/env bash
# Terminal client: install from the lock file when it changed, import rules, strict type check,
# production build, unit tests, browser tests in Chromium against the self-host
# service, and the bundle budget (each first screen as Chromium loads it).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
cd client

source "$root/scripts/lib/client-packages.sh"
install_client_packages "$root/client"

npm run lint
npm run typecheck
# The main build (build/) already builds the client for the terminal; it is
# rebuilt here only when a file changed since.
if [[ ${HALVO_TREE_BUILT:-} == 1 ]]; then
  :
elif grep -qs '^HALVO_BUILD_CLIENT:BOOL=ON' "$root/build/CMakeCache.txt"; then
  cmake --build "$root/build" --target halvo_client_assets
else
  npm run build
fi
npm test

# The browser tests run against the real service; build it if an earlier suite did not.
if [[ -z "${HALVO_SERVER_BIN:-}" && -f "$root/server/CMakeLists.txt" && ! -x "$root/build/bin/halvo-pos-server" ]]; then
  "$root/scripts/build.sh"
fi
npx playwright test

node "$root/bench/client/bundle-budget.mjs"
