#!/usr/bin/env bash
# Compares what two builds of zv1 leave behind on the test cartridge: a
# scripted run to frame 1,200 (state file, picture, WAV) and the local
# rollback test at every depth from 0 to 14 (its hash lines, one every 600
# frames, and its state file, picture and WAV). Prints one line per run;
# fails when anything differs.
#   compare_builds.sh OLD_ZV1 NEW_ZV1 CARTRIDGE_DIR [rollback-test frames]
set -uo pipefail
[ $# -ge 3 ] || { echo "usage: $0 OLD_ZV1 NEW_ZV1 CARTRIDGE_DIR [frames]" >&2; exit 2; }
old=$(realpath "$1") new=$(realpath "$2") cart=$(realpath "$3") frames=${4:-1300}
script=$(realpath "$(dirname "$0")/../tests/expected/input.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run in a folder of its own: NAME ZV1 ARGS...; leaves NAME.sum, the
# hashes of what it wrote and of its hash lines.
run() {
  local name=$1 zv1=$2 dir="$work/$1"
  shift 2
  mkdir -p "$dir"
  printf '[paths]\nrom = %s/rom/cart.bin\ndisk = %s/disk/cart.img\nsamples = %s/sound\nsaves = saves\ncapture = capture\n' \
    "$cart" "$cart" "$cart" >"$dir/game.ini"
  (cd "$dir" && "$zv1" --config game.ini --headless --input-script "$script" "$@" >out.txt 2>err.txt)
  echo "exit $?" >"$dir/status"
  (cd "$dir" && grep -a 'hash confirmado' err.txt >hashes.txt; sha256sum status hashes.txt *.bmp *.wav *.st 2>/dev/null) \
    >"$work/$name.sum"
}

jobs=()
for side in old new; do
  zv1=$old
  [ $side = new ] && zv1=$new
  run "$side-script" "$zv1" --frames 1200 --screenshot 1200 p.bmp --save-at 1200 s.st --wav w.wav &
  jobs+=($!)
  for depth in $(seq 0 14); do
    run "$side-rollback$depth" "$zv1" --rollback-test "$depth" --frames "$frames" --screenshot "$frames" p.bmp \
      --save-at "$frames" s.st --wav w.wav &
    jobs+=($!)
    if [ ${#jobs[@]} -ge 6 ]; then
      wait "${jobs[0]}"
      jobs=("${jobs[@]:1}")
    fi
  done
done
wait

failed=0
for what in script $(seq -f 'rollback%g' 0 14); do
  a="$work/old-$what.sum" b="$work/new-$what.sum"
  hashes=$(grep -c . "$work/new-$what/hashes.txt")
  if [ -s "$a" ] && cmp -s "$a" "$b"; then
    echo "same: $what ($(wc -l <"$b") files, $hashes hash lines)"
  else
    echo "DIFFERENT: $what"
    diff "$a" "$b"
    failed=1
  fi
done
exit $failed
