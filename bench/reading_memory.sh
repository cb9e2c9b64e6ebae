#!/usr/bin/env bash
# Peak memory of reading: kelp verify and extract of a package of one 1 GiB file (level 9,
# window 64 KiB) and of a package of three 1 GiB bomb entries (one literal and one copy from
# distance 1 each, 189 bytes in all), with 1, 3 and 8 jobs; the peak resident set of each
# command as /usr/bin/time -v gives it, and its wall time. Streaming keeps each job to its
# window and a chunk, so no figure grows with the entries.
#
#   bench/reading_memory.sh [FILE]   the 1 GiB file is FILE repeated (freedoom1.wad by default)
#   KELP_READING_BUILD=DIR           a build folder that has cli/kelp
set -euo pipefail
cd "$(dirname "$0")/.."
source tests/cli/bomb_package.sh

build=${KELP_READING_BUILD:-build/corpus}
if [ -z "${KELP_READING_BUILD:-}" ]; then
  scripts/setup native bench
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELP_TESTS=OFF >/dev/null
  cmake --build "$build" -j "${KELP_JOBS:-2}" --target kelp >/dev/null
fi
kelp=$PWD/$build/cli/kelp
seed=${1:-$(dpkg -L freedoom | grep '\.wad$' | sort | head -1)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/one"
while [ "$(stat -c %s "$work/one/big" 2>/dev/null || echo 0)" -lt 1073741824 ]; do
  cat "$seed" >>"$work/one/big"
done
truncate -s 1073741824 "$work/one/big"
"$kelp" pack "$work/one" -o "$work/big.bin" --level 9 --jobs 8 --quiet
rm -f "$work/one/big"
bomb_package "$work/bombs.bin" 1073741824 3

peak() { # label command...: peak RSS in MiB and wall seconds
  local label=$1
  shift
  /usr/bin/time -f "%M %e" -o "$work/time" "$@" >/dev/null 2>&1 || echo "$label: failed" >&2
  read -r kib seconds <"$work/time"
  awk -v l="$label" -v k="$kib" -v s="$seconds" 'BEGIN { printf "| %s | %.1f | %.2f |\n", l, k / 1024, s }'
}

echo "| command | peak MiB | s |"
echo "|---|---:|---:|"
for jobs in 1 3 8; do
  peak "verify 1 GiB entry, --jobs $jobs" "$kelp" verify "$work/big.bin" --jobs "$jobs" --quiet
  rm -rf "$work/out"
  peak "extract 1 GiB entry, --jobs $jobs" "$kelp" extract "$work/big.bin" -C "$work/out" --jobs "$jobs" --quiet
  rm -rf "$work/out"
  peak "verify 3 x 1 GiB bombs, --jobs $jobs" "$kelp" verify "$work/bombs.bin" --jobs "$jobs" --quiet
  peak "extract 3 x 1 GiB bombs, --jobs $jobs" "$kelp" extract "$work/bombs.bin" -C "$work/out" --jobs "$jobs" --quiet
  rm -rf "$work/out"
done
