#!/usr/bin/env bash
# What the window does under a memory limit, as a school PC with a browser open or a desktop
# session with a limit of its own gives it: in a control group of LIMIT_MB (1024), a line typed
# into the area, then "Min výška" on a pupil whose first name has as many MiB as each NAME size,
# or a paste of as many MiB as each PASTE size, then "Pridaj". Each must be shown or refused
# with a clear message, the program never ended by the system, and the line typed before saved
# by the "Pridaj". Needs root and a writable memory controller (cgroup v2 or v1); prints one
# line a case and exits non-zero where one went wrong.
#   bash scripts/memory-limit-check.sh [BUILD [LIMIT_MB]]   (BUILD: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
limit_mb=${2:-1024}
window=$(realpath "$build/bench/window_bench")
# Or CASES="name 300,paste 200".
cases=("name 192" "name 256" "name 400" "paste 100" "paste 300")
[ -z "${CASES:-}" ] || IFS=, read -ra cases <<<"$CASES"

# The folder of a new group below this process's own, in the hierarchy that holds the memory
# controller, with its limit set.
group=
if [ -f /sys/fs/cgroup/cgroup.controllers ] || [ -f /sys/fs/cgroup/unified/cgroup.controllers ]; then
  root=/sys/fs/cgroup
  [ -f $root/cgroup.controllers ] || root=/sys/fs/cgroup/unified
  own=$(sed -n 's/^0:://p' /proc/self/cgroup)
  if grep -qw memory "$root$own/cgroup.controllers" 2>/dev/null; then
    group=$root$own/ziaci-memory-check-$$
    mkdir "$group"
    echo $((limit_mb << 20)) >"$group/memory.max"
    echo 0 >"$group/memory.swap.max" 2>/dev/null || true
  fi
fi
if [ -z "$group" ] && [ -d /sys/fs/cgroup/memory ]; then
  own=$(sed -n 's/^[0-9]*:memory://p' /proc/self/cgroup)
  group=/sys/fs/cgroup/memory$own/ziaci-memory-check-$$
  mkdir "$group"
  echo $((limit_mb << 20)) >"$group/memory.limit_in_bytes"
  if [ -f "$group/memory.memsw.limit_in_bytes" ]; then
    echo $((limit_mb << 20)) >"$group/memory.memsw.limit_in_bytes"
  fi
fi
if [ -z "$group" ]; then
  echo "no memory controller to make a group in" >&2
  exit 2
fi
trap 'rmdir "$group" 2>/dev/null || true' EXIT

failures=0
for case in "${cases[@]}"; do
  read -r what mebibytes <<<"$case"
  set +e
  out=$(sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' sh "$group" \
    env QT_QPA_PLATFORM=offscreen "$window" --under-limit-once "$what" "$mebibytes" 2>/dev/null)
  status=$?
  set -e
  outcome=$(echo "$out" | head -1)
  if [ $status -ne 0 ] || [ "$(echo "$out" | tail -1)" != saved ]; then
    failures=$((failures + 1))
    [ $status -gt 128 ] && outcome="ended by signal $((status - 128))"
    echo "WRONG $what $mebibytes MiB under $limit_mb MB: $outcome (exit $status)"
  else
    echo "ok    $what $mebibytes MiB under $limit_mb MB: $outcome; the typed line saved"
  fi
done
echo "$failures of ${#cases[@]} wrong"
[ $failures -eq 0 ]
