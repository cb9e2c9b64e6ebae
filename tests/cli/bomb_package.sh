# bomb_package OUT SIZE COUNT [CLAIMED]: writes to OUT a package of COUNT packed entries
# (bomb0, bomb1, ...) of SIZE bytes each (or claiming CLAIMED bytes, in the record and the
# block's header, while the stream makes SIZE), every one a block of one literal 'a' and one copy from
# distance 1 of the rest: about 26 bytes per entry, whatever SIZE (7 to 2^31 - 1). Sourced by
# the command-line cases and the memory benchmark.

# The little-endian bytes of a 32-bit value.
bomb_le32() {
  local v=$1
  printf "\\x$(printf %02x $((v & 255)))\\x$(printf %02x $(((v >> 8) & 255)))"
  printf "\\x$(printf %02x $(((v >> 16) & 255)))\\x$(printf %02x $(((v >> 24) & 255)))"
}

# The gamma code of a value of 2 or more: its bits below the leading one, each followed by
# 1, the last by 0.
bomb_gamma() {
  local v=$1 bits="" out="" i
  while [ "$v" -gt 0 ]; do bits=$((v & 1))$bits; v=$((v >> 1)); done
  bits=${bits:1}
  for ((i = 0; i < ${#bits}; i++)); do
    out+=${bits:i:1}
    if [ "$i" -lt $((${#bits} - 1)) ]; then out+=1; else out+=0; fi
  done
  printf %s "$out"
}

# The block: 8-bit literal mode (001 0000 0 1), the literal 'a' (1 01100001), a match
# (01) of distance 1 at offset width 8 (gamma 3, then 00000001) whose coded length is
# SIZE - 1 less the bonus of 4 for distances below 128, and the end (000 0000000 00).
bomb_block() {
  local size=$1 claimed=$2 bits word n
  bits="001000001"1"01100001"01"$(bomb_gamma 3)"00000001"$(bomb_gamma $((size - 5)))"00000000000
  while [ $((${#bits} % 32)) -ne 0 ]; do bits+=0; done
  printf 'QM'
  bomb_le32 "$claimed"
  bomb_le32 0 # no check value
  for ((n = 0; n < ${#bits}; n += 32)); do
    word=${bits:n:32}
    bomb_le32 $((2#$word))
  done
}

bomb_package() {
  local out=$1 size=$2 count=$3 claimed=${4:-$2} i stored crc
  bomb_block "$size" "$claimed" >"$out.block"
  stored=$(wc -c <"$out.block")
  crc=$(gzip -c <"$out.block" | tail -c 8 | head -c 4 | od -An -tu4 | tr -d ' ')
  {
    bomb_le32 "$count"
    printf 'Kelp\xa9Copper Fern Industries\r\n'
    for ((i = 0; i < count; i++)); do
      printf '\x01bomb%d\r\n\r\n' "$i"
      bomb_le32 "$claimed"; bomb_le32 "$stored"; bomb_le32 $((i * stored)); bomb_le32 "$crc"
    done
    for ((i = 0; i < count; i++)); do cat "$out.block"; done
  } >"$out"
  rm -f "$out.block"
}
