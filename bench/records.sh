#!/usr/bin/env bash
# The block compressor against gzip on record-shaped data, and on usual data as a check that
# nothing else got slower; one or more builds side by side in the same run.
#
# Inputs:
#  - records: the relocation (.rela.dyn) and pointer (.data.rel.ro) sections of large shared
#    libraries under /usr/lib (those present of libclang-cpp 14, libLLVM 15, libclang 14,
#    libjvm, a Mesa driver), cut out with readelf and dd, and the record-shaped inputs of the
#    pathological table (bench/pathological_inputs) at 8 MiB;
#  - usual: a tar of /usr/share/games/pingus (game data) and a tar of Python's standard
#    library without its caches and site-packages (text).
# Each input is packed at levels 9 and 5 by each build's bench/block_bench (in-process, best of
# up to 5 runs) and by gzip -9 and gzip -6 (one gzip packing the file as many times as fit in
# 8 MiB, best of 3, less its start-up on an empty file), all pinned to one core. The builds
# are run in turn, twice, and each keeps its better time, so that a burst of load hits them
# alike. Columns per build: its times and
# ratios to gzip's (above 1: kelp is slower). The targets on records: L9 x gzip -9 at most 1.5,
# L5 x gzip -6 at most 2; the exit status is non-zero when the last build misses one.
#
#   bench/records.sh BUILD...           build folders that have block_bench and
#                                       pathological_inputs (the last is the one checked)
#   KELP_RECORDS_SETS="records usual"   the sets to run
#   KELP_RECORDS_CORE=N                 the core to pin to (default: the last one)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then
  echo "usage: bench/records.sh BUILD..." >&2
  exit 2
fi
builds=("$@")
for build in "${builds[@]}"; do
  [ -x "$build/bench/block_bench" ] || { echo "records: no $build/bench/block_bench" >&2; exit 2; }
done
core=${KELP_RECORDS_CORE:-$(($(nproc) - 1))}
sets=${KELP_RECORDS_SETS:-records usual}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

best_of_3() { # command
  local best="" run start end seconds
  for run in 1 2 3; do
    start=$(date +%s.%N)
    taskset -c "$core" bash -c "$1"
    end=$(date +%s.%N)
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
    if [ -z "$best" ] || awk -v s="$seconds" -v b="$best" 'BEGIN { exit !(s < b) }'; then best=$seconds; fi
  done
  echo "$best"
}
ratio() { awk -v k="$1" -v g="$2" 'BEGIN { printf "%.2f", k / g }'; }
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

# A section of an ELF file, by the offset and size `readelf -SW` gives.
cut_section() { # library, section, output
  local fields
  fields=$(readelf -SW "$1" | sed -n "s/^ *\[ *[0-9]*\] *$2 *[A-Z_]* *[0-9a-f]* *\([0-9a-f]*\) *\([0-9a-f]*\).*/\1 \2/p")
  [ -n "$fields" ] || return 1
  set -- "$1" "$2" "$3" $fields
  dd if="$1" of="$3" bs=1M iflag=skip_bytes,count_bytes skip=$((16#$4)) count=$((16#$5)) status=none
}

: >"$work/empty"
gzip0=$(best_of_3 "gzip -9 -c '$work/empty' > /dev/null")
worst9=0
worst5=0

header() {
  local line="| input | bytes | gzip -9 s | gzip -6 s |" rule="|---|---:|---:|---:|" build
  for build in "${builds[@]}"; do
    line+=" $build L9 s | L5 s | L9 x gzip -9 | L5 x gzip -6 |"
    rule+="---:|---:|---:|---:|"
  done
  echo "$line"
  echo "$rule"
}

# gzip's time on a file: one gzip packs it `copies` times over (about 8 MiB in all), so that
# a small file is not lost in the start-up.
gzip_seconds() { # level, file
  local size copies names="" n
  size=$(stat -c %s "$2")
  copies=$(( (8388608 + size - 1) / size ))
  [ "$copies" -le 16 ] || copies=16
  for ((n = 0; n < copies; ++n)); do names+=" '$2'"; done
  awk -v s="$(best_of_3 "gzip -$1 -c $names > /dev/null")" -v z="$gzip0" -v c="$copies" \
    'BEGIN { d = (s - z) / c; printf "%.6f", (d > 0.0001 ? d : 0.0001) }'
}

row() { # name, file, checked (1: counts for the targets)
  local name=$1 file=$2 g9 g6 k n round line
  local -a l9 l5
  g9=$(gzip_seconds 9 "$file")
  g6=$(gzip_seconds 6 "$file")
  for round in 1 2; do
    for n in "${!builds[@]}"; do
      while read -r what _ level seconds _; do
        [ "$what" = compress ] || continue
        if [ "$level" = 9 ]; then l9[n]=$(smaller "$seconds" "${l9[n]:-}"); fi
        if [ "$level" = 5 ]; then l5[n]=$(smaller "$seconds" "${l5[n]:-}"); fi
      done < <(taskset -c "$core" "${builds[n]}/bench/block_bench" "$file" 9 5)
    done
  done
  line=$(printf '| %s | %d | %.3f | %.3f |' "$name" "$(stat -c %s "$file")" "$g9" "$g6")
  for n in "${!builds[@]}"; do
    line+=$(printf ' %.3f | %.3f | %s | %s |' "${l9[n]}" "${l5[n]}" "$(ratio "${l9[n]}" "$g9")" \
      "$(ratio "${l5[n]}" "$g6")")
  done
  echo "$line"
  if [ "$3" = 1 ]; then
    k=$(( ${#builds[@]} - 1 ))
    awk -v r="$(ratio "${l9[k]}" "$g9")" -v w="$worst9" 'BEGIN { exit !(r > w) }' && worst9=$(ratio "${l9[k]}" "$g9")
    awk -v r="$(ratio "${l5[k]}" "$g6")" -v w="$worst5" 'BEGIN { exit !(r > w) }' && worst5=$(ratio "${l5[k]}" "$g6")
  fi
  return 0
}

echo "Pinned to core $core of $(nproc), $(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
for set in $sets; do
  echo
  case $set in
  records)
    echo "Record-shaped data (targets: L9 x gzip -9 at most 1.5, L5 x gzip -6 at most 2):"
    echo
    header
    jvms=(/usr/lib/jvm/*/lib/server/libjvm.so)
    for library in /usr/lib/llvm-14/lib/libclang-cpp.so.14 /usr/lib/x86_64-linux-gnu/libLLVM-15.so.1 \
      /usr/lib/x86_64-linux-gnu/libclang-14.so.14.0.6 "${jvms[0]}" \
      /usr/lib/x86_64-linux-gnu/dri/crocus_dri.so; do
      [ -f "$library" ] || continue
      for section in .rela.dyn .data.rel.ro; do
        cut_section "$library" "$section" "$work/section.bin" || continue
        row "$(basename "$library") $section" "$work/section.bin" 1
      done
    done
    mkdir -p "$work/table"
    "${builds[-1]}/bench/pathological_inputs" "$work/table" 8388608 records relocations \
      "pointer table" "runs of about 40" "runs of 32, noise" "runs of 40"
    while IFS=$'\t' read -r number name; do
      row "$name" "$work/table/$(printf '%02d' "$number").bin" 1
    done <"$work/table/index"
    rm -rf "$work/table" "$work/section.bin"
    ;;
  usual)
    echo "Usual data (no target against gzip; compare the builds):"
    echo
    header
    if [ -d /usr/share/games/pingus ]; then
      tar -cf "$work/pingus.tar" -C /usr/share/games pingus
      row "tar of /usr/share/games/pingus" "$work/pingus.tar" 0
      rm -f "$work/pingus.tar"
    fi
    python=$(python3 -c 'import sysconfig; print(sysconfig.get_paths()["stdlib"])')
    tar -cf "$work/python.tar" --exclude=__pycache__ --exclude=site-packages -C "$(dirname "$python")" "$(basename "$python")"
    row "tar of $python (no caches, no site-packages)" "$work/python.tar" 0
    rm -f "$work/python.tar"
    ;;
  *)
    echo "records: unknown set '$set' (records, usual)" >&2
    exit 2
    ;;
  esac
done
echo
echo "Worst on records for ${builds[-1]}: L9 ${worst9}x gzip -9, L5 ${worst5}x gzip -6."
awk -v w9="$worst9" -v w5="$worst5" 'BEGIN { exit !(w9 <= 1.5 && w5 <= 2) }'
