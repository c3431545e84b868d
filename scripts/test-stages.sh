#!/usr/bin/env bash
# The stages of `make test`, side by side: each `make test-NAME` writes its own log under
# build/logs. The stages of the first list start at once, beside the release build; those of the
# second start when the release build is done and use it. A line is printed as each stage ends;
# the run closes with the log of every failed stage and one line per stage, and fails if any
# stage failed.
#
#   scripts/test-stages.sh "STAGES ALONE" "STAGES ON THE RELEASE BUILD"
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
read -r -a alone <<<"${1:-}"
read -r -a onRelease <<<"${2:-}"
logs=build/logs
rm -rf "$logs"
mkdir -p "$logs"

# The builds run side by side: each gets half of the processors (at least two), so that all of
# them together keep every processor busy without holding many compilers in memory at once.
cores=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$((cores / 2 > 2 ? cores / 2 : 2))

start=$(date +%s)
declare -A pids
declare -A status

Elapsed() {
  local seconds=$(($(date +%s) - $1))
  printf '%dm%02ds' $((seconds / 60)) $((seconds % 60))
}

# The processor time (user + system) that `times` wrote to FILE: its second line, that of the
# finished children ("1m2.500s 0m3.250s").
ProcessorTime() {
  awk 'function sec(t, m) { split(t, m, "m"); return m[1] * 60 + m[2] }
    NR == 2 { t = sec($1) + sec($2); printf "%dm%02ds", t / 60, t % 60 }' "$1"
}

# Starts `make test-NAME` (or `make build` for the stage "build") in the background.
Start() {
  local stage=$1 target=test-$1
  [ "$stage" = build ] && target=build
  (
    began=$(date +%s)
    make --no-print-directory "$target" >"$logs/$stage.log" 2>&1
    code=$?
    if [ "$code" -eq 0 ]; then result=passed; else result="FAILED (status $code)"; fi
    times >"$logs/$stage.times"  # in this shell: a subshell's `times` would not see the stage
    echo "stage $stage: $result after $(Elapsed "$began"), processor time $(ProcessorTime "$logs/$stage.times")"
    exit "$code"
  ) &
  pids[$stage]=$!
}

# Waits for one stage and keeps its status.
Finish() {
  wait "${pids[$1]}"
  status[$1]=$?
}

# On Ctrl-C or TERM, every stage's processes go too (background jobs ignore Ctrl-C).
KillTree() {
  local child
  for child in $(pgrep -P "$1"); do KillTree "$child"; done
  kill "$1" 2>/dev/null
}
Stop() {
  trap - INT TERM
  for pid in "${pids[@]}"; do KillTree "$pid"; done
  exit 130
}
trap Stop INT TERM

echo "make test: stages ${alone[*]} build ${onRelease[*]}; logs in $logs/"
for stage in "${alone[@]}" build; do Start "$stage"; done
Finish build
if [ "${status[build]}" -eq 0 ]; then
  export MORVEL_RELEASE_BUILT=1
  for stage in "${onRelease[@]}"; do Start "$stage"; done
else
  for stage in "${onRelease[@]}"; do
    status[$stage]=1
    echo "Not run: the release build failed" >"$logs/$stage.log"
  done
fi
for stage in "${alone[@]}"; do Finish "$stage"; done
if [ "${status[build]}" -eq 0 ]; then
  for stage in "${onRelease[@]}"; do Finish "$stage"; done
fi

# The closing lines: each failed stage's log (its end, where the failure is reported), then
# one line per stage with the last summary line of its log.
failed=()
for stage in build "${alone[@]}" "${onRelease[@]}"; do
  [ "${status[$stage]}" -eq 0 ] && continue
  failed+=("$stage")
  echo
  echo "======== $logs/$stage.log (last 200 lines) ========"
  tail -n 200 "$logs/$stage.log"
done
echo
echo "======== make test: the stages ========"
for stage in build "${alone[@]}" "${onRelease[@]}"; do
  summary=$(grep -E 'tests passed|tests failed|[0-9]+ (passed|failed)|no findings|no 32-bit' \
    "$logs/$stage.log" | tail -n 1)
  if [ "${status[$stage]}" -eq 0 ]; then result=passed; else result=FAILED; fi
  printf '%-10s %-7s %s\n' "$stage" "$result" "$summary"
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "make test: FAILED in ${failed[*]} after $(Elapsed "$start") (logs in $logs/)"
  exit 1
fi
echo "make test: all stages passed after $(Elapsed "$start")"
