#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, AddressSanitizer,
# UBSan) in their own build folder and runs each for SECONDS (default 60) in
# FUZZ_JOBS processes (default: all cores) sharing one corpus, with a 10 s
# limit per input and a 2 GiB memory limit. Prints per target the executions, the
# executions per second and the coverage; an input that crashed, hung, ran
# out of memory or leaked is saved under fuzz/regress/<target>/, where the
# ordinary test suite replays it (a hang only when it hangs again on its
# own). Exit status 1 when any target failed.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
# FUZZ_BUILD_DIR (default build-fuzz), FUZZ_JOBS, FUZZ_SKIP_BUILD=1 (reuse
# the build as it is, to run several of these side by side).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
SECONDS_EACH=${1:-60}
shift || true
BUILD=$(realpath -m "${FUZZ_BUILD_DIR:-build-fuzz}")
JOBS=${FUZZ_JOBS:-$(nproc)}

if [ "${FUZZ_SKIP_BUILD:-0}" != 1 ]; then
  bash scripts/install-deps.sh
  if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_FUZZ=ON >/dev/null
  fi
  cmake --build "$BUILD" --target fuzz_all -j "$(nproc)"
fi

TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  for src in fuzz/fuzz_*.cpp; do
    name=$(basename "$src" .cpp)
    name=${name#fuzz_}
    case "$name" in *_main) ;; *) TARGETS+=("$name") ;; esac  # programs, not targets
  done
fi

# Scratch files live in memory when it can: the readers write and fsync them per input.
SCRATCH_BASE=${TMPDIR:-/tmp}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] &&
   [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -gt $((1024 * 1024)) ]; then
  SCRATCH_BASE=/dev/shm  # at least 1 GiB free: every process keeps a few state files there
fi
SCRATCH=$(mktemp -d "$SCRATCH_BASE/zv_fuzz.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT
export ZV_FUZZ_SCRATCH="$SCRATCH"
# Leaks are findings; UBSan already stops at its first report.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}

failed=0
summary=()
for t in "${TARGETS[@]}"; do
  exe="$BUILD/fuzz/fuzz_$t"
  if [ ! -x "$exe" ]; then
    echo "fuzz: no target $t" >&2
    failed=1
    continue
  fi
  work="$BUILD/corpus/$t"
  regress="$ROOT/fuzz/regress/$t"
  dirs=("$work" "$regress")
  [ -d "$BUILD/fuzz/seeds/$t" ] && dirs+=("$BUILD/fuzz/seeds/$t")
  mkdir -p "$work" "$regress"
  logs="$BUILD/logs/$t"
  rm -rf "$logs"
  mkdir -p "$logs"
  before=$(ls -A "$regress" | wc -l)
  echo "== $t: ${SECONDS_EACH} s on $JOBS processes (logs $logs/)"
  # JOBS processes on one corpus folder; each reloads what the others add.
  pids=()
  for j in $(seq 1 "$JOBS"); do
    (cd "$SCRATCH" && exec "$exe" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$regress/" "${dirs[@]}") >"$logs/$j.log" 2>&1 &
    pids+=($!)
  done
  rc=0
  timeouts=0
  for p in "${pids[@]}"; do
    code=0
    wait "$p" || code=$?
    if [ "$code" = 70 ]; then timeouts=$((timeouts + 1)); elif [ "$code" != 0 ]; then rc=1; fi
  done
  # A timeout counts only when its input is slow again on its own: on a
  # loaded machine a process can stall for seconds in the file system (every
  # input is written to a scratch file) with nothing wrong with the input.
  stalls=0
  for f in $(cd "$regress" && ls -A | grep '^timeout-' || true); do
    [ -f "$logs/replayed-$f" ] && continue
    slow=0
    for _ in 1 2 3; do
      (cd "$SCRATCH" && "$exe" -timeout=10 -rss_limit_mb=2048 "$regress/$f") >>"$logs/replay.log" 2>&1 || { slow=1; break; }
    done
    if [ "$slow" = 0 ]; then
      mv "$regress/$f" "$logs/replayed-$f"
      stalls=$((stalls + 1))
      echo "   $f: ran within the limit three times on its own; the machine stalled (kept as $logs/replayed-$f)"
    fi
  done
  [ "$timeouts" -gt "$stalls" ] && rc=1
  execs=$(cat "$logs"/*.log | sed -nE 's/^stat::number_of_executed_units: +([0-9]+)/\1/p' | awk '{ n += $1 } END { print n + 0 }')
  rate=$(cat "$logs"/*.log | sed -nE 's/^stat::average_exec_per_sec: +([0-9]+)/\1/p' | awk '{ n += $1 } END { print n + 0 }')
  # Coverage of everything the target has gathered: one pass over the corpus.
  # Once more if it fails: the inputs that fail on their own are in regress already.
  total() { (cd "$SCRATCH" && "$exe" -runs=0 -timeout=10 -rss_limit_mb=2048 "${dirs[@]}") >"$logs/total.log" 2>&1; }
  total || total || rc=1
  inited=$(grep -E 'INITED cov:' "$logs/total.log" | tail -1 || true)
  cov=$(sed -nE 's/.* cov: ([0-9]+) .*/\1/p' <<<"$inited")
  ft=$(sed -nE 's/.* ft: ([0-9]+) .*/\1/p' <<<"$inited")
  corp=$(sed -nE 's/.* corp: ([0-9]+)\/.*/\1/p' <<<"$inited")
  after=$(ls -A "$regress" | wc -l)
  status=ok
  if [ "$rc" != 0 ] || [ "$after" != "$before" ]; then
    status=FAILED
    failed=1
    cat "$logs"/*.log | grep -E 'ERROR: |SUMMARY: |fuzz: .*check failed|runtime error' | head -5 || true
    for f in $(cd "$regress" && ls -At | head -$((after - before))); do echo "   reproducer: fuzz/regress/$t/$f"; done
  fi
  line=$(printf '%-14s %-6s execs %-10s exec/s %-7s cov %-6s ft %-7s corpus %s' "$t" "$status" "${execs:-?}" \
         "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}")
  echo "$line"
  summary+=("$line")
done
echo "== summary (${SECONDS_EACH} s per target, $JOBS processes)"
printf '%s\n' "${summary[@]}"
exit $failed
