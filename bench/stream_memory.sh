#!/usr/bin/env bash
# Peak memory of reading one 200 MiB packed entry (level 1, text that packs) to its end:
# through PhysFS (examples/physfs/physfs_list), through the C stream (examples/c_api/
# stream_entry, from the start and from an offset near the end), and, for contrast, extracted
# whole by the C++ example (examples/read_package). The peak resident set of each command as
# /usr/bin/time -v gives it, and its wall time. The streams hold a window and a chunk, so
# their figures do not follow the entry's size; the whole extraction holds the entry.
#
#   bench/stream_memory.sh [SIZE_MIB]    default 200 (the 256 MiB default limits allow it)
#   KELP_STREAM_BUILD=DIR                a folder made by scripts/test-install (default
#                                        build/install-check): its prefix/ and examples/
set -euo pipefail
cd "$(dirname "$0")/.."

build=${KELP_STREAM_BUILD:-build/install-check}
[ -x "$build/examples/stream_entry" ] && [ -x "$build/examples/physfs_list" ] ||
  { echo "stream_memory: run scripts/test-install first (or set KELP_STREAM_BUILD)" >&2; exit 1; }
kelp=$PWD/$build/prefix/bin/kelp
mib=${1:-200}
size=$((mib * 1024 * 1024))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
{ seq 1 100000000 || true; } | head -c "$size" >"$work/in/big.txt" # seq stops at the pipe
"$kelp" pack "$work/in" -o "$work/big.bin" --level 1 --jobs 4 --quiet
rm -f "$work/in/big.txt"

peak() { # label command...: peak RSS in MiB and wall seconds; the output is counted
  local label=$1
  shift
  /usr/bin/time -f "%M %e" -o "$work/time" "$@" 2>/dev/null | wc -c >"$work/bytes" ||
    echo "$label: failed" >&2
  read -r kib seconds <"$work/time"
  awk -v l="$label" -v k="$kib" -v s="$seconds" -v b="$(cat "$work/bytes")" \
    'BEGIN { printf "| %s | %d | %.1f | %.2f |\n", l, b, k / 1024, s }'
}

echo "| reading ${mib} MiB packed entry | bytes out | peak MiB | s |"
echo "|---|---:|---:|---:|"
peak "PhysFS (physfs_list)" "$build/examples/physfs_list" "$work/big.bin" big.txt
peak "C stream (stream_entry)" "$build/examples/stream_entry" "$work/big.bin" big.txt
peak "C stream from offset $((size - 1000))" "$build/examples/stream_entry" "$work/big.bin" \
  big.txt $((size - 1000))
peak "whole, for contrast (read_package)" sh -c \
  "'$PWD/$build/examples/read_package' '$work/big.bin' big.txt /dev/stdout"
