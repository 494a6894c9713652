#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite in scripts/test.d.
# All suites run even when one fails; the exit status says whether any failed.
#
# The main tree (build/) is built once up front, since most suites need it.
# Then the suites run in two lanes side by side: one for the suites that keep
# both cores busy building their own trees, one for the suites that mostly
# wait on a window, a browser or a service. They share no port (all are picked
# at random), no display (only the host suite has one) and no cupsd (each
# starts its own). A suite's output is shown whole when it ends, and each
# suite's time is listed at the end. TEST_LANES=1 runs them one after another.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh || exit 1

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# CPU seconds (user + system) of this shell's finished children so far.
# (Written to a file: a command substitution would ask a subshell, which has no children yet.)
children_cpu() {
  local line file="$logs/.times.$BASHPID"
  times >"$file"
  line=$(tail -1 "$file")
  [[ $line =~ ^([0-9]+)m([0-9.]+)s\ ([0-9]+)m([0-9.]+)s$ ]]
  cpu_now=$(awk -v um="${BASH_REMATCH[1]}" -v us="${BASH_REMATCH[2]}" -v sm="${BASH_REMATCH[3]}" -v ss="${BASH_REMATCH[4]}" \
    'BEGIN { printf "%.1f", um * 60 + us + sm * 60 + ss }')
}

# Runs one suite into its log; its status and wall and CPU seconds go to $logs/NAME.result.
run_suite() {
  local name=$1 command=$2 start=$SECONDS status before after cpu
  children_cpu; before=$cpu_now
  bash -c "$command" >"$logs/$name.log" 2>&1
  status=$?
  children_cpu; after=$cpu_now
  cpu=$(awk -v a="$before" -v b="$after" 'BEGIN { printf "%d", b - a }')
  echo "$status $((SECONDS - start)) $cpu" >"$logs/$name.result"
  {
    echo "=== $name"
    cat "$logs/$name.log"
    if [[ $status -eq 0 ]]; then echo "=== $name: ok ($((SECONDS - start)) s)"; else echo "=== $name: FAILED ($((SECONDS - start)) s)"; fi
  } | flock "$logs/.print" cat
}

# The two lanes, in order within each; a suite not named here goes to the end of the first.
busy=(10-native 15-native-cups 20-native-sanitizers 30-native-fuzz)
waiting=(40-host-e2e 45-host-update 50-client)
declare -A known=()
for s in "${busy[@]}" "${waiting[@]}"; do known[$s]=1; done
for suite in scripts/test.d/*.sh; do
  name=$(basename "$suite" .sh)
  [[ -n ${known[$name]:-} ]] || busy+=("$name")
done
present() { for s in "$@"; do [[ -f scripts/test.d/$s.sh ]] && echo "$s"; done; }
mapfile -t busy < <(present "${busy[@]}")
mapfile -t waiting < <(present "${waiting[@]}")

lane() { for s in "$@"; do run_suite "$s" "scripts/test.d/$s.sh"; done; }

total=$SECONDS
run_suite build scripts/build.sh
if [[ $(cut -d' ' -f1 "$logs/build.result") -ne 0 ]]; then
  # Every suite would fail the same way; say so once.
  echo "the build failed: no suite ran"
  exit 1
fi
export HALVO_TREE_BUILT=1
if [[ ${TEST_LANES:-2} == 1 ]]; then
  lane "${busy[@]}" "${waiting[@]}"
else
  lane "${busy[@]}" &
  first=$!
  lane "${waiting[@]}" &
  second=$!
  wait "$first" "$second"
fi

failed=()
echo
printf '%-24s %-7s %8s %8s\n' step result wall_s cpu_s
for name in build "${busy[@]}" "${waiting[@]}"; do
  read -r status wall cpu <"$logs/$name.result"
  [[ $status -eq 0 ]] || failed+=("$name")
  printf '%-24s %-7s %8d %8d\n' "$name" "$([[ $status -eq 0 ]] && echo ok || echo FAILED)" "$wall" "$cpu"
done
printf '%-24s %-7s %8d\n' total "" $((SECONDS - total))

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "failed suites: ${failed[*]}"
  exit 1
fi
echo "all suites passed"
