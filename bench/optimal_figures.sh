#!/usr/bin/env bash
# The --optimal figures on the corpus files alone, in about a minute: each WAD of freedoom and
# the wamerican word list packed with --optimal and with --optimal --window 16M (one file per
# core, one thread each; bench/optimal_bench checks every block with both decoders), against
# level 9 and gzip -9 of the same file, and the files together. bench/corpus.sh gives the
# same rows beside every peer.
#
#   bench/optimal_figures.sh [FILE...]
set -euo pipefail
cd "$(dirname "$0")/.."

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  scripts/setup native bench
  while IFS= read -r wad; do files+=("$wad"); done < <(dpkg -L freedoom | grep '\.wad$' | sort)
  files+=(/usr/share/dict/american-english)
fi

build=build/corpus
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELP_TESTS=OFF >/dev/null
cmake --build "$build" -j "${KELP_JOBS:-2}" --target optimal_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in "${!files[@]}"; do
  { "$build/bench/optimal_bench" "${files[n]}" 0 16777216 >"$work/$n.optimal" &&
    gzip -9 -c "${files[n]}" | wc -c >"$work/$n.gzip"; } &
done
wait

echo "| file | level 9 | --optimal | x level 9 | MB/s | --window 16M | x level 9 | MB/s | gzip -9 | --optimal x gzip | 16M x gzip |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for n in "${!files[@]}"; do
  # optimal WINDOW SECONDS IN OUT LEVEL9, for window 0 and 16M
  paste -d ' ' - - <"$work/$n.optimal" | awk -v name="$(basename "${files[n]}")" -v gz="$(cat "$work/$n.gzip")" '
    { printf "| %s | %d | %d | %.3f | %.2f | %d | %.3f | %.2f | %d | %.3f | %.3f |\n", name, $6, $5,
        $5 / $6, $4 / $3 / 1e6, $11, $11 / $12, $10 / $9 / 1e6, gz, $5 / gz, $11 / gz }'
done | tee "$work/table"
awk -F'|' '{ l9 += $3; o += $4; w += $7; gz += $10 }
  END { printf "| together | %d | %d | %.3f | | %d | %.3f | | %d | %.3f | %.3f |\n", l9, o, o / l9, w, w / l9, gz, o / gz, w / gz }' "$work/table"
