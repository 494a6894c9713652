#!/usr/bin/env bash
# Printing through CUPS for real: a private cupsd (socket in a temp dir, no TCP
# port, no browsing) with two raw queues, one of them the default, for
# list_printers; the queue tests add raw queues of their own whose device is a
# loopback listener, and remove them again.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target native_tests

work=$(mktemp -d /tmp/halvo-cups-XXXXXX)
chmod 755 "$work"
mkdir -p "$work"/{conf,spool/tmp,cache,state,log}
cupsd_pid=
cleanup() {
  if [[ -n $cupsd_pid ]]; then
    kill "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/conf/cupsd.conf" <<CONF
Listen $work/cups.sock
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
LogLevel warn
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >"$work/conf/cups-files.conf" <<CONF
ServerRoot $work/conf
RequestRoot $work/spool
TempDir $work/spool/tmp
CacheDir $work/cache
StateDir $work/state
AccessLog $work/log/access_log
ErrorLog $work/log/error_log
PageLog $work/log/page_log
FileDevice Yes
SystemGroup root
CONF

/usr/sbin/cupsd -f -c "$work/conf/cupsd.conf" -s "$work/conf/cups-files.conf" &
cupsd_pid=$!
export CUPS_SERVER=$work/cups.sock
for _ in $(seq 100); do
  lpstat -r >/dev/null 2>&1 && break
  sleep 0.1
done
lpstat -r

# Raw queues print nowhere: their device is /dev/null.
/usr/sbin/lpadmin -p kitchen_usb -E -v file:///dev/null -m raw 2>/dev/null
/usr/sbin/lpadmin -p receipt_net -E -v file:///dev/null -m raw 2>/dev/null
/usr/sbin/lpadmin -d receipt_net

HALVO_TEST_CUPS=1 build/bin/native_tests --gtest_filter='PrinterListing.RealCups:CupsQueue.*' --gtest_brief=1
