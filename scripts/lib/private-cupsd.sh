# Sourced. A private cupsd for tests: socket in a temp dir, no TCP port, no
# browsing, and two raw queues that print nowhere (device /dev/null), one of
# them the default. After start_private_cupsd, CUPS_SERVER points at it;
# stop_private_cupsd ends it and removes its files (callers put it in a trap).
cupsd_work=
cupsd_pid=

start_private_cupsd() {
  cupsd_work=$(mktemp -d /tmp/halvo-cups-XXXXXX)
  chmod 755 "$cupsd_work"
  mkdir -p "$cupsd_work"/{conf,spool/tmp,cache,state,log}
  cat >"$cupsd_work/conf/cupsd.conf" <<CONF
Listen $cupsd_work/cups.sock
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
  cat >"$cupsd_work/conf/cups-files.conf" <<CONF
ServerRoot $cupsd_work/conf
RequestRoot $cupsd_work/spool
TempDir $cupsd_work/spool/tmp
CacheDir $cupsd_work/cache
StateDir $cupsd_work/state
AccessLog $cupsd_work/log/access_log
ErrorLog $cupsd_work/log/error_log
PageLog $cupsd_work/log/page_log
FileDevice Yes
SystemGroup root
CONF

  /usr/sbin/cupsd -f -c "$cupsd_work/conf/cupsd.conf" -s "$cupsd_work/conf/cups-files.conf" &
  cupsd_pid=$!
  export CUPS_SERVER=$cupsd_work/cups.sock
  # lpstat -r exits 0 either way; only its words tell a running scheduler.
  for _ in $(seq 300); do
    [[ $(lpstat -r 2>/dev/null) == "scheduler is running" ]] && break
    kill -0 "$cupsd_pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ $(lpstat -r 2>/dev/null) == "scheduler is running" ]] || { echo "private cupsd did not start" >&2; cat "$cupsd_work/log/error_log" >&2 2>/dev/null; return 1; }

  /usr/sbin/lpadmin -p kitchen_usb -E -v file:///dev/null -m raw 2>/dev/null
  /usr/sbin/lpadmin -p receipt_net -E -v file:///dev/null -m raw 2>/dev/null
  /usr/sbin/lpadmin -d receipt_net
}

stop_private_cupsd() {
  if [[ -n $cupsd_pid ]]; then
    kill "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
  [[ -z $cupsd_work ]] || rm -rf "$cupsd_work"
}
