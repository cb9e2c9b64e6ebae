#!/usr/bin/env bash
# kelp pack --update against a full pack, after one small file of a large folder changed.
# The folder is bench/corpus.sh's data (the freedoom WADs, the pingus data folder and the
# wamerican word list), copied until it holds about KELP_UPDATE_MB megabytes (default 200).
# It is packed once; then one small file changes, and OUT is updated and, for comparison,
# packed in full: both with --jobs 1 on one pinned core (taskset), and both with the default
# jobs. Each updated package must be the full pack's byte for byte (the run fails otherwise).
# Prints the times and their ratio; quote ratios from one run, the machine being shared.
#
#   bench/update.sh               build/corpus's kelp (built when missing), about 200 MB
#   KELP_UPDATE_MB=50             a smaller folder
#   KELP_UPDATE_CORE=3            the core the --jobs 1 runs are pinned to (default: the last)
#   KELP_UPDATE_KELP=path/kelp    another kelp
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${KELP_UPDATE_KELP:-}" ]; then
  scripts/setup native bench
  build=build/corpus
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELP_TESTS=OFF >/dev/null
  cmake --build "$build" -j "${KELP_JOBS:-2}" --target kelp >/dev/null
  kelp=$PWD/$build/cli/kelp
else
  kelp=$(realpath "$KELP_UPDATE_KELP")
fi
target=$((${KELP_UPDATE_MB:-200} * 1000 * 1000))
core=${KELP_UPDATE_CORE:-$(($(nproc) - 1))}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The small files first, so that even a small folder has one to change.
items=(/usr/share/games/pingus /usr/share/dict/american-english)
while IFS= read -r wad; do items+=("$wad"); done < <(dpkg -L freedoom | grep '\.wad$' | sort)
mkdir "$work/data"
total=0 copy=0
while [ "$total" -lt "$target" ]; do
  copy=$((copy + 1))
  mkdir "$work/data/copy$copy"
  for item in "${items[@]}"; do
    [ "$total" -ge "$target" ] && break
    cp -r "$item" "$work/data/copy$copy/"
    total=$(du -sb "$work/data" | cut -f1)
  done
done
count=$(find "$work/data" -type f | wc -l)
echo "folder: $count files, $((total / 1000000)) MB ($copy copies of the corpus, in part)"

# SECONDS for a command.
timed() {
  local start end
  start=$(date +%s.%N)
  "$@" >"$work/out" 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

"$kelp" pack "$work/data" -o "$work/base.bin" --quiet
small=$(find "$work/data" -type f -size -16k -size +1k | sort | sed -n 1p)
echo "changed: ${small#"$work/data/"} ($(stat -c %s "$small") bytes, one byte more)"
printf 'x' >>"$small"

printf '%-28s %10s %10s %8s\n' run "full s" "update s" ratio
for mode in jobs1 default; do
  if [ "$mode" = jobs1 ]; then
    run=(taskset -c "$core" "$kelp")
    jobs=(--jobs 1)
    label="--jobs 1, core $core"
  else
    run=("$kelp")
    jobs=()
    label="default jobs ($(nproc) cores)"
  fi
  cp "$work/base.bin" "$work/out.bin"
  update=$(timed "${run[@]}" pack "$work/data" -o "$work/out.bin" --update "${jobs[@]}")
  reused=$(grep ' reused, ' "$work/out" | sed 's/^[^:]*: //')
  full=$(timed "${run[@]}" pack "$work/data" -o "$work/full.bin" --quiet "${jobs[@]}")
  cmp -s "$work/out.bin" "$work/full.bin" || { echo "update: another package than a full pack" >&2; exit 1; }
  printf '%-28s %10.2f %10.2f %8.3f\n' "$label" "$full" "$update" "$(echo "$update / $full" | bc -l)"
  echo "  $reused; the same bytes as the full pack"
done
