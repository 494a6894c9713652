#!/usr/bin/env bash
# Builds what running needs (the service, the client, the terminal program and
# the virtual receipt printer), starts the self-host service with a demo shop
# and a virtual printer on 127.0.0.1:9100 that draws every receipt as a PNG in
# build/receipts/ (HALVO_RECEIPTS_DIR), a mail sink on 127.0.0.1:2525 that keeps
# every e-mailed receipt as a file in build/mail/ (HALVO_MAIL_DIR), and opens the terminal window already
# pointed at the service. Without a display the service runs alone and the
# terminal is reached from a browser. Build output goes to build/run-build.log;
# only progress is shown.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

port=${HALVO_PORT:-8080}
address="http://127.0.0.1:$port"
data=${HALVO_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/halvo-pos-service}
printer_port=${HALVO_PRINTER_PORT:-9100}
receipts=${HALVO_RECEIPTS_DIR:-$PWD/build/receipts}
mail_port=${HALVO_MAIL_PORT:-2525}
mail=${HALVO_MAIL_DIR:-$PWD/build/mail}
display=1
[[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]] || display=0

mkdir -p build
log=build/run-build.log
: >"$log"
tty=0
[[ -t 1 ]] && tty=1

# step LABEL COMMAND...: runs the command into the log, showing make's percentage
# on one line; on failure prints the end of the log.
step() {
  local label=$1 since=$SECONDS
  shift
  printf '  %s' "$label"
  echo "=== $label" >>"$log"
  if "$@" 2>&1 | tee -a "$log" | while IFS= read -r line; do
    if [[ $tty -eq 1 && $line =~ ^\[\ *([0-9]+)%\] ]]; then printf '\r  %s  %s%%' "$label" "${BASH_REMATCH[1]}"; fi
  done; then
    [[ $tty -eq 1 ]] && printf '\r\033[K  %s' "$label"
    printf ' ... done (%d s)\n' $((SECONDS - since))
  else
    [[ $tty -eq 1 ]] && printf '\r\033[K  %s' "$label"
    printf ' ... FAILED\n\n'
    tail -n 30 "$log" >&2
    printf '\nThe whole output is in %s\n' "$log" >&2
    exit 1
  fi
}

echo "Halvo POS: preparing (the first run takes a few minutes; later runs seconds)"
# Not through step: apt's progress and a sudo password prompt belong on the terminal.
scripts/bootstrap.sh
step "Configuring" cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
jobs=$(nproc)
step "Building the service" cmake --build build -j"$jobs" --target halvo-pos-server halvo-pos-virtual-printer
if [[ $display -eq 1 ]]; then
  step "Building the client and the terminal" cmake --build build -j"$jobs" --target halvo-pos
else
  step "Building the client" scripts/build-client.sh
fi

# The mail sink: a local SMTP relay that keeps each message as a file instead of sending it.
# Started first, so the service's first receipt e-mail finds it; Debian's python3, which has aiosmtpd.
mail_log=build/mail-sink.log
/usr/bin/python3 scripts/mail-sink.py "127.0.0.1:$mail_port" "$mail" >"$mail_log" 2>&1 &
sink=$!
mail_note="Mail        127.0.0.1:$mail_port keeps e-mailed receipts in $mail/"
smtp=(--smtp-url "smtp://127.0.0.1:$mail_port" --smtp-tls none)
for _ in $(seq 50); do
  grep -q 'listening on' "$mail_log" && break
  if ! kill -0 $sink 2>/dev/null; then
    sink=
    smtp=()
    mail_note="Mail        not started: $(tail -n 1 "$mail_log") (HALVO_MAIL_PORT picks another port)"
    break
  fi
  sleep 0.1
done

mkdir -p "$data"
service_log=build/service.log
printf '  Starting the service on %s' "$address"
build/bin/halvo-pos-server --listen "127.0.0.1:$port" --data-dir "$data" --seed demo --demo-printer "127.0.0.1:$printer_port" "${smtp[@]}" --client-dir client/dist >"$service_log" 2>&1 &
service=$!
printer=
stop_all() {
  kill $service $printer $sink 2>/dev/null || true
  wait $service $printer $sink 2>/dev/null || true
}
trap stop_all EXIT
trap 'exit 130' INT TERM
ready=""
for _ in $(seq 300); do
  ready=$(grep -m1 'listening on' "$service_log" || true)
  [[ -n $ready ]] && break
  if ! kill -0 $service 2>/dev/null; then
    printf ' ... FAILED\n\n' >&2
    tail -n 20 "$service_log" >&2
    [[ -n ${HALVO_PORT:-} ]] || echo "(Is port $port taken? HALVO_PORT=8090 make run picks another.)" >&2
    exit 1
  fi
  sleep 0.1
done
[[ -n $ready ]] || { printf ' ... no answer after 30 s; see %s\n' "$service_log" >&2; exit 1; }
printf ' ... ready\n'

# The virtual receipt printer: a network printer that draws instead of printing.
mkdir -p "$receipts"
printer_log=build/virtual-printer.log
build/bin/halvo-pos-virtual-printer --listen "127.0.0.1:$printer_port" --out "$receipts" >"$printer_log" 2>&1 &
printer=$!
printer_note="Printer     network 127.0.0.1:$printer_port draws receipts into $receipts/"
for _ in $(seq 50); do
  grep -q 'listening on' "$printer_log" && break
  if ! kill -0 $printer 2>/dev/null; then
    printer=
    printer_note="Printer     not started: $(tail -n 1 "$printer_log") (HALVO_PRINTER_PORT picks another port)"
    break
  fi
  sleep 0.1
done

# "... | demo owner EMAIL password PASSWORD | staff PINs ..."
email=$(sed -n 's/.*demo owner \([^ ]*\) password.*/\1/p' <<<"$ready")
password=$(sed -n 's/.*password \([^ ]*\).*/\1/p' <<<"$ready")
pins=$(sed -n 's/.*staff PINs \(.*\)$/\1/p' <<<"$ready")

credentials() {
  cat <<MSG
  Service     $address/  (log: $service_log, data: $data)
  Sign in     $email  password $password
  Staff PINs  $pins
  $printer_note
              (Settings: printer transport Network, host 127.0.0.1, port $printer_port)
  $mail_note
MSG
}

if [[ $display -eq 0 ]]; then
  cat <<MSG

Ready in $((SECONDS - started)) s. No display here, so the service runs alone:
open $address/ in a browser (it suggests this server; press Continue).
Stop with Ctrl+C.
MSG
  credentials
  wait $service
  exit
fi

cat <<MSG

Ready in $((SECONDS - started)) s. Opening the terminal window (it suggests this
server on first start; press Continue). Close the window to stop.
MSG
credentials
# WebKit's process sandbox refuses to start as root.
[[ $(id -u) -ne 0 ]] || export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
status=0
HALVO_SERVICE_URL=$address build/bin/halvo-pos 2>build/terminal.log || status=$?
if [[ $status -ne 0 ]]; then
  echo "The terminal stopped with status $status:" >&2
  tail -n 20 build/terminal.log >&2
  exit $status
fi
