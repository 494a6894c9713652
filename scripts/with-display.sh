#!/usr/bin/env bash
# Runs a command under a private Xvfb screen with a window manager, then
# stops both. Usage: scripts/with-display.sh COMMAND [ARGS...]
set -euo pipefail
# Xvfb picks a free display itself and writes its number to the file, so that
# suites starting side by side never race for the same one.
numfile=$(mktemp)
Xvfb -displayfd 5 -screen 0 "${HALVO_SCREEN:-1920x1080x24}" -nolisten tcp 5>"$numfile" >/dev/null 2>&1 &
xvfb=$!
wm=""
trap 'kill $wm $xvfb 2>/dev/null || true; wait 2>/dev/null || true; rm -f "$numfile"' EXIT
for _ in $(seq 300); do
  [[ $(wc -l <"$numfile") -ge 1 ]] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
display=":$(head -1 "$numfile" | tr -d '[:space:]')"
[[ $display != ":" ]] || { echo "Xvfb gave no display number" >&2; exit 1; }
DISPLAY=$display matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
wm=$!
sleep 0.5
export DISPLAY=$display
# WebKit's process sandbox cannot start as root; the accessibility bus is not needed.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 NO_AT_BRIDGE=1
"$@"
