#!/usr/bin/env bash
# Runs a command under a private Xvfb screen with a window manager, then
# stops both. Usage: scripts/with-display.sh COMMAND [ARGS...]
set -euo pipefail
display=""
for n in $(seq 90 130); do
  if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then display=":$n"; break; fi
done
[[ -n $display ]] || { echo "no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 "${HALVO_SCREEN:-1920x1080x24}" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $wm $xvfb 2>/dev/null || true; wait 2>/dev/null || true' EXIT
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done
DISPLAY=$display matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
wm=$!
sleep 0.5
export DISPLAY=$display
# WebKit's process sandbox cannot start as root; the accessibility bus is not needed.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 NO_AT_BRIDGE=1
"$@"
