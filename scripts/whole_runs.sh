#!/usr/bin/env bash
# Runs every gtest program of a build whole, in one process with its cases
# in a random order (the seed is at the top of its log), in the folder and
# with the environment that ctest gives its cases; the front end's and the
# launcher's once more under a Spanish locale. A case that leans on what
# an earlier case left behind, or on the machine's language, fails here.
# Windowed cases use the display of the caller's environment.
#   whole_runs.sh [build dir, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath "${1:-build}")
logs="$build/whole_runs"
rm -rf "$logs"
mkdir -p "$logs"
mapfile -t programs < <(cd "$build" && ctest --show-only=json-v1 | python3 "$root/scripts/gtest_programs.py")
if [ "${#programs[@]}" -eq 0 ]; then
  echo "whole_runs: ctest lists no gtest program in $build" >&2
  exit 1
fi

# run LABEL FOLDER PROGRAM [NAME=VALUE...]
run() {
  local label=$1 folder=$2 program=$3
  shift 3
  local t0=$SECONDS
  if (cd "$folder" && env "$@" "$program" --gtest_shuffle) >"$logs/$label.log" 2>&1; then
    echo "whole_runs: $label passed ($((SECONDS - t0)) s)"
  else
    echo "whole_runs: $label FAILED ($((SECONDS - t0)) s), log in $logs/$label.log"
    touch "$logs/$label.failed"
  fi
}

# Half the cores: the windowed cases share the machine with the others.
jobs=${ZV_WHOLE_JOBS:-$(( ($(nproc) + 1) / 2 ))}
running=0
start_program() {
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  run_program "$@" &
  running=$((running + 1))
}
# A program's Spanish run follows its own run: two copies of one program in
# one folder would share the folders their cases make there.
run_program() {
  local name=$1
  shift
  run "$name" "$@"
  case "$name" in
    frontend_tests | launcher_tests) run "$name.es" "$@" LANG=es_ES.UTF-8 LANGUAGE=es ;;
  esac
}
for line in "${programs[@]}"; do
  IFS=$'\t' read -r -a f <<<"$line"
  start_program "$(basename "${f[1]}")" "${f[@]}"
done
wait

status=0
for failed in "$logs"/*.failed; do
  [ -e "$failed" ] || continue
  log=${failed%.failed}.log
  seed=$(grep -m1 -oE 'seed of [0-9]+' "$log" | grep -oE '[0-9]+' || true)
  echo "===== $(basename "$log" .log), again with: --gtest_shuffle --gtest_random_seed=$seed"
  # Each failed case from its start to its end; the log's end when the
  # program itself did not finish.
  awk '/^\[ RUN      \]/ { n = 0 } { block[n++] = $0 }
       /^\[  FAILED  \] .* \([0-9]+ ms\)$/ { for (i = 0; i < n; ++i) print block[i] }' "$log"
  grep -q '^\[==========\] .* ran\.' "$log" || tail -n 40 "$log"
  status=1
done
exit $status
