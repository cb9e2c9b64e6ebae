#!/usr/bin/env bash
# Real data from Debian's packages, measured in one run beside the tools a user would pick
# instead:
#  - the block compressor at levels 0, 5 and 9 and the block decoder, in MB/s, on each WAD of
#    freedoom and on the wamerican word list, next to gzip -9, gzip -6, zstd -19, lz4 -9 and
#    xz -6 on the same files, and next to the plain reference coder of the tests (whose
#    output must be byte-identical: the run fails otherwise);
#  - the optimal parser (kelp pack --optimal, and with --window 16M) on the same files, one
#    run each, its blocks checked with both decoders (bench/optimal_bench);
#  - kelp pack of the whole pingus data folder and of the freedoom folder, next to zip -9 -r,
#    tar + gzip -9, tar + zstd -19 -T0 and 7z a -mx=9: wall time (best of three runs), peak
#    memory, size; kelp pack with --jobs 1, 2, 4, 8 and its default (the cores it may run
#    on), with --optimal and --optimal --window 16M on its default jobs, and kelp pack and
#    zip -9 -r again on two cores (taskset);
#  - kelp extract and kelp verify of a package of each file against gzip -d and gzip -t
#    (bench/reading.sh);
#  - one large file (the largest of the single files) alone in a folder, kelp pack with
#    --jobs 1, 2, 4, 8 and its default: the level coder parses it in segments across the jobs;
#  - where those segment parses meet (bench/splice_bench): for each single file and a tar
#    of each folder, the bytes from each segment's start to where its steps took over;
#  - the pathological table of bench/pathological.sh;
#  - kelp's time against gzip's at levels 1, 5 and 9, side by side (bench/level_ratios.sh), on
#    record-shaped data (relocation and pointer sections of libclang-cpp14's and
#    libpython3.11's libraries, the record rows of the pathological table) and on unseen data
#    (tars of /usr/share/man and of /usr/lib/python3.11, libclang-cpp.so.14): a few minutes.
# It prints one table with ratios to the peers (gzip -9 and gzip -d for single files, zip
# -9 -r for folders), then the --optimal rows against level 9 and the strongest peers, with
# the single files together. Times are noisy on shared machines: compare ratios from one run.
# bench/optimal_figures.sh gives the --optimal figures alone, in about a minute.
#
#   bench/corpus.sh            everything (the reference coder takes several minutes)
#   KELP_CORPUS_REFERENCE=0    skips the reference rows and the identity check
#   KELP_CORPUS_FILES="a b"    other single files (a quick trial on small data)
#   KELP_CORPUS_FOLDERS="d e"  other folders
#   KELP_CORPUS_PATHOLOGICAL=0 skips the pathological table (bench/pathological.sh)
#   KELP_CORPUS_RATIOS=0       skips the level ratios (bench/level_ratios.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup native bench

build=build/corpus
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELP_TESTS=OFF >/dev/null
targets=(block_bench optimal_bench pathological_inputs splice_bench)
[ -f cli/CMakeLists.txt ] && targets+=(kelp)
cmake --build "$build" -j "${KELP_JOBS:-2}" --target "${targets[@]}" >/dev/null
block_bench=$build/bench/block_bench
optimal_bench=$build/bench/optimal_bench
splice_bench=$build/bench/splice_bench
kelp=$build/cli/kelp

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=()
while IFS= read -r wad; do files+=("$wad"); done < <(dpkg -L freedoom | grep '\.wad$' | sort)
files+=(/usr/share/dict/american-english)
folders=(/usr/share/games/pingus "$(dirname "${files[0]}")")
[ -n "${KELP_CORPUS_FILES:-}" ] && read -r -a files <<<"$KELP_CORPUS_FILES"
[ -n "${KELP_CORPUS_FOLDERS:-}" ] && read -r -a folders <<<"$KELP_CORPUS_FOLDERS"

# "SECONDS KIB": wall time and peak memory of a shell command. Commands shorter than half a
# second are run again until half a second has passed, and the mean is taken.
measure() {
  local command=$1 start end seconds runs peak
  /usr/bin/time -f "%e %M" -o "$work/peak" bash -c "$command"
  read -r seconds peak <<<"$(tail -n 1 "$work/peak")"
  if awk -v s="$seconds" 'BEGIN { exit !(s < 0.5) }'; then
    runs=$(awk -v s="$seconds" 'BEGIN { r = int(0.5 / (s > 0.005 ? s : 0.005)) + 1; print (r > 100 ? 100 : r) }')
    start=$(date +%s.%N)
    for ((n = 0; n < runs; ++n)); do bash -c "$command"; done
    end=$(date +%s.%N)
    seconds=$(awk -v a="$start" -v b="$end" -v r="$runs" 'BEGIN { printf "%.6f", (b - a) / r }')
  fi
  echo "$seconds $peak"
}

# Rows: data tool out_bytes in_bytes pack_seconds unpack_seconds unpack_bytes peak_kib
rows=$work/rows
: >"$rows"
row() { echo "$*" >>"$rows"; }

# The same command on an empty file: the start-up cost of the program, which is taken off
# its times so that a 1 MB file is not measured mostly as start-up.
startup() { # command with {in} {out} already substituted for the empty file
  local seconds
  read -r seconds _ <<<"$(measure "$1")"
  echo "$seconds"
}

peer_file() { # name, file, compress command with {in} {out}, decompress command with {out}
  local name=$1 file=$2 pack=$3 unpack=$4 out=$work/peer.out in_bytes packed pack0 unpack0
  : >"$work/empty"
  pack0=${pack//\{in\}/$work/empty}
  pack0=${pack0//\{out\}/$work/empty.out}
  unpack0=${unpack//\{out\}/$work/empty.out}
  pack0=$(startup "$pack0")
  unpack0=$(startup "$unpack0")
  pack=${pack//\{in\}/$file}
  pack=${pack//\{out\}/$out}
  unpack=${unpack//\{out\}/$out}
  in_bytes=$(stat -c %s "$file")
  read -r packed_s peak <<<"$(measure "$pack")"
  packed=$(stat -c %s "$out")
  read -r unpacked_s _ <<<"$(measure "$unpack")"
  packed_s=$(awk -v s="$packed_s" -v z="$pack0" 'BEGIN { d = s - z; printf "%.6f", (d > s / 100 ? d : s / 100) }')
  unpacked_s=$(awk -v s="$unpacked_s" -v z="$unpack0" 'BEGIN { d = s - z; printf "%.6f", (d > s / 100 ? d : s / 100) }')
  row "$(basename "$file")" "$name" "$packed" "$in_bytes" "$packed_s" "$unpacked_s" "$in_bytes" "$peak"
}

for file in "${files[@]}"; do
  name=$(basename "$file")
  echo "--- $name" >&2
  reference=(--reference)
  [ "${KELP_CORPUS_REFERENCE:-1}" = 0 ] && reference=()
  /usr/bin/time -f "%M" -o "$work/peak" "$block_bench" "${reference[@]}" "$file" 0 5 9 >"$work/bench"
  peak=$(tail -n 1 "$work/peak")
  # compress|decompress fast|reference LEVEL SECONDS IN OUT
  while read -r what which level seconds in out; do
    tool="kelp L$level"
    [ "$which" = reference ] && tool="reference L$level"
    if [ "$what" = compress ]; then
      row "$name" "$tool" "$out" "$in" "$seconds" - - -
    else
      row "$name" "${which/fast/kelp} decoder L$level" "$in" "$out" - "$seconds" "$out" -
    fi
  done <"$work/bench"
  # optimal WINDOW SECONDS IN OUT LEVEL9 (window 0: --optimal alone)
  /usr/bin/time -f "%M" -o "$work/peak" "$optimal_bench" "$file" 0 16777216 >"$work/optimal"
  while read -r _ window seconds in out _; do
    tool="kelp --optimal"
    [ "$window" != 0 ] && tool="kelp --optimal --window 16M"
    row "$name" "$tool" "$out" "$in" "$seconds" - - "$(tail -n 1 "$work/peak")"
  done <"$work/optimal"
  peer_file "gzip -9" "$file" 'gzip -9 -c {in} > {out}' 'gzip -d -c {out} > /dev/null'
  peer_file "gzip -6" "$file" 'gzip -6 -c {in} > {out}' 'gzip -d -c {out} > /dev/null'
  peer_file "zstd -19" "$file" 'zstd -19 -q -c {in} > {out}' 'zstd -d -q -c {out} > /dev/null'
  peer_file "lz4 -9" "$file" 'lz4 -9 -q -c {in} > {out}' 'lz4 -d -q -c {out} > /dev/null'
  peer_file "xz -6" "$file" 'xz -6 -T1 -c {in} > {out}' 'xz -d -c {out} > /dev/null'
done

peer_folder() { # data name, tool name, folder, command run in the folder's parent with {name} {out}
  local data=$1 name=$2 folder=$3 command=$4 out=$work/folder.out in_bytes
  rm -rf "$out"
  command=${command//\{name\}/$(basename "$folder")}
  command=${command//\{out\}/$out}
  in_bytes=$(du -sb --apparent-size "$folder" | cut -f1)
  # Best wall time of three runs, and the largest peak memory among them.
  local best="" most=0 run seconds peak
  for run in 1 2 3; do
    rm -rf "$out"
    /usr/bin/time -f "%e %M" -o "$work/peak" bash -c "cd '$(dirname "$folder")' && $command"
    read -r seconds peak <<<"$(tail -n 1 "$work/peak")"
    if [ -z "$best" ] || awk -v s="$seconds" -v b="$best" 'BEGIN { exit !(s < b) }'; then
      best=$seconds
    fi
    [ "$peak" -gt "$most" ] && most=$peak
  done
  row "$data" "$name" "$(stat -c %s "$out")" "$in_bytes" "$best" - - "$most"
}

for folder in "${folders[@]}"; do
  data="$(basename "$folder")/"
  echo "--- $data" >&2
  if [ -x "$kelp" ]; then
    for jobs in 1 2 4 8; do
      peer_folder "$data" "kelp pack --jobs $jobs" "$folder" "'$PWD/$kelp' pack {name} -o {out}.bin --level 9 --jobs $jobs --quiet && mv {out}.bin {out}"
    done
    peer_folder "$data" "kelp pack" "$folder" "'$PWD/$kelp' pack {name} -o {out}.bin --level 9 --quiet && mv {out}.bin {out}"
    peer_folder "$data" "kelp pack --optimal" "$folder" "'$PWD/$kelp' pack {name} -o {out}.bin --optimal --quiet && mv {out}.bin {out}"
    peer_folder "$data" "kelp pack --optimal --window 16M" "$folder" "'$PWD/$kelp' pack {name} -o {out}.bin --optimal --window 16M --quiet && mv {out}.bin {out}"
  fi
  peer_folder "$data" "zip -9 -r" "$folder" 'zip -9 -r -q {out}.zip {name} && mv {out}.zip {out}'
  # Two cores only, as a small machine has them: kelp's default jobs follow the affinity.
  if [ -x "$kelp" ] && command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; then
    peer_folder "${data%/}@2cores/" "kelp pack" "$folder" "taskset -c 0,1 '$PWD/$kelp' pack {name} -o {out}.bin --level 9 --quiet && mv {out}.bin {out}"
    peer_folder "${data%/}@2cores/" "zip -9 -r" "$folder" 'taskset -c 0,1 zip -9 -r -q {out}.zip {name} && mv {out}.zip {out}'
  fi
  peer_folder "$data" "tar + gzip -9" "$folder" 'tar -cf - {name} | gzip -9 > {out}'
  peer_folder "$data" "tar + zstd -19 -T0" "$folder" 'tar -cf - {name} | zstd -19 -T0 -q > {out}'
  peer_folder "$data" "7z a -mx=9" "$folder" '7z a -mx=9 -bd -bso0 {out}.7z {name} && mv {out}.7z {out}'
done

# One large file across the jobs, against zip -9 -r of the same folder.
if [ -x "$kelp" ]; then
  large=$(ls -S "${files[@]}" | head -n 1)
  mkdir -p "$work/large"
  cp "$large" "$work/large/"
  data="$(basename "$large") alone/"
  echo "--- $data" >&2
  for jobs in 1 2 4 8; do
    peer_folder "$data" "kelp pack --jobs $jobs" "$work/large" "'$PWD/$kelp' pack {name} -o {out}.bin --level 9 --jobs $jobs --quiet && mv {out}.bin {out}"
  done
  peer_folder "$data" "kelp pack" "$work/large" "'$PWD/$kelp' pack {name} -o {out}.bin --level 9 --quiet && mv {out}.bin {out}"
  peer_folder "$data" "zip -9 -r" "$work/large" 'zip -9 -r -q {out}.zip {name} && mv {out}.zip {out}'
  rm -rf "$work/large"
fi

# The table. Peers: per file, packing speed against gzip -9 and unpacking speed against
# gzip -d (of the gzip -9 output); per folder, wall time and size against zip -9 -r.
echo "Machine: $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
awk '
function mbs(bytes, seconds) { return seconds == "-" || seconds <= 0 ? "-" : sprintf("%.1f", bytes / seconds / 1e6) }
{
  data[NR] = $1; n = split($0, f, " ")
  # tool names hold spaces: the fields after the data are: tool... out in pack unpack unbytes peak
  peak[NR] = f[n]; unbytes[NR] = f[n-1]; unpack[NR] = f[n-2]; pack[NR] = f[n-3]
  in_[NR] = f[n-4]; out[NR] = f[n-5]
  tool[NR] = f[2]; for (k = 3; k <= n - 6; ++k) tool[NR] = tool[NR] " " f[k]
  folder[NR] = data[NR] ~ /\/$/
  if (!folder[NR] && tool[NR] == "gzip -9") { gzpack[data[NR]] = pack[NR]; gzunpack[data[NR]] = unpack[NR]; gzsize[data[NR]] = out[NR] }
  if (folder[NR] && tool[NR] == "zip -9 -r") { zippack[data[NR]] = pack[NR]; zipsize[data[NR]] = out[NR] }
}
END {
  print "| data | tool | size | size/input | pack MB/s | unpack MB/s | wall s | peak MiB | pack speed x peer | unpack speed x peer | size x peer |"
  print "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  for (r = 1; r <= NR; ++r) {
    d = data[r]
    ratio = in_[r] > 0 ? sprintf("%.3f", out[r] / in_[r]) : "-"
    pk = peak[r] == "-" ? "-" : sprintf("%.1f", peak[r] / 1024)
    if (folder[r]) {
      sx = zippack[d] > 0 && pack[r] > 0 ? sprintf("%.2f", zippack[d] / pack[r]) : "-"
      zx = zipsize[d] > 0 ? sprintf("%.3f", out[r] / zipsize[d]) : "-"
      printf "| %s | %s | %d | %s | %s | - | %.2f | %s | %s | - | %s |\n", d, tool[r], out[r], ratio, mbs(in_[r], pack[r]), pack[r], pk, sx, zx
      continue
    }
    px = pack[r] != "-" && pack[r] > 0 && gzpack[d] > 0 ? sprintf("%.2f", gzpack[d] / pack[r]) : "-"
    ux = unpack[r] != "-" && unpack[r] > 0 && gzunpack[d] > 0 ? sprintf("%.2f", gzunpack[d] / unpack[r]) : "-"
    zx = out[r] > 0 ? sprintf("%.3f", out[r] / gzsize[d]) : "-"
    wall = pack[r] == "-" ? "-" : sprintf("%.2f", pack[r])
    printf "| %s | %s | %d | %s | %s | %s | %s | %s | %s | %s | %s |\n", d, tool[r], out[r], ratio, mbs(in_[r], pack[r]), mbs(unbytes[r], unpack[r]), wall, pk, px, ux, zx
  }
}' "$rows"
echo
echo "Peers: per file, pack speed against gzip -9 and unpack speed against gzip -d; per folder, wall time and size against zip -9 -r (above 1: kelp is faster or larger)."
echo "Rows of a folder@2cores ran under taskset -c 0,1, kelp pack with its default jobs."
echo "kelp rows per file are in-process (bench/block_bench, best of up to 5 runs; the --optimal rows bench/optimal_bench, one run on one thread, the level-9 block it is weighed against included); peers run as programs reading the page cache and writing to a file or /dev/null, with the time of the same command on an empty file (start-up) taken off. Folder rows are whole programs, start-up included, best wall time of three runs; kelp pack without --jobs packs on as many threads as the processors it may run on."
echo
echo "The --optimal rows: size against level 9 and the strongest peers of the same run (below 1: kelp is smaller)."
echo
awk '
{
  n = split($0, f, " "); d = f[1]; out = f[n-5]; in_ = f[n-4]; pack = f[n-3]
  tool = f[2]; for (k = 3; k <= n - 6; ++k) tool = tool " " f[k]
  size[d, tool] = out; input[d] = in_; seconds[d, tool] = pack
  if (tool ~ /--optimal/ && !((d, tool) in seen)) { seen[d, tool] = 1; order[++rows] = d SUBSEP tool }
  if (!(d in known)) { known[d] = 1; datas[++count] = d }
}
function x(a, b) { return a > 0 && b > 0 ? sprintf("%.3f", a / b) : "-" }
END {
  print "| data | tool | size | x level 9 | x gzip -9 | x zstd -19 | x xz -6 or 7z | pack MB/s |"
  print "|---|---|---:|---:|---:|---:|---:|---:|"
  for (r = 1; r <= rows; ++r) {
    split(order[r], key, SUBSEP); d = key[1]; t = key[2]
    folder = d ~ /\/$/
    l9 = folder ? size[d, "kelp pack"] : size[d, "kelp L9"]
    gz = folder ? size[d, "tar + gzip -9"] : size[d, "gzip -9"]
    zs = folder ? size[d, "tar + zstd -19 -T0"] : size[d, "zstd -19"]
    xz = folder ? size[d, "7z a -mx=9"] : size[d, "xz -6"]
    s = seconds[d, t]
    printf "| %s | %s | %d | %s | %s | %s | %s | %s |\n", d, t, size[d, t], x(size[d, t], l9), x(size[d, t], gz), x(size[d, t], zs), x(size[d, t], xz), (s > 0 ? sprintf("%.1f", input[d] / s / 1e6) : "-")
    if (!folder) { total[t] += size[d, t]; total9[t] += l9; totalgz[t] += gz; totalzs[t] += zs; totalxz[t] += xz; totalin[t] += input[d]; totals[t] += s }
  }
  split("kelp --optimal|kelp --optimal --window 16M", kinds, "|")
  for (k = 1; k <= 2; ++k) if ((t = kinds[k]) in total)
    printf "| the files together | %s | %d | %s | %s | %s | %s | %.1f |\n", t, total[t], x(total[t], total9[t]), x(total[t], totalgz[t]), x(total[t], totalzs[t]), x(total[t], totalxz[t]), totalin[t] / totals[t] / 1e6
}' "$rows"

# Reading a package against gzip (bench/reading.sh), on the same build and files.
if [ -x "$kelp" ]; then
  echo
  echo "Reading a package of one file (level 9) against gzip on the gzip -9 file: time x gzip's (below 1: kelp is faster)."
  echo
  KELP_READING_BUILD=$build bench/reading.sh "${files[@]}"
fi
# Where the segment parses meet: segments of 1 MiB (64 KiB for files below 4 MiB), level 9.
echo
echo "Splice distances at level 9 (bytes from a segment's start to where its steps took over; parsed on: segments the calling thread had to parse on to meet):"
echo
echo "| data | segment | segments | met | min | median | max | parsed on | one thread s | 8 jobs s |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
splice_inputs=("${files[@]}")
for folder in "${folders[@]}"; do
  tar -cf "$work/$(basename "$folder").tar" -C "$(dirname "$folder")" "$(basename "$folder")"
  splice_inputs+=("$work/$(basename "$folder").tar")
done
for input in "${splice_inputs[@]}"; do
  segment=1048576
  [ "$(stat -c %s "$input")" -lt 4194304 ] && segment=65536
  "$splice_bench" --segment "$segment" --jobs 8 "$input" 9 |
    awk -v s="$segment" '{ n = split($2, p, "/"); printf "| %s | %d | %d | %d | %d | %d | %d | %d | %s | %s |\n", p[n], s, $4, $5, $6, $7, $8, $9, $11, $12 }'
done
rm -f "$work"/*.tar

# The pathological table (bench/pathological.sh), on the same build.
if [ "${KELP_CORPUS_PATHOLOGICAL:-1}" != 0 ]; then
  echo
  echo "Pathological inputs, levels 9 and 5 against gzip -9 and gzip -6:"
  KELP_PATHOLOGICAL_BUILD=$build bench/pathological.sh "${KELP_PATHOLOGICAL_LENGTH:-8388608}" || true
fi

# Levels 1, 5 and 9 against gzip on record-shaped and unseen data (bench/level_ratios.sh), on
# the same build.
if [ "${KELP_CORPUS_RATIOS:-1}" != 0 ] && [ -x "$kelp" ]; then
  echo
  echo "Levels against gzip, on record-shaped and unseen data:"
  KELP_RATIOS_BUILD=$build bench/level_ratios.sh || true
fi
