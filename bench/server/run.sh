#!/usr/bin/env bash
# Service benchmark: wrk against 127.0.0.1 with a valid token, GET and PUT of
# /pos/menu-items, and the PUT rate as a ratio of a raw SQLite commit loop on
# the same database with the same settings, measured in the same run.
#
#   bench/server/run.sh [BUILD_DIR] [SECONDS]      (default build, 10)
#   SYNC=normal bench/server/run.sh                (SQLite synchronous=NORMAL)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
secs=${2:-10}
sync=${SYNC:-full}
server=$build/bin/halvo-pos-server
loop=$build/bin/server_sqlite_commit_loop
for tool in "$server" "$loop"; do
  [[ -x $tool ]] || { echo "missing $tool: build first (cmake --build $build)"; exit 1; }
done
command -v wrk >/dev/null || { echo "wrk is not installed"; exit 1; }

dir=$(mktemp -d /tmp/halvo-bench-XXXXXX)
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

"$server" --listen 127.0.0.1:0 --data-dir "$dir" --seed demo --demo-password bench-password \
  --hash-cost minimal --sqlite-sync "$sync" --quiet --client-dir "$dir/none" >"$dir/log" 2>&1 &
pid=$!
for _ in $(seq 100); do grep -q 'listening on' "$dir/log" && break; sleep 0.05; done
url=$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$dir/log" | head -1)
token=$(curl -s -X POST -H 'Content-Type: application/json' \
  -d '{"email":"owner@demo.halvo.test","password":"bench-password"}' "$url/auth/login" |
  sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
[[ -n $token ]] || { echo "sign-in failed"; cat "$dir/log"; exit 1; }

cat >"$dir/put.lua" <<LUA
-- Every request sets a price no other request sets: SQLite skips writing a
-- row whose content does not change, which would flatter the service.
local counter = 0
function setup(thread)
  counter = counter + 1
  thread:set("tid", counter)
end
local n = 0
wrk.method = "PUT"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer $token"
request = function()
  n = n + 1
  local cents = n * 16 + tid
  return wrk.format(nil, "/pos/menu-items/" .. (1 + n % 40), nil,
    string.format('{"price":%d.%02d,"available":true}', 1 + math.floor(cents / 100), cents % 100))
end
LUA

summary() {  # label, wrk output
  local rps p50 p99
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$2")
  p50=$(awk '$1 == "50%" {print $2}' <<<"$2")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$2")
  printf '%-22s %10s req/s   p50 %8s   p99 %8s\n' "$1" "$rps" "$p50" "$p99"
  echo "$rps"
}

# The disk's commit latency drifts on a shared machine: measure the raw loop
# right before and right after the PUT run and compare with their mean.
get_out=$(wrk -t2 -c32 -d"${secs}s" --timeout 5s --latency -H "Authorization: Bearer $token" "$url/pos/menu-items")
kill -STOP "$pid"
raw_before=$("$loop" "$dir/halvo.db" "$secs" "$sync")
kill -CONT "$pid"
put_out=$(wrk -t2 -c32 -d"${secs}s" --timeout 5s --latency -s "$dir/put.lua" "$url")
for out in "$get_out" "$put_out"; do
  if grep -qE 'Non-2xx|Socket errors|error' <<<"$out"; then
    echo "wrk saw failed requests:"; echo "$out"; exit 1
  fi
done
kill "$pid" && wait "$pid" 2>/dev/null || true
pid=
raw_after=$("$loop" "$dir/halvo.db" "$secs" "$sync")
raw=$(( (raw_before + raw_after) / 2 ))

echo "halvo-pos-server, SQLite synchronous=$sync, wrk -t2 -c32 ${secs}s"
get_line=$(summary "GET /pos/menu-items" "$get_out")
put_line=$(summary "PUT /pos/menu-items/id" "$put_out")
head -1 <<<"$get_line"
head -1 <<<"$put_line"
put_rps=$(tail -1 <<<"$put_line")
printf '%-22s %10s commits/s   (before %s, after %s)\n' "raw SQLite loop" "$raw" "$raw_before" "$raw_after"
awk -v p="$put_rps" -v r="$raw" 'BEGIN { printf "PUT / raw ratio        %10.2f   (target >= 0.60)\n", p / r }'
