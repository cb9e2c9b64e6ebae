#!/usr/bin/env bash
# The pathological table: runs of one byte, periods 2..64 and around the chains' prefix
# lengths and the windows, runs alternating with noise, random bytes. Each input is packed
# at level 9 by the block compressor (in-process, bench/block_bench: best of up to 5 runs)
# and by gzip -9 (as a program, best of 3 runs, less its start-up on an empty file). The last
# column is the time against gzip -9's; the run fails when any row is above 3.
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
echo "| input | bytes | kelp L9 size | gzip -9 size | kelp L9 s | gzip -9 s | time x gzip -9 |"
echo "|---|---:|---:|---:|---:|---:|---:|"
worst=0
while IFS=$'\t' read -r number name; do
  file=$work/$(printf '%02d' "$number").bin
  read -r _ _ _ kelp_s _ kelp_size < <("$build/bench/block_bench" "$file" 9 | head -n 1)
  gzip_s=$(best_of_3 "gzip -9 -c '$file' > '$work/out.gz'")
  gzip_s=$(awk -v s="$gzip_s" -v z="$gzip0" 'BEGIN { d = s - z; printf "%.6f", (d > 0.001 ? d : 0.001) }')
  ratio=$(awk -v k="$kelp_s" -v g="$gzip_s" 'BEGIN { printf "%.2f", k / g }')
  awk -v r="$ratio" -v w="$worst" 'BEGIN { exit !(r > w) }' && worst=$ratio
  printf '| %s | %d | %d | %d | %.3f | %.3f | %s |\n' "$name" "$(stat -c %s "$file")" "$kelp_size" \
    "$(stat -c %s "$work/out.gz")" "$kelp_s" "$gzip_s" "$ratio"
done <"$work/index"
echo
echo "Worst: ${worst}x the time of gzip -9. (A kelp L9 size of 0: packing did not pay, and the file is stored.)"
awk -v w="$worst" 'BEGIN { exit !(w <= 3) }'
