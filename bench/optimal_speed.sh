#!/usr/bin/env bash
# The speed of --optimal against gzip -9 on one pinned core, before and after a change: each
# file packed by bench/optimal_bench of this tree and of an earlier revision (the merge base
# with main unless BEFORE names another), and by gzip -9, best of RUNS (3) each, all on one
# core (CORE, 2). Prints one row per file and the files together: time as a multiple of
# gzip -9's, and size, before and after.
#
#   bench/optimal_speed.sh [FILE...]
#
# Without files: 4 MiB pieces of text tars (/usr/share/doc without its compressed files,
# python3's standard library) and of binaries (/usr/bin, a large shared library).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-3}
core=${CORE:-2}
before=${BEFORE:-$(git merge-base HEAD main)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  piece() { # NAME SKIP_MIB: 4 MiB of stdin from SKIP_MIB on (the writer may stop early)
    dd of="$work/$1" bs=1M skip="$2" count=4 iflag=fullblock status=none 2>/dev/null || true
  }
  { tar cf - -C /usr/share --exclude='*.gz' --exclude='*.bz2' --exclude='*.xz' \
      --exclude='*.png' --exclude='*.jpg' doc 2>/dev/null || true; } | piece doc-text 0
  python=$(ls -d /usr/lib/python3.* | sort -V | tail -1)
  { tar cf - -C "$(dirname "$python")" --exclude='__pycache__' "$(basename "$python")" \
      2>/dev/null || true; } | piece python-stdlib 8
  { tar cf - -C /usr bin 2>/dev/null || true; } | piece usr-bin 64
  library=/usr/lib/x86_64-linux-gnu/libz3.so.4
  [ -f "$library" ] || library=$(ls -S /usr/lib/x86_64-linux-gnu/*.so* | head -1)
  piece shared-library 4 <"$library"
  files=("$work/doc-text" "$work/python-stdlib" "$work/usr-bin" "$work/shared-library")
fi

build() { # SOURCE BUILD
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELP_TESTS=OFF >/dev/null
  cmake --build "$2" -j "${KELP_JOBS:-4}" --target optimal_bench >/dev/null
}
build "$root" "$root/build/speed-after"
mkdir -p "$work/before-src"
git archive "$before" | tar x -C "$work/before-src"
build "$work/before-src" "$work/before-build"

best() { # COMMAND...: the best wall time of RUNS, in seconds
  local b=
  for _ in $(seq "$runs"); do
    local s e
    s=$(date +%s.%N)
    taskset -c "$core" "$@" >/dev/null
    e=$(date +%s.%N)
    b=$(echo "$s $e ${b:-1e9}" | awk '{ t = $2 - $1; print (t < $3 ? t : $3) }')
  done
  echo "$b"
}
optimal() { # BENCH FILE: seconds (best of RUNS, the bench's own timer) and size
  local b=1e9 size=0
  for _ in $(seq "$runs"); do
    read -r _ _ t _ size _ < <(taskset -c "$core" "$1" "$2" 0)
    b=$(echo "$t $b" | awk '{ print ($1 < $2 ? $1 : $2) }')
  done
  echo "$b $size"
}

echo "| file | gzip -9 s | before s | before x gzip | after s | after x gzip | before bytes | after bytes | size change |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
for f in "${files[@]}"; do
  gz=$(best gzip -9 -c "$f")
  read -r bt bs < <(optimal "$work/before-build/bench/optimal_bench" "$f")
  read -r at as < <(optimal "$root/build/speed-after/bench/optimal_bench" "$f")
  echo "$(basename "$f") $gz $bt $bs $at $as"
done | tee "$work/rows" | awk '{ printf "| %s | %.3f | %.3f | %.2f | %.3f | %.2f | %d | %d | %+.3f %% |\n",
    $1, $2, $3, $3 / $2, $5, $5 / $2, $4, $6, 100 * ($6 / $4 - 1) }'
awk '{ g += $2; b += $3; bs += $4; a += $5; as += $6 }
  END { printf "| together | %.3f | %.3f | %.2f | %.3f | %.2f | %d | %d | %+.3f %% |\n",
    g, b, b / g, a, a / g, bs, as, 100 * (as / bs - 1) }' "$work/rows"
