#!/usr/bin/env bash
# Runs end-to-end suites side by side. Each suite is one e2e/run.sh invocation (a display, session
# bus and runtime directory of its own) inside a network namespace of its own, so that two suites
# never meet on a loopback port: each picks its ports from a loopback nobody else has. Where no
# namespace can be made, the suites run one after another instead.
#
# A suite is "FILE [FILE...] | what it covers"; its files run in one invocation, in that order.
# Each suite's output is printed whole once it ends, a failing one's as well; the status fails
# when any suite fails. A suite has VELMORA_E2E_SUITE_LIMIT seconds (default 1200) before it is
# ended as failed, and whatever it leaves running is ended with it.
#   e2e/run-suites.sh SUITE...        VELMORA_E2E_JOBS: how many suites at once (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
(($#)) || { echo "usage: $0 'FILE... | WHAT'..." >&2; exit 2; }

# A private loopback needs a network namespace: root makes one at once, anyone else through a
# user namespace that maps only themselves (so files and sockets keep their owner).
isolation=()
for candidate in "unshare --net" "unshare --user --map-current-user --net"; do
  read -r -a command <<<"$candidate"
  if "${command[@]}" ip link set lo up 2>/dev/null; then
    isolation=("${command[@]}")
    break
  fi
done

# Most of a suite's time is spent waiting on the application and its web process, so three share
# two cores well; more at once would stretch the suites' own time limits on a small machine.
jobs=${VELMORA_E2E_JOBS:-3}
limit=${VELMORA_E2E_SUITE_LIMIT:-1200}
if ((${#isolation[@]} == 0)); then
  echo "e2e: no network namespace to be had here; the suites run one after another" >&2
  jobs=1
fi

logs=$(mktemp -d)
declare -A suite_of=()
cleanup() {
  # Each suite runs in a process group of its own (set -m below); one still running is ended whole.
  for pid in "${!suite_of[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  rm -rf "$logs"
}
trap cleanup EXIT
set -m

trim() {
  local text=$1
  text="${text#"${text%%[![:space:]]*}"}"
  printf '%s' "${text%"${text##*[![:space:]]}"}"
}

# One suite, bounded: its status, or 124 when it did not end within the limit.
run_suite() {
  if ((${#isolation[@]})); then
    "${isolation[@]}" sh -c 'ip link set lo up && exec "$@"' sh e2e/run.sh "$@" &
  else
    e2e/run.sh "$@" &
  fi
  local suite=$! watchdog finished
  sleep "$limit" &
  watchdog=$!
  wait -n -p finished "$suite" "$watchdog" || true
  if [ "$finished" = "$watchdog" ]; then
    echo "e2e: the suite did not end within ${limit} s and was stopped"
    return 124
  fi
  kill "$watchdog"
  wait "$suite"
}

failed=()
summary=()
whats=()
declare -A started_at=()

# Waits for any running suite, ends what it left behind, and prints it.
finish_one() {
  local pid status=0
  wait -n -p pid || status=$?
  [ -n "${pid:-}" ] || return 0
  kill -- "-$pid" 2>/dev/null || true
  local index=${suite_of[$pid]}
  unset "suite_of[$pid]"
  local what=${whats[$index]} seconds=$((SECONDS - started_at[$index]))
  if ((status == 0)); then
    echo "== end-to-end: $what: passed in ${seconds} s"
    summary+=("passed  ${seconds} s  $what")
  else
    echo "== end-to-end: $what: FAILED (status $status) after ${seconds} s"
    summary+=("FAILED  ${seconds} s  $what")
    failed+=("$what")
  fi
  cat "$logs/$index.log"
}

for suite in "$@"; do
  index=${#whats[@]}
  read -r -a files <<<"${suite%%|*}"
  whats+=("$(trim "${suite#*|}") (${files[*]})")
  while ((${#suite_of[@]} >= jobs)); do finish_one; done
  started_at[$index]=$SECONDS
  run_suite "${files[@]}" </dev/null >"$logs/$index.log" 2>&1 &
  suite_of[$!]=$index
done
while ((${#suite_of[@]})); do finish_one; done

echo "== end-to-end: ${#summary[@]} suites, $jobs at a time, in ${SECONDS} s"
printf '  %s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "e2e: ${#failed[@]} of $# suites failed" >&2
  exit 1
fi
