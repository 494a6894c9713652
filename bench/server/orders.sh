#!/usr/bin/env bash
# Orders benchmark, two parts, each with its baseline measured in the same run:
#
# 1. POST /pos/orders with 5 lines (each request its own Idempotency-Key),
#    wrk -t2 -c32, beside the raw SQLite commit loop on the same database and
#    settings (target: orders/raw >= 0.5).
# 2. The orders screen's search (GET /pos/orders?page&page_size=25&search/status)
#    on one connection, with 100,000 orders in the database beside the same
#    searches over 1,000 (target: p95 <= 50 ms with 100,000).
#
#   bench/server/orders.sh [BUILD_DIR] [SECONDS] [LARGE] [SMALL]   (build 10 100000 1000)
#   SYNC=normal bench/server/orders.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
secs=${2:-10}
large=${3:-100000}
small=${4:-1000}
sync=${SYNC:-full}
server=$build/bin/halvo-pos-server
loop=$build/bin/server_sqlite_commit_loop
fill=$build/bin/server_orders_fill
for tool in "$server" "$loop" "$fill"; do
  [[ -x $tool ]] || { echo "missing $tool: build first (cmake --build $build)"; exit 1; }
done
command -v wrk >/dev/null || { echo "wrk is not installed"; exit 1; }

root=$(mktemp -d /tmp/halvo-orders-bench-XXXXXX)
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT

start() {  # data dir
  "$server" --listen 127.0.0.1:0 --data-dir "$1" --seed demo --demo-password bench-password \
    --hash-cost minimal --sqlite-sync "$sync" --quiet --client-dir "$1/none" >"$1/log" 2>&1 &
  pid=$!
  for _ in $(seq 200); do grep -q 'listening on' "$1/log" && break; sleep 0.05; done
  url=$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$1/log" | head -1)
  token=$(curl -s -X POST -H 'Content-Type: application/json' \
    -d '{"email":"owner@demo.halvo.test","password":"bench-password"}' "$url/auth/login" |
    sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
  [[ -n $token ]] || { echo "sign-in failed"; cat "$1/log"; exit 1; }
}
stop() {
  kill "$pid" && wait "$pid" 2>/dev/null || true
  pid=
}
check() {  # wrk output
  if grep -qE 'Non-2xx|Socket errors' <<<"$1"; then echo "wrk saw failed requests:"; echo "$1"; exit 1; fi
}

# --- 1. createOrder -----------------------------------------------------------
dir=$root/create
mkdir -p "$dir"
start "$dir"
cat >"$dir/create.lua" <<LUA
local counter = 0
function setup(thread)
  counter = counter + 1
  thread:set("tid", counter)
end
local n = 0
local body = '{"location_id":1,"type":"takeaway","notes":"","items":[' ..
  '{"menu_item_id":1,"name":"Espresso","quantity":2,"unit_price":2.5,"notes":""},' ..
  '{"menu_item_id":2,"name":"Americano","quantity":1,"unit_price":3,"notes":""},' ..
  '{"menu_item_id":3,"name":"Cappuccino","quantity":1,"unit_price":3.8,"notes":""},' ..
  '{"menu_item_id":4,"name":"Flat White","quantity":3,"unit_price":3.9,"notes":"toasted"},' ..
  '{"menu_item_id":5,"name":"Latte","quantity":1,"unit_price":4,"notes":""}]}'
request = function()
  n = n + 1
  return wrk.format("POST", "/pos/orders", {
    ["Content-Type"] = "application/json",
    ["Authorization"] = "Bearer $token",
    ["Idempotency-Key"] = "bench-" .. tid .. "-" .. n,
  }, body)
end
LUA
kill -STOP "$pid"
# The loop rewrites menu prices, and orders are priced from the menu's price
# history: it runs on a copy, so the orders below meet the menu they send.
cp "$dir/halvo.db" "$dir/raw.db"
[[ -f $dir/halvo.db-wal ]] && cp "$dir/halvo.db-wal" "$dir/raw.db-wal"
raw_before=$("$loop" "$dir/raw.db" "$secs" "$sync")
kill -CONT "$pid"
create_out=$(wrk -t2 -c32 -d"${secs}s" --timeout 5s --latency -s "$dir/create.lua" "$url")
check "$create_out"
stop
raw_after=$("$loop" "$dir/raw.db" "$secs" "$sync")
raw=$(( (raw_before + raw_after) / 2 ))
create_rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$create_out")
create_p99=$(awk '$1 == "99%" {print $2}' <<<"$create_out")

# --- 2. search ----------------------------------------------------------------
cat >"$root/search.lua" <<'LUA'
local queries = {
  "search=alice", "search=smith", "search=latte", "search=muffin", "search=%234821", "search=zzz",
  "search=priya%20patel", "status=paid&search=rosa", "status=voided", "status=held", "", "page=40",
  "search=a", "status=pending&search=croissant",
}
local i = 0
request = function()
  i = i + 1
  local q = queries[(i % #queries) + 1]
  return wrk.format("GET", "/pos/orders?page_size=25&" .. q)
end
done = function(summary, latency, requests)
  io.write(string.format("P95 %.2f\nP50 %.2f\nP99 %.2f\n", latency:percentile(95) / 1000,
    latency:percentile(50) / 1000, latency:percentile(99) / 1000))
end
LUA
search() {  # order count -> "p50 p95 p99 rps"
  local d=$root/search-$1
  mkdir -p "$d"
  start "$d"
  stop
  "$fill" "$d/halvo.db" "$1" >/dev/null
  start "$d"
  local out
  out=$(wrk -t1 -c1 -d"${secs}s" --timeout 5s -H "Authorization: Bearer $token" -s "$root/search.lua" "$url")
  check "$out"
  stop
  echo "$(awk '$1 == "P50" {print $2}' <<<"$out") $(awk '$1 == "P95" {print $2}' <<<"$out") \
$(awk '$1 == "P99" {print $2}' <<<"$out") $(awk '/^Requests\/sec:/ {print $2}' <<<"$out")"
}
read -r s50 s95 s99 srps <<<"$(search "$small")"
read -r l50 l95 l99 lrps <<<"$(search "$large")"

echo "halvo-pos-server orders, SQLite synchronous=$sync, ${secs}s per run"
printf '%-30s %9s req/s   p99 %s\n' "POST /pos/orders (5 lines)" "$create_rps" "$create_p99"
printf '%-30s %9s commits/s   (before %s, after %s)\n' "raw SQLite loop" "$raw" "$raw_before" "$raw_after"
awk -v p="$create_rps" -v r="$raw" 'BEGIN { printf "%-30s %9.2f   (target >= 0.50)\n", "createOrder / raw", p / r }'
printf '%-30s p50 %6s ms   p95 %6s ms   p99 %6s ms   %s req/s\n' "search, $small orders" "$s50" "$s95" "$s99" "$srps"
printf '%-30s p50 %6s ms   p95 %6s ms   p99 %6s ms   %s req/s\n' "search, $large orders" "$l50" "$l95" "$l99" "$lrps"
awk -v l="$l95" -v s="$s95" 'BEGIN { printf "%-30s %9.2f   (p95 target <= 50 ms with the large set)\n", "p95 large / small", l / s }'
