#!/usr/bin/env bash
# Scale run for kelp: one folder of many small files, a tree 200 levels deep, names of 255
# bytes (a file and a folder), UTF-8 names with bytes above 0x7F, a name that is no UTF-8
# (bare Latin-1 bytes, which pack refuses by name, as UTF-8 cannot hold it) and a folder link
# back to a parent. pack, list, verify and extract must round-trip every other file;
# each command's wall time and peak memory (from /usr/bin/time -v) are printed as a table.
#
# Usage: bench/scale.sh [KELP] [FILES] [DEPTH]   defaults: build/native/cli/kelp 100000 200
# The tests run it small (tests/cli: cli.scale_small) to check the round trip only.
set -euo pipefail

kelp=$(realpath "${1:-build/native/cli/kelp}")
files=${2:-100000}
depth=${3:-200}
work=$(mktemp -d "${TMPDIR:-/tmp}/kelp-scale.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p src/many tmp
export TMPDIR=$work/tmp

fail() {
  echo "scale: FAIL: $*" >&2
  exit 1
}

for ((i = 0; i < files; i++)); do
  printf 'small file %d of the scale run\n' "$i" >"src/many/f$i"
done
deep=src/deep
for ((i = 0; i < depth; i++)); do deep=$deep/d$i; done
mkdir -p "$deep"
echo "at the bottom" >"$deep/bottom"
echo "half way" >"src/deep/d0/d1/d2/half"
long=$(printf 'n%.0s' $(seq 1 251)).txt # 255 bytes
longdir=$(printf 'd%.0s' $(seq 1 255))
mkdir "src/$longdir"
echo "long name" >"src/$long"
echo "long name in a long folder" >"src/$longdir/$long"
mkdir -p "src/$(printf 'caf\xc3\xa9')" "src/$(printf '\xe9t\xe9')"
echo "utf-8" >"src/$(printf 'caf\xc3\xa9')/$(printf 'na\xc3\xafve \xe2\x82\xac')"
echo "latin-1" >"src/$(printf '\xe9t\xe9')/$(printf '\xff\xa0\x80')"
ln -s .. "src/deep/d0/loop" # not followed: the scan must not run away
sources=$(find src -type f | wc -l)

# timed NAME COMMAND...: runs the command under /usr/bin/time -v and keeps one table row.
rows=()
timed() {
  local name=$1
  shift
  /usr/bin/time -v -o time.txt "$@" >out.txt 2>err.txt || {
    cat err.txt >&2
    fail "$name exited non-zero"
  }
  local wall rss
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' time.txt)
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' time.txt)
  rows+=("$(printf '%-8s %12s %10s MiB' "$name" "$wall" "$((rss / 1024))")")
}

# The Latin-1 name is refused, by name, and nothing is written; without it the rest packs.
if "$kelp" pack src -o p.bin --quiet 2>err.txt; then fail "a name that is no UTF-8 was packed"; fi
grep -qF "$(printf '\xe9t\xe9')/$(printf '\xff\xa0')" err.txt || fail "the refused name is not named"
[ ! -e p.bin ] || fail "a refused pack wrote the package"
rm -r "src/$(printf '\xe9t\xe9')"
sources=$(find src -type f | wc -l)
timed pack "$kelp" pack src -o p.bin --quiet
timed list "$kelp" list p.bin --json
entries=$(grep -o '"name"' out.txt | wc -l)
[ "$entries" -eq "$sources" ] || fail "$entries entries for $sources files"
timed verify "$kelp" verify p.bin
timed extract "$kelp" extract p.bin -C back
# The link is not followed, so the extracted tree is the source without it.
rm "src/deep/d0/loop"
diff -r src back >/dev/null || fail "extracted tree differs from the source"
[ -z "$(ls tmp)" ] || fail "temporary files left behind"

echo "scale: $sources files ($files in one folder, a tree $depth deep), package $(stat -c %s p.bin) bytes"
printf '%-8s %12s %14s\n' command "wall" "peak memory"
printf '%s\n' "${rows[@]}"
