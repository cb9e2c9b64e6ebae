#!/usr/bin/env bash
# kelp pack's time against gzip's at levels 1, 5 and 9, side by side, on two sets:
#  - record-shaped data: the relocation (.rela.dyn) and pointer (.data.rel.ro) sections of
#    libclang-cpp14's and libpython3.11's shared libraries, and the record-shaped inputs of
#    the pathological table (bench/pathological_inputs) at 8 MiB;
#  - unseen data: a tar of /usr/share/man (mostly .gz files; what it holds depends on what is
#    installed), a tar of Python's standard library (/usr/lib/python3.11) and the whole
#    libclang-cpp.so.14.
# Each input alone in a folder is packed by kelp pack --jobs 1 and by gzip, both pinned to one
# core, best of three runs, less each program's time on an empty input (start-up); and by the
# block compressor in-process (bench/block_bench: best of up to 5 runs), which leaves out
# reading the file and writing the package. Columns: kelp's time over gzip's, where 1 is the
# same time and below 1 kelp is faster. The targets: level 9 within 1.5 times gzip -9 and
# level 5 within 2 times gzip -6 on records; every level within gzip -6 and level 9 within
# gzip -9 on unseen data.
#
#   bench/level_ratios.sh             both sets (a few minutes)
#   KELP_RATIOS_SETS="records"        one set only (records, unseen)
#   KELP_RATIOS_BUILD=DIR             a build folder that has kelp, block_bench and
#                                     pathological_inputs
#   KELP_RATIOS_CORE=N                the core to pin to (default: the last one)
#   KELP_RATIOS_RUNS=N                runs per measurement of a program (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${KELP_RATIOS_BUILD:-build/corpus}
if [ -z "${KELP_RATIOS_BUILD:-}" ]; then
  scripts/setup native bench
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELP_TESTS=OFF >/dev/null
  cmake --build "$build" -j "${KELP_JOBS:-2}" --target kelp block_bench pathological_inputs >/dev/null
fi
kelp=$(cd "$build" && pwd)/cli/kelp
block_bench=$(cd "$build" && pwd)/bench/block_bench
core=${KELP_RATIOS_CORE:-$(($(nproc) - 1))}
runs=${KELP_RATIOS_RUNS:-3}
sets=${KELP_RATIOS_SETS:-records unseen}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Best wall time of `runs` runs of a command on the core, in seconds.
best() { # command [runs]
  local best="" run start end seconds
  for ((run = 0; run < ${2:-$runs}; ++run)); do
    start=$(date +%s.%N)
    taskset -c "$core" bash -c "$1"
    end=$(date +%s.%N)
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
    if [ -z "$best" ] || awk -v s="$seconds" -v b="$best" 'BEGIN { exit !(s < b) }'; then best=$seconds; fi
  done
  echo "$best"
}
# A time less a start-up, at least a millisecond.
minus() { awk -v s="$1" -v z="$2" 'BEGIN { d = s - z; printf "%.6f", (d > 0.001 ? d : 0.001) }'; }
ratio() { awk -v k="$1" -v g="$2" 'BEGIN { printf "%.2f", k / g }'; }

# Start-ups, from more runs than the measurements: one slow run would be taken off them all.
mkdir -p "$work/empty.d"
: >"$work/empty"
: >"$work/empty.d/empty"
kelp0=$(best "'$kelp' pack '$work/empty.d' -o '$work/out.bin' --level 9 --jobs 1 --quiet" 9)
gzip0=$(best "gzip -9 -c '$work/empty' > '$work/out.gz'" 9)

# One input, FILE alone in its folder, under NAME: a line for each of the two tables.
row() { # name, folder holding only the file, file
  local name=$1 folder=$2 file=$3 level g1 g6 g9 bytes
  local -A pack block
  for level in 1 5 9; do
    pack[$level]=$(minus "$(best "'$kelp' pack '$folder' -o '$work/out.bin' --level $level --jobs 1 --quiet")" "$kelp0")
  done
  while read -r what _ level seconds _; do
    [ "$what" = compress ] && block[$level]=$seconds
  done < <(taskset -c "$core" "$block_bench" "$file" 1 5 9)
  g1=$(minus "$(best "gzip -1 -c '$file' > '$work/out.gz'")" "$gzip0")
  g6=$(minus "$(best "gzip -6 -c '$file' > '$work/out.gz'")" "$gzip0")
  g9=$(minus "$(best "gzip -9 -c '$file' > '$work/out.gz'")" "$gzip0")
  bytes=$(stat -c %s "$file")
  line() { # kind, L1, L5, L9 seconds
    printf '| %s | %d | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %s | %s | %s | %s | %s |\n' \
      "$name" "$bytes" "$2" "$3" "$4" "$g1" "$g6" "$g9" "$(ratio "$2" "$g1")" "$(ratio "$2" "$g6")" \
      "$(ratio "$3" "$g6")" "$(ratio "$4" "$g6")" "$(ratio "$4" "$g9")" >>"$work/$1.rows"
  }
  line pack "${pack[1]}" "${pack[5]}" "${pack[9]}"
  line block "${block[1]}" "${block[5]}" "${block[9]}"
}

# The two tables of a set, from its rows.
tables() {
  local kind
  for kind in pack block; do
    echo
    if [ "$kind" = pack ]; then echo "kelp pack --jobs 1 (a program, as gzip):"; else echo "The block compressor in-process (bench/block_bench):"; fi
    echo
    echo "| data | bytes | kelp L1 s | kelp L5 s | kelp L9 s | gzip -1 s | gzip -6 s | gzip -9 s | L1 x gzip -1 | L1 x gzip -6 | L5 x gzip -6 | L9 x gzip -6 | L9 x gzip -9 |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    cat "$work/$kind.rows"
    rm -f "$work/$kind.rows"
  done
}

# A section of an ELF file, cut out by the offset and size readelf gives.
cut_section() { # library, section, output
  python3 - "$@" <<'EOF'
import re, subprocess, sys
library, section, out = sys.argv[1:4]
for line in subprocess.run(["readelf", "-SW", library], capture_output=True, text=True,
                           check=True).stdout.splitlines():
    m = re.search(r"\]\s+(\S+)\s+\S+\s+[0-9a-f]+\s+([0-9a-f]+)\s+([0-9a-f]+)", line)
    if m and m.group(1) == section:
        with open(library, "rb") as f:
            f.seek(int(m.group(2), 16))
            data = f.read(int(m.group(3), 16))
        with open(out, "wb") as f:
            f.write(data)
        sys.exit(0)
sys.exit("no section " + section + " in " + library)
EOF
}

clang_so=/usr/lib/llvm-14/lib/libclang-cpp.so.14
python_sos=(/usr/lib/*-linux-gnu/libpython3.11.so.1.0)
python_so=${python_sos[0]}
echo "Machine: $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), pinned to core $core, best of $runs, $(date -u '+%Y-%m-%d %H:%M UTC')"

for set in $sets; do
  echo
  case $set in
  records)
    echo "Record-shaped data against gzip (targets: L9 x gzip -9 at most 1.5, L5 x gzip -6 at most 2):"
    n=0
    for library in "$clang_so" "$python_so"; do
      for section in .rela.dyn .data.rel.ro; do
        n=$((n + 1))
        mkdir -p "$work/r$n"
        cut_section "$library" "$section" "$work/r$n/section.bin"
        row "$(basename "$library") $section" "$work/r$n" "$work/r$n/section.bin"
        rm -rf "$work/r$n"
      done
    done
    mkdir -p "$work/table"
    "$build/bench/pathological_inputs" "$work/table" 8388608 records relocations "pointer table" \
      "runs of about 40" "runs of 32, noise"
    while IFS=$'\t' read -r number name; do
      file=$(printf '%02d' "$number").bin
      mkdir -p "$work/t$number"
      mv "$work/table/$file" "$work/t$number/"
      row "$name (8 MiB)" "$work/t$number" "$work/t$number/$file"
      rm -rf "$work/t$number"
    done <"$work/table/index"
    tables
    ;;
  unseen)
    echo "Unseen data against gzip (targets: every level at most gzip -6, L9 x gzip -9 at most 1):"
    mkdir -p "$work/u1" "$work/u2" "$work/u3"
    tar -cf "$work/u1/man.tar" -C /usr/share man 2>/dev/null || true
    row "tar of /usr/share/man" "$work/u1" "$work/u1/man.tar"
    rm -rf "$work/u1"
    tar -cf "$work/u2/python3.11.tar" -C /usr/lib python3.11 2>/dev/null || true
    row "tar of /usr/lib/python3.11" "$work/u2" "$work/u2/python3.11.tar"
    rm -rf "$work/u2"
    cp "$clang_so" "$work/u3/"
    row "$(basename "$clang_so")" "$work/u3" "$work/u3/$(basename "$clang_so")"
    rm -rf "$work/u3"
    tables
    ;;
  *)
    echo "level_ratios: unknown set '$set' (records, unseen)" >&2
    exit 2
    ;;
  esac
done
