#!/usr/bin/env bash
# Reading a package against gzip reading the same bytes: for each file, a package of it alone
# (level 9) and its gzip -9 file; kelp extract against gzip -d writing the file, and kelp
# verify against gzip -t. Whole commands, best of 7 runs each, taken in turn so that a slow
# spell of a shared machine falls on both. The run fails when an extracted file differs.
#
#   bench/reading.sh [FILE...]     the WADs of freedoom and the word list by default
#   KELP_READING_BUILD=DIR         a build folder that has cli/kelp
set -euo pipefail
cd "$(dirname "$0")/.."

build=${KELP_READING_BUILD:-build/corpus}
if [ -z "${KELP_READING_BUILD:-}" ]; then
  scripts/setup native bench
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELP_TESTS=OFF >/dev/null
  cmake --build "$build" -j "${KELP_JOBS:-2}" --target kelp >/dev/null
fi
kelp=$PWD/$build/cli/kelp

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  while IFS= read -r wad; do files+=("$wad"); done < <(dpkg -L freedoom | grep '\.wad$' | sort)
  files+=(/usr/share/dict/american-english)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds_of() { # command: wall seconds of one run
  local start end
  start=$(date +%s.%N)
  bash -c "$1"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}
smaller() { awk -v s="$1" -v b="$2" 'BEGIN { print (b == "" || s < b) ? s : b }'; }

echo "| data | kelp extract s | gzip -d > file s | extract x gzip -d | kelp verify s | gzip -t s | verify x gzip -t |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for file in "${files[@]}"; do
  name=$(basename "$file")
  rm -rf "$work/one" "$work/back" && mkdir -p "$work/one" "$work/back"
  cp "$file" "$work/one/$name"
  "$kelp" pack "$work/one" -o "$work/one.bin" --level 9 --quiet
  gzip -9 -c "$file" >"$work/one.gz"
  extract="" gunzip="" verify="" test=""
  for run in 1 2 3 4 5 6 7; do
    extract=$(smaller "$(seconds_of "'$kelp' extract '$work/one.bin' -C '$work/back' --force --quiet")" "$extract")
    gunzip=$(smaller "$(seconds_of "gzip -d -c '$work/one.gz' > '$work/back/$name.gz-out'")" "$gunzip")
    verify=$(smaller "$(seconds_of "'$kelp' verify '$work/one.bin' --quiet")" "$verify")
    test=$(smaller "$(seconds_of "gzip -t '$work/one.gz'")" "$test")
  done
  cmp -s "$file" "$work/back/$name" || { echo "bench/reading.sh: kelp extract of $name differs" >&2; exit 1; }
  awk -v n="$name" -v e="$extract" -v g="$gunzip" -v v="$verify" -v t="$test" \
    'BEGIN { printf "| %s | %.3f | %.3f | %.2f | %.3f | %.3f | %.2f |\n", n, e, g, e / g, v, t, v / t }'
done
