#!/usr/bin/env bash
# Sets up and starts the terminal: the self-host service with a demo shop on
# its SQLite default, and the terminal window pointed at it. Without a display
# the service runs alone and the terminal is reached from a browser.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
scripts/build.sh

port=${HALVO_PORT:-8080}
address="http://127.0.0.1:$port"
data=${HALVO_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/halvo-pos-service}
mkdir -p "$data"

build/bin/halvo-pos-server --listen "127.0.0.1:$port" --data-dir "$data" --seed demo --client-dir client/dist &
service=$!
trap 'kill $service 2>/dev/null || true; wait $service 2>/dev/null || true' EXIT INT TERM
for _ in $(seq 100); do
  curl -fsS -o /dev/null "$address/runtime-config" 2>/dev/null && break
  kill -0 $service 2>/dev/null || { echo "the service did not start" >&2; exit 1; }
  sleep 0.1
done

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  cat <<MSG

No display here, so the terminal window cannot open.
Open the terminal in a browser instead:  $address/
On first start choose "Self-hosted server" and enter $address
Stop with Ctrl+C.
MSG
  wait $service
  exit
fi

cat <<MSG

Opening the terminal window. On first start choose "Self-hosted server" and
enter $address (also reachable from a browser at $address/).
Close the window to stop.
MSG
# WebKit's process sandbox refuses to start as root.
[[ $(id -u) -ne 0 ]] || export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
build/bin/halvo-pos
