#!/usr/bin/env bash
# The pathological table: runs of one byte, periods 2..64 and around the chains' prefix
# lengths and the windows, runs alternating with noise, random bytes, record-shaped data.
# Each input is packed at levels 9 and 5 by the block compressor (in-process,
# bench/block_bench: best of up to 5 runs) and by gzip -9 and gzip -6 (as a program, best of
# 3 runs, less its start-up on an empty file). The last columns are the times against gzip's;
# the run fails when a row is above 1.5 at level 9 against gzip -9 or above 2 at level 5
# against gzip -6.
#
#   bench/pathological.sh [LENGTH]    bytes per input, 8 MiB by default
#   KELP_PATHOLOGICAL_BUILD=DIR       a build folder that has the two bench programs
set -euo pipefail
cd "$(dirname "$0")/.."
length=${1:-8388608}

build=${KELP_PATHOLOGICAL_BUILD:-build/corpus}
if [ -z "${KELP_PATHOLOGICAL_BUILD:-}" ]; then
  scripts/setup native bench
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELP_TESTS=OFF >/dev/null
  cmake --build "$build" -j "${KELP_JOBS:-2}" --target block_bench pathological_inputs >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/pathological_inputs" "$work" "$length"

best_of_3() { # command
  local best="" run start end seconds
  for run in 1 2 3; do
    start=$(date +%s.%N)
    bash -c "$1"
    end=$(date +%s.%N)
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
    if [ -z "$best" ] || awk -v s="$seconds" -v b="$best" 'BEGIN { exit !(s < b) }'; then best=$seconds; fi
  done
  echo "$best"
}

: >"$work/empty"
gzip0=$(best_of_3 "gzip -9 -c '$work/empty' > /dev/null")
echo "| input | bytes | kelp L9 size | gzip -9 size | kelp L9 s | gzip -9 s | kelp L5 s | gzip -6 s | L9 x gzip -9 | L5 x gzip -6 |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
worst9=0
worst5=0
while IFS=$'\t' read -r number name; do
  file=$work/$(printf '%02d' "$number").bin
  # compress fast LEVEL SECONDS IN OUT, for levels 9 and 5
  { read -r _ _ _ kelp9_s _ kelp_size; read -r _ _ _ kelp5_s _ _; } < <("$build/bench/block_bench" "$file" 9 5)
  gzip9_s=$(best_of_3 "gzip -9 -c '$file' > '$work/out.gz'")
  gzip9_s=$(awk -v s="$gzip9_s" -v z="$gzip0" 'BEGIN { d = s - z; printf "%.6f", (d > 0.001 ? d : 0.001) }')
  gzip_size=$(stat -c %s "$work/out.gz")
  gzip6_s=$(best_of_3 "gzip -6 -c '$file' > '$work/out.gz'")
  gzip6_s=$(awk -v s="$gzip6_s" -v z="$gzip0" 'BEGIN { d = s - z; printf "%.6f", (d > 0.001 ? d : 0.001) }')
  ratio9=$(awk -v k="$kelp9_s" -v g="$gzip9_s" 'BEGIN { printf "%.2f", k / g }')
  ratio5=$(awk -v k="$kelp5_s" -v g="$gzip6_s" 'BEGIN { printf "%.2f", k / g }')
  awk -v r="$ratio9" -v w="$worst9" 'BEGIN { exit !(r > w) }' && worst9=$ratio9
  awk -v r="$ratio5" -v w="$worst5" 'BEGIN { exit !(r > w) }' && worst5=$ratio5
  printf '| %s | %d | %d | %d | %.3f | %.3f | %.3f | %.3f | %s | %s |\n' "$name" "$(stat -c %s "$file")" \
    "$kelp_size" "$gzip_size" "$kelp9_s" "$gzip9_s" "$kelp5_s" "$gzip6_s" "$ratio9" "$ratio5"
done <"$work/index"
echo
echo "Worst: ${worst9}x the time of gzip -9 at level 9, ${worst5}x the time of gzip -6 at level 5. (A kelp L9 size of 0: packing did not pay, and the file is stored.)"
awk -v w9="$worst9" -v w5="$worst5" 'BEGIN { exit !(w9 <= 1.5 && w5 <= 2) }'
