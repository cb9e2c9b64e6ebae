#!/usr/bin/env bash
# Command-line cases for kelp. Usage: cli_test.sh CASE KELP-COMMAND...
# The command is a prefix list, so the same cases run natively ("path/kelp") and against the
# Windows build ("wine path/kelp.exe"). Each case works in its own temporary folder with
# relative paths, and fails with a message naming the check.
set -uo pipefail

case_name=$1
shift
KELP=("$@")
# The source tree, for the cases that check what the README shows.
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kelp-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir private-tmp
export TMPDIR=$work/private-tmp TMP=$work/private-tmp TEMP=$work/private-tmp
unset KELP_PASSWORD

fail() {
  echo "FAIL [$case_name]: $*" >&2
  [ -f err ] && { echo "--- stderr:" >&2; cat err >&2; }
  exit 1
}

# run EXPECTED-EXIT ARGS...: runs kelp, stdout to out, stderr to err.
run() {
  local expected=$1
  shift
  "${KELP[@]}" "$@" >out 2>err </dev/null
  local status=$?
  # Wine now and then ends a program on a busy machine before its main() runs: a failing
  # status with no output at all, which kelp never gives (every failure says why). Or its
  # own client loses the wineserver's connection and says "wine client error", which is
  # Wine's text, never kelp's. Those cases alone run once more, said on stderr
  # (cmake/wine_test.sh does the same for the test programs).
  if [ "${KELP[0]}" = wine ] && { { [ "$status" -ne 0 ] && [ "$status" -ne "$expected" ] &&
    [ ! -s out ] && [ ! -s err ]; } || grep -qs "^wine client error:" out err; }; then
    echo "cli_test: kelp $* ended with status $status before printing anything, or Wine's" \
      "client lost its server; run again" >&2
    "${KELP[@]}" "$@" >out 2>err </dev/null
    status=$?
  fi
  tr -d '\r' <out >out.t && mv out.t out
  tr -d '\r' <err >err.t && mv err.t err
  [ "$status" -eq "$expected" ] || fail "kelp $* exited $status, expected $expected"
}

expect_err() { grep -q -- "$1" err || fail "stderr lacks '$1'"; }
expect_out() { grep -q -- "$1" out || fail "stdout lacks '$1'"; }
# No byte a terminal acts on in FILE, line ends aside: C0 controls, DEL, C1 in UTF-8.
no_controls() {
  ! LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$1" || fail "a control byte reached $1"
  ! LC_ALL=C grep -q $'\xc2[\x80-\x9f]' "$1" || fail "a C1 control reached $1"
}
no_temporaries() {
  local left
  left=$(find . -name '.kelp-*' -o -name 'kelp-*.dat' | head -1)
  [ -z "$left" ] || fail "temporary file left behind: $left"
}

# A tree with packable text, noise, an empty file, same names in two folders, deep folders.
make_tree() {
  mkdir -p "$1/gfx/icons" "$1/docs/deep/er" "$1/other"
  seq 1 20000 >"$1/numbers.txt"
  head -c 70000 /dev/urandom >"$1/gfx/noise.bin"
  for i in $(seq 1 300); do echo "line $i of the kelp readme, with some repeated words"; done >"$1/docs/readme"
  : >"$1/empty"
  echo "same name, first" >"$1/gfx/same"
  echo "same name, second" >"$1/other/same"
  printf 'x' >"$1/docs/deep/er/one"
  head -c 5000 /dev/zero >"$1/gfx/icons/zeros"
}

le32() {
  local v=$1
  printf "\\x$(printf %02x $((v & 255)))\\x$(printf %02x $(((v >> 8) & 255)))"
  printf "\\x$(printf %02x $(((v >> 16) & 255)))\\x$(printf %02x $(((v >> 24) & 255)))"
}
tag() { le32 "$1"; printf 'Kelp\xa9Copper Fern Industries\r\n'; }
# record KIND NAME FOLDER SIZE OFFSET CRC: a stored record (source size = stored size).
record() {
  printf "\\x0$1"
  printf '%s\r\n%s\r\n' "$2" "$3"
  le32 "$4"; le32 "$4"; le32 "$5"; le32 "$6"
}
# sized_record KIND NAME FOLDER ORIGINAL STORED OFFSET CRC: a record with both sizes given.
sized_record() {
  printf "\\x0$1"
  printf '%s\r\n%s\r\n' "$2" "$3"
  le32 "$4"; le32 "$5"; le32 "$6"; le32 "$7"
}
crc_of() { gzip -c | tail -c 8 | head -c 4 | od -An -tu4 | tr -d ' '; }
# bomb_package OUT SIZE COUNT: entries of SIZE bytes in about 26 bytes each.
source "$source_dir/tests/cli/bomb_package.sh"

case_usage() {
  run 2
  expect_err "kelp: "
  run 2 pack
  run 2 pack src -o x --level 10
  expect_err "level"
  run 2 frobnicate
  expect_err "unknown command 'frobnicate'"
  run 2 extrac x.bin
  expect_err "unknown command 'extrac'; did you mean 'extract'?"
  run 2 pack src -o x --password secret
  run 0 --version
  expect_out "^kelp [0-9]"
  # Every command: its help with the exit codes, --version, and "kelp help COMMAND". Help
  # begins with its usage line, which names the program as a user types it, not by the path it
  # was started by.
  for command in pack list verify extract; do
    run 0 "$command" --help
    [[ "$(head -n 1 out)" == "Usage: kelp $command [OPTIONS] "* ]] ||
      fail "$command --help begins '$(head -n 1 out)'"
    expect_out "Exit codes: 0 success, 1 failed operation, 2 usage error, 128 + N"
    run 0 "$command" --version
    expect_out "^kelp [0-9]"
    run 0 help "$command"
    [[ "$(head -n 1 out)" == "Usage: kelp $command [OPTIONS] "* ]] ||
      fail "help $command begins '$(head -n 1 out)'"
  done
  for form in --help help; do
    run 0 "$form"
    [ "$(head -n 1 out)" = "Usage: kelp [OPTIONS] SUBCOMMAND" ] || fail "kelp $form begins '$(head -n 1 out)'"
  done
  # The password paragraph only where a password is taken; no machine's core count.
  for command in pack verify extract; do
    run 0 "$command" --help
    expect_out "casual eyes"
  done
  run 0 list --help
  grep -q "casual eyes" out && fail "the password paragraph under list"
  run 0 pack --help
  expect_out "the number of cores"
  run 0 help
  expect_out "kelp help COMMAND"
  run 2 help frobnicate
}

# -q and -v on every command, and a failed write of standard output is exit 1 with the
# system's reason.
case_quiet_verbose() {
  make_tree src
  run 0 pack src -o p.bin -v --jobs 2
  expect_out "^docs.readme$"
  expect_out "^p.bin: 8 entries"
  run 0 pack src -o p.bin -q
  [ ! -s out ] && [ ! -s err ] || fail "pack -q printed"
  run 0 verify p.bin -v
  expect_out "p.bin: numbers.txt: ok"
  run 0 verify p.bin -q
  [ ! -s out ] || fail "verify -q printed"
  run 0 extract p.bin -C dest -v
  expect_out "^numbers.txt$"
  run 0 extract p.bin -C again -q
  [ ! -s out ] || fail "extract -q printed"
  run 0 list p.bin -q
  grep -q "entries" out && fail "list -q printed its summary"
  expect_out "numbers.txt"
  run 0 list p.bin -v
  expect_out "offset  path"
  if [ -w /dev/full ]; then
    "${KELP[@]}" list p.bin >/dev/full 2>err
    local status=$?
    [ "$status" -eq 1 ] || fail "a failed write of standard output exited $status"
    expect_err "standard output: writing failed"
  fi
}

case_roundtrip() {
  make_tree src
  printf 'pw-file\r\nsecond line\n' >pwfile
  for level in 0 5 9; do
    for password in none env file; do
      local opts=() env=()
      case $password in
        env) opts=(--encrypt); env=(KELP_PASSWORD=s3cret) ;;
        file) opts=(--password-file pwfile) ;;
      esac
      rm -rf out.bin back
      env "${env[@]}" "${KELP[@]}" pack src -o out.bin --level "$level" "${opts[@]}" >out 2>err ||
        fail "pack level $level password $password"
      env "${env[@]}" "${KELP[@]}" verify out.bin "${opts[@]}" >out 2>err ||
        fail "verify level $level password $password"
      env "${env[@]}" "${KELP[@]}" extract out.bin -C back "${opts[@]}" >out 2>err ||
        fail "extract level $level password $password"
      diff -r src back >/dev/null || fail "extracted tree differs (level $level, $password)"
      if [ "$password" != none ]; then
        run 1 verify out.bin
        expect_err "CRC-32 mismatch"
      fi
    done
  done
  # The password file's first line, without its CR LF, is the password.
  KELP_PASSWORD=pw-file "${KELP[@]}" verify out.bin --encrypt >out 2>err || fail "password file line"
  no_temporaries
}

case_levels_differ() {
  make_tree src
  run 0 pack src -o l0.bin --level 0 --quiet
  run 0 pack src -o l9.bin --level 9 --quiet
  [ "$(wc -c <l9.bin)" -lt "$(wc -c <l0.bin)" ] || fail "level 9 is not smaller than level 0"
  [ ! -s out ] || fail "--quiet printed something"
}

# The package is the same whatever the number of files packed at once.
case_jobs() {
  make_tree src
  for i in $(seq 1 40); do seq 1 $((i * 150)) >"src/docs/n$i"; done
  run 0 pack src -o j1.bin --jobs 1 --quiet
  run 0 pack src -o j4.bin --jobs 4 --quiet
  cmp -s j1.bin j4.bin || fail "--jobs 4 gave another package than --jobs 1"
  run 0 pack src -o default.bin --quiet
  cmp -s j1.bin default.bin || fail "the default number of jobs gave another package"
  for jobs in 1 3; do
    KELP_PASSWORD=s3cret "${KELP[@]}" pack src -o "e$jobs.bin" --encrypt --jobs "$jobs" >out 2>err ||
      fail "enciphered pack with --jobs $jobs"
  done
  cmp -s e1.bin e3.bin || fail "enciphered: --jobs 3 gave another package than --jobs 1"
  run 2 pack src -o j0.bin --jobs 0
  expect_err "jobs"
  [ ! -e j0.bin ] || fail "--jobs 0 wrote a package"
  run 2 pack src -o jx.bin --jobs many
  no_temporaries
}

# --update against a full pack of the same folder and options, one change at a time: the
# packages are the same byte for byte, the entries kept are counted, and the note says why
# nothing could be kept. Columns: name | first pack's options | update's options | change |
# the note on stderr ('' for none) | entries reused (of the tree's 7 that are not empty).
case_update() {
  local cases=(
    "size|||echo more >>src/docs/readme||6"
    "content|||overwrite_byte src/numbers.txt 50000||6"
    "added|||seq 1 999 >src/gfx/added||7"
    "removed|||rm src/gfx/same||6"
    "renamed|||mv src/gfx/same src/gfx/moved||6"
    "sorted|--sort name|--sort name|echo more >>src/other/same||6"
    "jobs|--jobs 1|--jobs 3|:||7"
    "level|--level 5||:|was packed with other settings; packing every file|0"
    "password|--encrypt|--encrypt|export KELP_PASSWORD=other|was packed with other settings; packing every file|0"
    "same-password|--encrypt|--encrypt|echo more >>src/docs/readme||6"
    "missing|||rm out.bin|does not exist yet; packing every file|0"
    "not-a-package|||echo 'not a package' >out.bin|is not a package|0"
    "damaged|--sort name|--sort name|damage_last_byte out.bin||6"
  )
  local line name first again change note reused
  for line in "${cases[@]}"; do
    IFS='|' read -r name first again change note reused <<<"$line"
    rm -rf src out.bin full.bin
    make_tree src
    unset KELP_PASSWORD
    [[ $first == *--encrypt* ]] && export KELP_PASSWORD=s3cret
    # shellcheck disable=SC2086
    run 0 pack src -o out.bin $first --quiet
    eval "$change"
    # shellcheck disable=SC2086
    run 0 pack src -o out.bin --update $again -v
    if [ -n "$note" ]; then
      expect_err "$note"
    else
      ! grep -q "packing every file" err || fail "$name: a note where entries could be kept"
    fi
    grep -q "out.bin: $reused entr[a-z]* (.*) reused" out || fail "$name: not $reused reused"
    [ "$(grep -c '(reused)$' out)" -eq "$reused" ] || fail "$name: -v does not mark $reused"
    # shellcheck disable=SC2086
    run 0 pack src -o full.bin $again --quiet
    unset KELP_PASSWORD
    cmp -s out.bin full.bin || fail "$name: --update gave another package than a full pack"
    no_temporaries
  done
  run 2 pack src -o - --update
  expect_err "update"
}
# overwrite_byte FILE AT: byte AT of FILE becomes 'Z'.
overwrite_byte() { printf 'Z' | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null; }
# The last byte of a package, inside its last entry's stored bytes.
damage_last_byte() { overwrite_byte "$1" $(($(wc -c <"$1") - 1)); }

# Files large enough to be parsed in segments across the jobs pack as on one thread, also
# when two are packed at once.
case_large_file_jobs() {
  mkdir src
  { seq 1 400000; head -c 300000 /dev/urandom; seq 7 3 900000; } >src/large.txt
  head -c 1000000 /dev/urandom | od -An -tx1 | head -c 4500000 >src/large-hex.txt
  echo "small one" >src/small
  run 0 pack src -o j1.bin --jobs 1 --quiet
  run 0 pack src -o j8.bin --jobs 8 --quiet
  cmp -s j1.bin j8.bin || fail "--jobs 8 gave another package than --jobs 1 for a large file"
  run 0 verify j8.bin
  [ "$(wc -c <j8.bin)" -lt "$(wc -c <src/large.txt)" ] || fail "the large file was not packed"
}

# --optimal: the same package whatever --jobs, every entry no larger than at level 9, and
# everything reads back; with --window too; and its options' misuse refused.
case_optimal() {
  make_tree src
  for i in $(seq 1 12); do seq 1 $((i * 700)) | tac >"src/docs/n$i"; done
  run 0 pack src -o l9.bin --jobs 1 --quiet
  for window in "" "--window 16M"; do
    # shellcheck disable=SC2086
    run 0 pack src -o j1.bin --optimal $window --jobs 1 --quiet
    # shellcheck disable=SC2086
    run 0 pack src -o j4.bin --optimal $window --jobs 4 --quiet
    cmp -s j1.bin j4.bin || fail "--optimal $window: --jobs 4 gave another package than --jobs 1"
    run 0 verify j1.bin
    rm -rf x && run 0 extract j1.bin -C x --quiet
    diff -r src x >/dev/null || fail "--optimal $window: extracted files differ from the folder"
    run 0 list l9.bin && awk 'NR > 1 && NF == 6 { print $6, $3 }' out | sort >l9.sizes
    run 0 list j1.bin && awk 'NR > 1 && NF == 6 { print $6, $3 }' out | sort >opt.sizes
    [ -s l9.sizes ] && [ "$(wc -l <opt.sizes)" -eq "$(wc -l <l9.sizes)" ] ||
      fail "--optimal $window: other entries"
    join l9.sizes opt.sizes | awk '$3 > $2 { bad = 1; print } END { exit bad }' >larger ||
      fail "--optimal $window: entries larger than at level 9: $(cat larger)"
    [ "$(wc -c <j1.bin)" -lt "$(wc -c <l9.bin)" ] || fail "--optimal $window: not smaller than level 9"
  done
  run 2 pack src -o w.bin --window 1M
  expect_err "--window requires --optimal"
  run 2 pack src -o w.bin --optimal --level 5
  expect_err "--level and --optimal exclude each other"
  run 2 pack src -o w.bin --optimal --window 17M
  expect_err "not a size from 1K to 16M"
  run 2 pack src -o w.bin --optimal --window 1000
  [ ! -e w.bin ] || fail "a refused --window wrote a package"
  no_temporaries
}

# What a user of other archivers expects of a pack: the output never packed into itself, a
# password in the environment that is not used said so, entries in name order on request,
# and the package on standard output.
case_pack_manners() {
  make_tree src
  run 0 pack src -o src/self.bin --quiet
  run 0 pack src -o src/self.bin --quiet
  expect_err "self.bin: is the package being written; not packed"
  run 0 list src/self.bin
  grep -q "self.bin" out && fail "the package was packed into itself"
  KELP_PASSWORD=unused "${KELP[@]}" pack src -o plain.bin --quiet >out 2>err ||
    fail "pack with KELP_PASSWORD set"
  expect_err "KELP_PASSWORD: is set, but without --encrypt the package is not enciphered"
  run 0 verify plain.bin
  # The same tree made in another order packs to the same bytes with --sort name.
  mkdir copy
  for path in other/same numbers.txt gfx/icons/zeros gfx/same docs/readme empty \
    docs/deep/er/one gfx/noise.bin; do
    mkdir -p "copy/$(dirname "$path")" && cp "src/$path" "copy/$path"
  done
  rm -f src/self.bin
  run 0 pack src -o a.bin --sort name --quiet
  run 0 pack copy -o b.bin --sort name --quiet
  cmp -s a.bin b.bin || fail "--sort name gave two packages for the same tree"
  run 0 list a.bin
  awk 'NR > 1 && $NF ~ /\\|^[a-z]/ { print $NF }' out | sed '$d' >names
  [ "$(head -n 1 names)" = "empty" ] || fail "--sort name does not start with the top folder's files"
  run 2 pack src -o c.bin --sort size
  # -o -: the package on standard output, the summary on stderr; refused on a terminal.
  "${KELP[@]}" pack src -o - --sort name >piped.bin 2>err || fail "pack -o -"
  cmp -s a.bin piped.bin || fail "-o - wrote other bytes than -o FILE"
  expect_err "standard output: 8 entries"
  no_temporaries
  # (Wine keeps its server's folder, wine-*, in TMPDIR.)
  [ -z "$(ls private-tmp | grep -v '^wine-')" ] || fail "-o - left files in the temporary folder"
}

# Native only: a link that leads nowhere is left out with a warning naming it, and the pack
# succeeds; --strict makes it fail and leaves OUT as it was. A link to a file packs the file.
case_vanished_files() {
  mkdir src && seq 1 500 >src/real
  ln -s real src/alias
  ln -s nowhere src/dangling
  run 0 pack src -o p.bin --quiet
  expect_err "warning: src/dangling: left out: it vanished after the scan, or is a link that leads nowhere"
  [ "$(grep -c dangling err)" -eq 1 ] || fail "the dangling link was warned of more than once"
  run 0 list p.bin
  expect_out " alias$"
  grep -q dangling out && fail "the dangling link went in"
  echo "previous package" >q.bin
  run 1 pack src -o q.bin --strict
  expect_err "src/dangling: it vanished after the scan, or is a link that leads nowhere"
  [ "$(cat q.bin)" = "previous package" ] || fail "OUT changed under --strict"
  no_temporaries
}

# Native only: a package that replaces another keeps its permission bits; a new one gets the
# usual ones.
case_permissions_kept() {
  mkdir src && seq 1 300 >src/a
  (umask 022 && "${KELP[@]}" pack src -o p.bin --quiet) || fail "first pack"
  [ "$(stat -c %a p.bin)" = 644 ] || fail "a new package is $(stat -c %a p.bin), not 644"
  local mode
  for mode in 600 640 444; do
    chmod "$mode" p.bin
    run 0 pack src -o p.bin --quiet
    [ "$(stat -c %a p.bin)" = "$mode" ] || fail "a $mode package became $(stat -c %a p.bin)"
  done
}

# --max-size: a package whose entries would expand past the limit is refused before anything
# is written, by extract and verify alike.
case_max_size() {
  mkdir src && head -c 3000000 /dev/zero >src/zeros && echo small >src/small
  run 0 pack src -o p.bin --quiet
  [ "$(wc -c <p.bin)" -lt 100000 ] || fail "the zeros did not pack small"
  run 1 verify p.bin --max-size 1M
  expect_err "would expand to 3000006 bytes, more than --max-size allows (1048576); nothing checked"
  run 1 extract p.bin -C dest --max-size 2M
  expect_err "; nothing written"
  [ ! -e dest/zeros ] && [ ! -e dest/small ] || fail "files written past the limit"
  run 0 extract p.bin -C dest --max-size 3000006
  cmp -s dest/zeros src/zeros || fail "extraction within the limit"
  # The limit counts only the entries asked for.
  run 0 extract p.bin small -C only --max-size 1K
  run 2 verify p.bin --max-size 12Q
  expect_err "not a size"
}

# Packages of a few hundred bytes whose entries expand to a GiB each, and to 20 MB: verify
# and extract stream every entry, so they finish holding a window and a chunk per job (the
# memory itself is measured by bench/reading_memory.sh), and report as for any package.
case_bombs() {
  bomb_package big.bin 1073741824 3
  [ "$(wc -c <big.bin)" -lt 200 ] || fail "the package of 1 GiB entries is not small"
  local jobs i
  for jobs in 1 8; do
    run 0 verify big.bin --jobs "$jobs"
    expect_out "big.bin: all 3 entries verified"
  done
  run 1 verify big.bin --max-size 2G
  expect_err "would expand to 3221225472 bytes, more than --max-size allows"
  bomb_package mid.bin 20000000 3
  for jobs in 1 8; do
    run 0 extract mid.bin -C "out$jobs" --jobs "$jobs"
    expect_out "mid.bin: 3 files extracted into out$jobs"
    for i in 0 1 2; do
      [ "$(wc -c <"out$jobs/bomb$i")" -eq 20000000 ] || fail "bomb$i: wrong size (--jobs $jobs)"
      [ -z "$(tr -d a <"out$jobs/bomb$i" | head -c 1)" ] || fail "bomb$i: a byte other than 'a'"
    done
  done
  run 0 extract mid.bin bomb1 -O --jobs 8
  [ "$(wc -c <out)" -eq 20000000 ] || fail "-O gave the wrong size"
  # A block whose stream ends a byte short of the size it claims: found out at its end.
  bomb_package short.bin 20000000 1 20000001
  run 1 verify short.bin --jobs 8
  expect_err "short.bin: bomb0: damaged packed block"
  run 1 extract short.bin -C short
  [ -z "$(find short -type f)" ] || fail "a damaged entry was written"
  no_temporaries
}

# Reading as archivers do: a package from standard input, one entry to standard output,
# entries named either way or by folder or pattern, and several packages in one call.
case_reading() {
  make_tree src
  run 0 pack src -o p.bin --sort name --quiet
  run 0 pack src/docs -o q.bin --sort name --quiet
  "${KELP[@]}" list - <p.bin >out 2>err || fail "list -"
  tr -d '\r' <out >listed && grep -q "numbers.txt" listed || fail "list - shows no entries"
  "${KELP[@]}" verify - <p.bin >out 2>err || fail "verify -"
  expect_out "standard input: all 8 entries verified"
  # One entry's bytes, named with either separator; -O from standard input too.
  "${KELP[@]}" extract p.bin -O gfx/same >same 2>err || fail "extract -O"
  cmp -s same src/gfx/same || fail "-O wrote other bytes"
  "${KELP[@]}" extract - -O 'docs\deep\er\one' <p.bin >one 2>err || fail "extract - -O"
  cmp -s one src/docs/deep/er/one || fail "-O from standard input wrote other bytes"
  # A folder, with or without its last separator, gives everything below it.
  local form
  for form in docs docs/ 'docs\'; do
    rm -rf dest
    run 0 extract p.bin "$form" -C dest
    [ -f dest/docs/readme ] && [ -f dest/docs/deep/er/one ] || fail "folder '$form' not extracted"
    [ ! -e dest/numbers.txt ] || fail "folder '$form' took more than itself"
  done
  # Patterns, as --exclude takes them.
  rm -rf dest
  run 0 extract p.bin '*.txt' 'gfx/**' -C dest
  [ -f dest/numbers.txt ] && [ -f dest/gfx/icons/zeros ] && [ -f dest/gfx/noise.bin ] ||
    fail "patterns did not select"
  [ ! -e dest/docs/readme ] || fail "a pattern took what it does not match"
  run 1 extract p.bin no/such -C dest
  expect_err "p.bin: no/such: no such entry"
  # Several packages: a heading each; verify fails when one of them does.
  run 0 list p.bin q.bin
  expect_out "^p.bin:$"
  expect_out "^q.bin:$"
  run 0 verify p.bin q.bin
  expect_out "q.bin: all 2 entries verified"
  printf 'not a package' >bad.bin
  run 1 verify p.bin bad.bin q.bin
  expect_out "p.bin: all 8 entries verified"
  expect_out "q.bin: all 2 entries verified"
  expect_err "bad.bin"
}

# A package read from a stream (standard input, a FIFO, /dev/stdin): the tag is checked on the
# first bytes, so junk is refused before it is read, and a package is copied to a private
# temporary file rather than into memory. Memory stays bounded under ulimit -v whatever the
# stream's length, and the copy is gone afterwards.
case_streamed_input() {
  make_tree src
  run 0 pack src -o p.bin --sort name --quiet
  mkfifo pipe
  local how
  for how in - pipe /dev/stdin; do
    if [ "$how" = pipe ]; then
      cat p.bin >pipe &
      "${KELP[@]}" list pipe >out 2>err </dev/null || fail "list from a FIFO"
      wait
    else
      "${KELP[@]}" list "$how" <p.bin >out 2>err || fail "list $how"
    fi
    grep -q "numbers.txt" out || fail "list $how shows no entries"
  done
  # name | stream | memory limit in KiB | what kelp says
  local cases=(
    "zeros, 3 GB|head -c 3000000000 /dev/zero|2000000|not a package"
    "zeros, 300 MB|head -c 300000000 /dev/zero|200000|not a package"
    "a tag, then 300 MB of junk|{ head -c 33 p.bin; head -c 300000000 /dev/zero; }|200000|longer than"
    "nothing|:|200000|truncated")
  # AddressSanitizer reserves terabytes of address space up front, which no ulimit -v allows:
  # a sanitizer build runs the same streams without the limit.
  local sanitized=0
  ldd "${KELP[0]}" 2>/dev/null | grep -q libasan && sanitized=1
  local entry name stream limit says status
  for entry in "${cases[@]}"; do
    IFS='|' read -r name stream limit says <<<"$entry"
    ((sanitized)) && limit=unlimited
    bash -c "$stream" | (ulimit -v "$limit" && exec "${KELP[@]}" list -) >out 2>err
    status=$?
    [ "$status" -eq 1 ] || fail "$name: exit $status, expected 1"
    expect_err "standard input: .*$says"
  done
  [ -z "$(ls -A private-tmp)" ] || fail "a copy of standard input was left: $(ls -A private-tmp)"
}

# A file-size limit (ulimit -f) below an entry's size: the write fails with the system's
# words, kelp exits 1 and leaves no temporary, instead of dying of SIGXFSZ in silence.
case_file_size_limit() {
  mkdir src && head -c 3000000 /dev/urandom >src/noise && seq 1 300000 >src/numbers.txt
  run 0 pack src -o p.bin --quiet
  # what | arguments (the limit is 1000 blocks of 512 bytes, below both files)
  local cases=("extract|extract p.bin -C dest" "pack|pack src -o again.bin")
  local entry what arguments status
  for entry in "${cases[@]}"; do
    IFS='|' read -r what arguments <<<"$entry"
    mkdir -p dest
    # shellcheck disable=SC2086
    (ulimit -f 1000 && exec "${KELP[@]}" $arguments) >out 2>err </dev/null
    status=$?
    [ "$status" -eq 1 ] || fail "$what under ulimit -f: exit $status, expected 1"
    expect_err "File too large"
    no_temporaries
    [ -z "$(ls -A private-tmp)" ] || fail "$what left $(ls -A private-tmp)"
  done
  [ ! -e again.bin ] || fail "a pack cut short by the limit left its package"
  [ -z "$(ls -A dest)" ] || fail "an extract cut short by the limit left $(ls -A dest)"
}

# Two entries of one package for one path: the second is a clash, refused with or without
# --force (which replaces only what was there before the run), and the count says what is
# on disk. Windows tells names apart without letter case, so there case variants of a file
# or a folder are one path too.
case_extract_clashes() {
  local wine=0
  [ "${KELP[0]}" = wine ] && wine=1
  local one two
  one=$(printf 'one!' | crc_of) two=$(printf 'two!' | crc_of)
  # what | first folder, name | second folder, name | files on Linux | on Windows | refusal
  local rows=("same path||dup.txt||dup.txt|1|1|an earlier entry has the same path"
              "case variants of a file||A.txt||a.txt|2|1|an earlier entry has the same path"
              'case variants of a folder|Sub\\|x|sub\\|X|2|1|an earlier entry has the same path'
              'file against folder||d|d\\|x.txt|1|1|a file is in the way')
  local row what folder1 name1 folder2 name2 linux windows refusal force
  for row in "${rows[@]}"; do
    IFS='|' read -r what folder1 name1 folder2 name2 linux windows refusal <<<"$row"
    folder1=$(printf "$folder1") folder2=$(printf "$folder2")
    { tag 2; record 0 "$name1" "$folder1" 4 0 "$one"; record 0 "$name2" "$folder2" 4 4 "$two"
      printf 'one!two!'; } >c.bin
    local files=$linux
    ((wine)) && files=$windows
    for force in "" --force; do
      rm -rf dest
      if [ "$files" -eq 2 ]; then run 0 extract c.bin -C dest $force; else run 1 extract c.bin -C dest $force; fi
      expect_out "c.bin: $files files\? extracted"
      [ "$(find dest -type f | wc -l)" -eq "$files" ] || fail "$what $force: not $files files on disk"
      [ "$files" -eq 2 ] || grep -qF -- "$refusal" err || fail "$what $force: no '$refusal'"
      # The first entry is the one on disk.
      [ "$(cat "dest/$(printf '%s' "$folder1" | tr '\\' /)$name1")" = 'one!' ] ||
        fail "$what $force: the first entry was replaced"
    done
  done
}

# Entry paths near and past Windows' old 260-character limit, under a short and a long
# target folder: every one is extracted whole, temporaries and all (kelp.exe writes through
# the long-path form).
case_extract_path_lengths() {
  local crc
  crc=$(printf 'deep' | crc_of)
  local length target
  for length in 230 247 259 300; do
    # Folders of 39 letters and a '\', then the name to make up the length.
    local folder="" part
    part=$(printf 'e%.0s' $(seq 1 39))
    while [ $((${#folder} + 40 + 10)) -le "$length" ]; do folder+="$part\\"; done
    local name
    name=$(printf 'a%.0s' $(seq 1 $((length - ${#folder}))))
    { tag 1; record 0 "$name" "$folder" 4 0 "$crc"; printf 'deep'; } >deep.bin
    for target in ttt "$(printf 't%.0s' $(seq 1 60))"; do
      rm -rf "$target"
      run 0 extract deep.bin -C "$target"
      [ "$(cat "$target/$(printf '%s' "$folder" | tr '\\' /)$name")" = deep ] ||
        fail "a path of $length characters under a ${#target}-character folder was not written"
      [ -z "$(find "$target" -name '.kelp-*')" ] || fail "a temporary was left ($length)"
    done
  done
}

# A large entry stored unchanged is checked and written piece by piece; damaged, it fails its
# CRC-32 and leaves no file under its name.
case_large_stored() {
  mkdir src && head -c 5000000 /dev/urandom >src/noise
  run 0 pack src -o p.bin --quiet
  run 0 list p.bin
  expect_out "stored .*5000000 .*5000000"
  run 0 verify p.bin
  run 0 extract p.bin -C dest
  cmp -s dest/noise src/noise || fail "the stored entry came out other than it went in"
  KELP_PASSWORD=k "${KELP[@]}" pack src -o e.bin --encrypt --quiet >out 2>err || fail "pack --encrypt"
  KELP_PASSWORD=k "${KELP[@]}" extract e.bin --encrypt -C enc >out 2>err || fail "extract --encrypt"
  cmp -s enc/noise src/noise || fail "the enciphered stored entry came out other than it went in"
  # One byte near the end of the entry turned into its complement.
  local size byte
  size=$(wc -c <p.bin)
  byte=$(dd if=p.bin bs=1 skip=$((size - 100)) count=1 2>/dev/null | od -An -tu1 | tr -d ' ')
  printf "\\$(printf '%03o' $((255 - byte)))" | dd of=p.bin bs=1 seek=$((size - 100)) conv=notrunc 2>/dev/null
  run 1 verify p.bin
  expect_err "noise: CRC-32 mismatch"
  run 1 extract p.bin -C bad
  expect_err "noise: CRC-32 mismatch"
  [ ! -e bad/noise ] || fail "a damaged entry was written under its name"
  no_temporaries
}

# Many packs on several threads in a row: every one exits 0 with its package in place and the
# same bytes (a worker's memory used to be freed by a per-thread destructor at thread exit,
# which crashed now and then under Windows). KELP_STRESS_RUNS sets the count.
case_jobs_stress() {
  make_tree src
  for i in $(seq 1 12); do seq 1 $((i * 900)) >"src/docs/n$i"; done
  run 0 pack src -o first.bin --jobs 1 --quiet
  local n
  for ((n = 0; n < ${KELP_STRESS_RUNS:-40}; ++n)); do
    rm -f again.bin
    run 0 pack src -o again.bin --jobs 4 --quiet
    cmp -s first.bin again.bin || fail "run $n: the package differs or is missing"
  done
  no_temporaries
}

case_list() {
  make_tree src
  run 0 pack src -o p.bin
  [ ! -s err ] || fail "pack wrote to stderr that is not a terminal"
  run 0 list p.bin
  expect_out "kind .* saved .* path"
  expect_out "packed .* [1-9][0-9]*\.[0-9]%  [0-9A-F]*  numbers.txt"
  # Space saved: none for an entry stored as it was.
  expect_out "stored .*70000 .*70000  *0.0%  .* gfx.noise.bin"
  expect_out "empty .* 0 .* 1 .*E96CCF45  empty"
  expect_out "gfx.same"
  expect_out "other.same"
  # Every row's figure is the saved share of its own listed sizes, in tenths of a percent,
  # rounded to the nearest (either neighbour on an exact half, which a double may round
  # either way).
  awk 'NR > 1 && NF == 6 && $4 != "-" {
         tenths = 1000 * ($2 - $3) / $2; low = int(tenths); if (tenths < low) low -= 1
         shown = $4; sub(/%$/, "", shown); shown = int(shown * 10 + (shown < 0 ? -0.5 : 0.5))
         ok = (tenths - low < 0.5) ? shown == low : (tenths - low > 0.5) ? shown == low + 1 \
              : (shown == low || shown == low + 1)
         if (!ok) print }' out >wrong
  [ ! -s wrong ] || fail "saved figures that do not follow from the sizes: $(cat wrong)"
  [ "$(awk 'NR > 1 && NF == 6 && $4 ~ /%$/' out | wc -l)" -eq 7 ] || fail "not 7 rows with a saved figure"
  # Figures worked out by hand for sizes chosen for them, in a package made here (list reads
  # the table only; a packed entry holds more than a block header's 14 bytes). Rows: kind,
  # original, stored, saved as shown.
  local rows=(1 1000 250 75.0% 1 3000 1000 66.7% 1 3000 2000 33.3% 1 80 70 12.5%
              1 10000 9990 0.1% 1 100 150 -50.0% 0 7 7 0.0% 1 20000000 20 100.0%)
  local i offset=0 count=$((${#rows[@]} / 4)) crc
  crc=$(printf 'x' | crc_of)
  { tag "$count"
    for ((i = 0; i < ${#rows[@]}; i += 4)); do
      sized_record "${rows[i]}" "r$i" "" "${rows[i + 1]}" "${rows[i + 2]}" "$offset" "$crc"
      offset=$((offset + rows[i + 2]))
    done
    head -c "$offset" /dev/zero; } >known.bin
  run 0 list known.bin
  for ((i = 0; i < ${#rows[@]}; i += 4)); do
    local row
    row=$(awk -v name="r$i" '$6 == name { print $2, $3, $4 }' out)
    [ "$row" = "${rows[i + 1]} ${rows[i + 2]} ${rows[i + 3]}" ] ||
      fail "an entry of ${rows[i + 1]} bytes stored in ${rows[i + 2]} listed as '$row', not saving ${rows[i + 3]}"
  done
  run 0 list p.bin --json
  expect_out '"folder": "gfx\\\\", "name": "same", "path": "gfx/same"'
  expect_out '"folder": "docs\\\\deep\\\\er\\\\", "name": "one", "path": "docs/deep/er/one"'
  expect_out '"kind": "empty", "original": 0, "stored": 1'
}

case_empty_package() {
  mkdir src
  echo a >src/a.o
  run 0 pack src -o p --exclude '*.o'
  [ -f p.bin ] || fail ".bin not appended"
  [ "$(wc -c <p.bin)" -eq 33 ] || fail "empty package is not 33 bytes"
  expect_err "warning: no files to pack: src"
  run 0 pack src -o q.BIN
  [ -f q.BIN ] && [ ! -f q.BIN.bin ] || fail ".BIN got a second extension"
}

case_exclude() {
  make_tree src
  run 0 pack src -o p.bin --exclude '*.bin' --exclude 'docs' --exclude 'other/same'
  run 0 list p.bin
  ! grep -q "noise.bin\|readme\|other.same\|deep" out || fail "excluded file packed"
  expect_out "gfx.same"
  run 0 pack src -o p.bin --no-subfolders
  run 0 list p.bin
  expect_out "2 entries"
}

case_placeholder() {
  mkdir src
  printf ' ' >src/space
  : >src/empty
  run 0 pack src -o p.bin
  expect_err "warning: .*space: holds one space"
  grep -q "warning: src/empty:" err && fail "warned about a truly empty file"
  run 0 extract p.bin -C back
  [ -f back/space ] && [ ! -s back/space ] || fail "the one-space file did not read back empty"
  [ -f back/empty ] && [ ! -s back/empty ] || fail "empty file"
}

case_verify_damage() {
  make_tree src
  run 0 pack src -o p.bin
  local size
  size=$(wc -c <p.bin)
  printf '\x55' | dd of=p.bin bs=1 seek=$((size - 100)) conv=notrunc 2>/dev/null
  run 1 verify p.bin
  expect_err "kelp: p.bin: .*: "
  expect_err "1 of 8 entries failed"
  head -c 230 p.bin >cut.bin
  run 1 list cut.bin
  expect_err "kelp: cut.bin: truncated in entry"
  [ "$(wc -l <err)" -eq 1 ] || fail "error is not one line"
  run 1 verify missing.bin
  expect_err "missing.bin: cannot open"
}

# verify and extract on several threads: the same lines in the same order, the same files and
# the same bytes on standard output as on one, damaged entries among them.
case_read_jobs() {
  make_tree src
  for i in $(seq 1 40); do seq 1 $((i * 150)) >"src/docs/n$i"; done
  run 0 pack src -o p.bin --quiet
  local size
  size=$(wc -c <p.bin)
  for at in $((size - 100)) $((size / 2)) $((size / 3)); do
    printf '\x55' | dd of=p.bin bs=1 seek="$at" conv=notrunc 2>/dev/null
  done
  for jobs in 1 4 default; do
    local opts=()
    [ "$jobs" = default ] || opts=(--jobs "$jobs")
    run 1 verify p.bin -v "${opts[@]}"
    mv out "verify-$jobs.out" && mv err "verify-$jobs.err"
    run 1 extract p.bin -v -C back "${opts[@]}"
    mv out "extract-$jobs.out" && mv err "extract-$jobs.err" && mv back "back-$jobs"
    run 1 extract p.bin -O "${opts[@]}"
    mv out "stdout-$jobs.out" && mv err "stdout-$jobs.err"
  done
  grep -q "entries failed" verify-1.err || fail "the damage was not seen"
  grep -q ": ok" verify-1.out || fail "no entry verified"
  [ -s stdout-1.out ] || fail "nothing on standard output"
  for jobs in 4 default; do
    for what in verify extract stdout; do
      cmp -s "$what-1.out" "$what-$jobs.out" || fail "$what --jobs $jobs: other standard output"
      cmp -s "$what-1.err" "$what-$jobs.err" || fail "$what --jobs $jobs: other errors"
    done
    diff -r back-1 "back-$jobs" >/dev/null || fail "extract --jobs $jobs wrote other files"
  done
  run 0 extract p.bin -C whole --jobs 3 docs/readme numbers.txt
  cmp -s whole/docs/readme src/docs/readme && cmp -s whole/numbers.txt src/numbers.txt ||
    fail "extract --jobs 3 of two entries"
  run 2 verify p.bin --jobs 0
  expect_err "jobs"
  no_temporaries
}

case_extract_rules() {
  make_tree src
  run 0 pack src -o p.bin
  run 0 extract p.bin -C back docs/readme 'gfx\same'
  [ -f back/docs/readme ] && [ -f back/gfx/same ] && [ ! -f back/numbers.txt ] || fail "selection"
  run 1 extract p.bin -C back docs/readme
  expect_err "exists (use --force"
  echo changed >back/docs/readme
  run 0 extract p.bin -C back --force docs/readme
  cmp -s back/docs/readme src/docs/readme || fail "--force did not replace"
  run 1 extract p.bin -C back no/such
  expect_err "no/such: no such entry"
  no_temporaries
}

# Files that are there already: the first ten named, one line for the rest, every one under
# -v and one count alone under -q; nothing replaced, and exit 1 all the same.
case_extract_existing() {
  mkdir src
  local i
  for ((i = 1; i <= 25; ++i)); do echo "file $i" >"src/f$i"; done
  run 0 pack src -o p.bin --quiet
  run 0 list p.bin
  awk 'NR > 1 && NF == 6 { print "kelp: p.bin: " $6 ": exists (use --force to replace it)" }' out >all-lines
  [ "$(wc -l <all-lines)" -eq 25 ] || fail "not 25 entries listed"
  run 0 extract p.bin -C back --quiet
  echo changed >back/f7
  # Rows: how many files are there already, the option, the lines naming one file each, the
  # count line ("" for none).
  local rows=(25 "" 10 "kelp: p.bin: 15 more files already exist in back (use --force to replace them)"
              25 -v 25 ""
              25 -q 0 "kelp: p.bin: 25 files already exist in back (use --force to replace them)"
              11 "" 10 "kelp: p.bin: 1 more file already exists in back (use --force to replace it)"
              10 "" 10 ""
              1 -q 0 "kelp: p.bin: 1 file already exists in back (use --force to replace it)")
  for ((i = 0; i < ${#rows[@]}; i += 4)); do
    local there=${rows[i]} option=${rows[i + 1]} named=${rows[i + 2]} last=${rows[i + 3]}
    head -n "$there" all-lines >there-lines
    local entries
    entries=$(sed 's/^kelp: p.bin: \(.*\): exists.*/\1/' there-lines)
    # shellcheck disable=SC2086
    run 1 extract p.bin -C back $option $entries
    { head -n "$named" there-lines; [ -z "$last" ] || echo "$last"; } >want
    cmp -s want err || fail "$there there, ${option:-no option}: stderr is not as expected:
$(diff want err)"
    if [ "$option" = -q ]; then
      [ ! -s out ] || fail "extract -q printed: $(cat out)"
    else
      [ "$(cat out)" = "p.bin: 0 files extracted into back" ] || fail "$there there: $(cat out)"
    fi
  done
  [ "$(cat back/f7)" = changed ] || fail "a file that was there was replaced"
  no_temporaries
}

# Counts read as counts: "1 entry", "1 file", "1 byte", in every command's summary.
case_counts_worded() {
  mkdir src && printf 'x' >src/one
  run 0 pack src -o p.bin
  [ "$(cat out)" = "p.bin: 1 entry, 1 byte of files stored in 1 byte" ] || fail "pack: $(cat out)"
  run 0 list p.bin
  [ "$(tail -n 1 out)" = "1 entry, 1 byte in 1 stored" ] || fail "list: $(tail -n 1 out)"
  run 0 verify p.bin
  [ "$(cat out)" = "p.bin: 1 entry verified" ] || fail "verify: $(cat out)"
  run 0 extract p.bin -C back
  [ "$(cat out)" = "p.bin: 1 file extracted into back" ] || fail "extract: $(cat out)"
  run 1 verify p.bin --max-size 0
  expect_err "p.bin: would expand to 1 byte, more than --max-size allows (0)"
  # The entry's one byte turned into another: its CRC-32 fails.
  printf 'y' | dd of=p.bin bs=1 seek=$(($(wc -c <p.bin) - 1)) conv=notrunc 2>/dev/null
  run 1 verify p.bin
  [ "$(tail -n 1 err)" = "kelp: p.bin: its one entry failed" ] || fail "verify: $(tail -n 1 err)"
  seq 1 100 >src/two
  run 0 pack src -o q.bin
  expect_out "^q.bin: 2 entries, 293 bytes of files stored in [0-9]* bytes$"
  run 0 verify q.bin
  [ "$(cat out)" = "q.bin: all 2 entries verified" ] || fail "verify: $(cat out)"
}

# Each hostile name is refused with an error naming the entry, and nothing lands outside DIR
# (nor inside it). Rows: folder as stored, name, the reason given.
case_extract_hostile() {
  local crc
  crc=$(printf 'evil' | crc_of)
  local rows=('..\\' 'up' "'..' component"
              'a\\..\\..\\' 'deep' "'..' component"
              '' '..' "'..' component"
              '.\\' 'dot' "'.' component"
              '\\etc\\' 'abs' 'absolute path'
              '/etc/' 'abs' 'absolute path'
              'C:\\' 'drive' 'path with a drive'
              '' 'C:x' 'path with a drive'
              'a\\\\' 'x' 'empty path component'
              '' '' 'empty name'
              'ok\\' 'a\\b' 'name holds a folder separator'
              '' 'a/b' 'name holds a folder separator')
  if [ "${KELP[0]}" = wine ]; then
    rows+=('' 'CON' 'Windows device name'
           'com1\\' 'x' 'Windows device name'
           '' 'nul.txt' 'Windows device name'
           '' 'ab:stream' "':' in the path"
           '' 'what?.txt' "'?' in the path"
           'a*\\' 'x' "'*' in the path"
           '' '<b>' "'<' in the path"
           '' 'say"' "'\"' in the path"
           'x|y\\' 'z' "'|' in the path")
  fi
  local i
  for ((i = 0; i < ${#rows[@]}; i += 3)); do
    local folder name reason=${rows[i + 2]}
    folder=$(printf "${rows[i]}") name=$(printf "${rows[i + 1]}")
    rm -rf jail outside && mkdir -p jail outside
    { tag 1; record 0 "$name" "$folder" 4 0 "$crc"; printf 'evil'; } >h.bin
    run 1 extract h.bin -C jail/in
    grep -qF -- "h.bin: $folder$name: refused: $reason" err ||
      fail "no refusal naming '$folder$name' ($reason)"
    [ -z "$(find outside jail -type f)" ] || fail "a file was written for '$folder$name'"
  done
  # Names and paths that no file system takes are refused when the package is read, with the
  # entry named, before anything is made (a folder 150,000 deep once ran extraction out of
  # memory). Rows: folder unit, its count, what follows it, name unit, its count, the cause.
  # Linux's longest path is 4,095 bytes; Windows' long-path form takes 32,766 units.
  local longest=('d\\' 2100 '' x 1 'path of 4201 bytes, longer than')
  [ "${KELP[0]}" = wine ] && longest=('d\\' 16400 '' x 1 'path of 32801 bytes, longer than')
  local long_rows=('d\\' 150000 '' x 1 'path of 300001 bytes, longer than'
                   "${longest[@]}"
                   f 256 '\\' x 1 'a name of 256 bytes on the path, longer than 255'
                   '' 0 '' n 256 'a name of 256 bytes on the path, longer than 255')
  for ((i = 0; i < ${#long_rows[@]}; i += 6)); do
    local unit tail cause=${long_rows[i + 5]}
    unit=$(printf "${long_rows[i]}") tail=$(printf "${long_rows[i + 2]}")
    folder=$(yes "$unit" | head -n "${long_rows[i + 1]}" | tr -d '\n')$tail
    name=$(yes "${long_rows[i + 3]}" | head -n "${long_rows[i + 4]}" | tr -d '\n')
    rm -rf jail outside && mkdir -p outside
    { tag 1; record 0 "$name" "$folder" 4 0 "$crc"; printf 'evil'; } >h.bin
    for command in "extract h.bin -C jail" "list h.bin" "verify h.bin"; do
      run 1 $command
      local start=$folder$name
      grep -qF -- "kelp: h.bin: entry 0 (${start:0:8}" err || fail "$command: the entry is not named"
      grep -qF -- "$cause" err || fail "$command: no '$cause'"
      [ "$(wc -l <err)" -eq 1 ] || fail "$command: the refusal is not one line"
      [ "$(wc -c <err)" -lt 300 ] || fail "$command: the whole path was printed"
    done
    [ ! -e jail ] && [ -z "$(ls outside)" ] || fail "something was made for '$cause'"
  done
  # Damaged tables are one clear error each.
  { tag 4000000000; } >count.bin
  run 1 extract count.bin -C jail
  expect_err "entry count 4000000000 does not fit"
  { tag 1; record 0 "x" "" 4 7 "$crc"; printf 'evil'; } >offset.bin
  run 1 list offset.bin
  expect_err "data offset 7, expected 0"
  { tag 1; record 0 "x" "" 400 0 "$crc"; printf 'evil'; } >size.bin
  run 1 verify size.bin
  expect_err "reaches past the end"
  # A packed entry whose block header claims 4 GiB.
  { tag 1; printf '\x01x\r\n\r\n'; le32 4294967295; le32 14; le32 0; le32 0
    printf 'QM'; le32 4294967295; le32 0; le32 0; } >huge.bin
  run 1 extract huge.bin -C jail
  expect_err "larger than the size limit"
}

# Native only: links are a POSIX matter here. Links placed in the target folder beforehand,
# to a folder outside, to an absolute folder, to a file outside, and dangling (the entry would
# create its target): each entry is refused by name and nothing is written outside.
case_extract_through_link() {
  mkdir -p src/sub
  echo data >src/sub/file
  echo top >src/top
  run 0 pack src -o p.bin
  # Under Wine a Unix link looks to Win32 like what it leads to, and one that leads nowhere
  # is not there at all: kelp.exe tells them by the path the system reached, and claims a
  # file's name in a step that fails on anything there. A link swapped in during the run is
  # the race test's (native); Windows' own folder handles keep their paths from changing.
  local wine=0
  [ "${KELP[0]}" = wine ] && wine=1
  # what | the link made in jail | --force | what stderr says
  local rows=("middle, relative|ln -s ../outside jail/sub||refused: the path goes through a link"
              "middle, absolute|ln -s $work/outside jail/sub||refused: the path goes through a link"
              "middle, --force|ln -s ../outside jail/sub|--force|refused: the path goes through a link"
              "file's place|mkdir jail/sub && ln -s ../../outside/file jail/sub/file||refused: the path goes through a link"
              "file's place, --force|mkdir jail/sub && ln -s ../../outside/file jail/sub/file|--force|refused: the path goes through a link")
  if ((wine)); then
    # Invisible to Win32, so found only as a name that is taken (and with --force replaced:
    # the link itself, never its target).
    rows+=("dangling|mkdir jail/sub && ln -s ../../outside/none jail/sub/file||exists (use --force")
  else
    rows+=("dangling|mkdir jail/sub && ln -s ../../outside/none jail/sub/file||refused: the path goes through a link"
           "dangling, --force|mkdir jail/sub && ln -s ../../outside/none jail/sub/file|--force|refused: the path goes through a link")
  fi
  local row what make force says
  for row in "${rows[@]}"; do
    IFS='|' read -r what make force says <<<"$row"
    rm -rf jail outside && mkdir jail outside && echo kept >outside/file
    bash -c "$make" || fail "$what: cannot make the link"
    run 1 extract p.bin -C jail $force
    grep -q "p.bin: sub.file: $says" err || fail "$what: stderr lacks '$says'"
    [ "$(ls outside)" = file ] && [ "$(cat outside/file)" = kept ] || fail "$what: wrote through the link"
    [ "$(cat jail/top)" = top ] || fail "$what: the sound entry was not written"
    [ -z "$(find jail -name '.kelp-*')" ] || fail "$what: a temporary was left"
  done
}

# Names that would clear the screen, set the window title or start a C1 control sequence
# reach no output stream as they are: list, list --json and extract's messages escape them.
case_names_printed() {
  local crc esc=$'\x1b' bel=$'\x07' csi=$'\xc2\x9b'
  crc=$(printf 'data' | crc_of)
  { tag 4
    record 0 "clear${esc}[2J" '' 4 0 "$crc"
    record 0 "title${esc}]0;owned${bel}" "${esc}]0;t${bel}\\" 4 4 "$crc"
    record 0 "c1${csi}31m" "${csi}2J\\" 4 8 "$crc"
    record 0 up "${esc}[31m\\..\\" 4 12 "$crc"
    printf 'datadatadatadata'; } >p.bin
  run 0 list p.bin
  no_controls out
  for shown in ' clear?[2J' ' ?]0;t?\title?]0;owned?' ' ?2J\c1?31m' ' ?[31m\..\up'; do
    grep -qF -- "$shown" out || fail "list shows no '$shown'"
  done
  run 0 list p.bin --json
  no_controls out
  for shown in '"name": "clear\u001b[2J"' '"folder": "\u001b]0;t\u0007\\", "name": "title\u001b]0;owned\u0007"' \
               '"folder": "\u009b2J\\", "name": "c1\u009b31m"'; do
    grep -qF -- "$shown" out || fail "list --json shows no '$shown'"
  done
  run 1 extract p.bin -C jail
  no_controls out
  no_controls err
  grep -qF -- "p.bin: ?[31m\\..\\up: refused: '..' component" err || fail "no escaped refusal"
  run 1 extract p.bin -C "jail${esc}[2J" no/such
  no_controls out
  no_controls err
  grep -qF -- "0 files extracted into jail?[2J" out || fail "the folder's name is not escaped"
  [ "${KELP[0]}" = wine ] && return
  # Causes that hold a path (POSIX names can hold the bytes): a file and links in the way.
  rm -rf jail* && mkdir jail && : >"jail/${esc}]0;t${bel}"
  ln -s .. "jail/${csi}2J"
  ln -s ../p.bin "jail/clear${esc}[2J"
  run 1 extract p.bin -C jail
  no_controls err
  for cause in 'a file is in the way (jail/?]0;t?)' 'the path goes through a link (jail/?2J)' \
               'the path goes through a link (jail/clear?[2J)'; do
    grep -qF -- "$cause" err || fail "no '$cause'"
  done
}

# A package's names are decoded for the reader: UTF-8 when they all are, else the code page a
# Windows front end writes (cp1252 here, and under Wine with LANG=C.UTF-8). list shows, --json
# gives (with the stored bytes), extract writes and ENTRY finds the decoded name; --names
# chooses the encoding.
case_names_decoded() {
  export LANG=C.UTF-8
  local crc cafe=$'caf\xc3\xa9.txt' sub=$'d\xc3\xa9p'
  crc=$(printf 'data' | crc_of)
  { tag 2
    record 0 $'caf\xe9.txt' '' 4 0 "$crc"
    record 0 plain $'d\xe9p\\' 4 4 "$crc"
    printf 'datadata'; } >p.bin
  run 0 list p.bin
  expect_out "  $cafe"
  expect_out "  $sub\\\\plain"
  run 0 list p.bin --json
  expect_out '"names": "cp1252"'
  expect_out "\"name\": \"$cafe\""
  expect_out '"stored_folder_hex": "", "stored_name_hex": "636166e92e747874"'
  mkdir back && run 0 extract p.bin -C back
  [ -f "back/$cafe" ] && [ -f "back/$sub/plain" ] || fail "extract did not write the decoded names"
  [ "$(cat "back/$cafe")" = data ] || fail "the decoded name holds other bytes"
  run 0 extract p.bin "$cafe" -O
  [ "$(cat out)" = data ] || fail "ENTRY does not find the decoded name"
  run 0 verify p.bin
  # Told cp1251, the same bytes read as Cyrillic; a package of UTF-8 names reads as UTF-8.
  run 0 list p.bin --names cp1251
  expect_out $'  caf\xd0\xb9.txt'
  mkdir s && printf 'x' >"s/$cafe"
  run 0 pack s -o u.bin --names utf-8 --quiet
  run 0 list u.bin --json
  expect_out '"names": "utf-8"'
  expect_out "\"name\": \"$cafe\""
  run 2 list p.bin --names nonsense
}

# Another pack's temporaries (or a killed one's) in the folder being packed stay out; a user's
# file that only begins like them goes in.
case_own_temporaries() {
  mkdir -p s/sub
  echo "half a package" >s/.kelp-0123456789abcdef.tmp
  echo "half a data file" >s/sub/.kelp-fedcba9876543210.dat
  echo "mine" >s/.kelp-notes.txt
  echo "also mine" >s/.kelp-0123456789abcdef.txt
  echo "data" >s/plain
  run 0 pack s -o p.bin --sort name --quiet
  run 0 list p.bin --json
  local names
  names=$(grep -o '"name": "[^"]*"' out | sort | tr '\n' ' ')
  [ "$names" = '"name": ".kelp-0123456789abcdef.txt" "name": ".kelp-notes.txt" "name": "plain" ' ] ||
    fail "packed: $names"
}

# Names are stored in the encoding chosen with --names: each row packs one file and looks for
# its name's bytes (and CR LF) in the package, or expects the pack refused with the file named
# and nothing written. Under Wine the default is the ANSI code page, which follows the Unix
# locale: LANG=C.UTF-8 (a locale every Debian has; Wine reads Unix names in its charset) pins
# it to cp1252.
# Names in every script through pack -> list -> extract -> find by name, stored in the
# encoding each platform writes by default: a package from Windows (its ANSI code page,
# cp1252 here: Wine takes it from LANG=C.UTF-8, which the Wine stage sets) read on Linux and
# one from Linux (UTF-8) read on Windows are the rows that name the other side's encoding.
# Deep paths past 260 characters go the same road.
case_names_round_trip() {
  export LANG=C.UTF-8
  local deep
  deep=$(printf 'folder-of-forty-characters-for-the-path%.0s/' 1 2 3 4 5 6 7)
  # name (a path below the folder) | stored as | read with (- for auto)
  local rows=(
    "readme.txt|utf-8|-"
    $'caf\xc3\xa9.txt|cp1252|-'
    $'caf\xc3\xa9.txt|utf-8|-'
    $'\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt|cp1251|cp1251'
    $'\xe6\x97\xa5\xe6\x9c\xac/\xe6\x9d\xb1\xe4\xba\xac.txt|cp932|cp932'
    $'\xe6\x97\xa5\xe6\x9c\xac/\xe6\x9d\xb1\xe4\xba\xac.txt|utf-8|-'
    $'\xf0\x9f\x98\x80 smile.txt|utf-8|-'
    "${deep}end.txt|utf-8|-"
    "${deep}end.txt|cp1252|-")
  local n=0 row name stored read options
  for row in "${rows[@]}"; do
    IFS='|' read -r name stored read <<<"$row"
    n=$((n + 1))
    rm -rf s back && mkdir -p "s/$(dirname "$name")" && printf 'row %s' "$n" >"s/$name"
    run 0 pack s -o "r$n.bin" --names "$stored" --quiet
    options=()
    [ "$read" = - ] || options=(--names "$read")
    run 0 list "r$n.bin" "${options[@]}"
    grep -qF -- "$(printf '%s' "$name" | tr / '\\')" out || fail "row $n: list does not show $name"
    run 0 extract "r$n.bin" -C back "${options[@]}"
    [ "$(cat "back/$name")" = "row $n" ] || fail "row $n: extract did not write $name"
    run 0 extract "r$n.bin" "$name" -O "${options[@]}"
    [ "$(cat out)" = "row $n" ] || fail "row $n: '$name' does not find its entry"
  done
}

case_names_encoding() {
  export LANG=C.UTF-8
  local cafe=$'caf\xc3\xa9.txt' cyrillic=$'\xd0\x9f\xd1\x80\xd0\xb8' cjk=$'\xe6\x97\xa5\xe6\x9c\xac'
  local emoji=$'\xf0\x9f\x98\x80.txt' so=$'\xe3\x82\xbd.txt'
  # name | encoding (- for the default) | stored bytes as printf escapes, or REFUSED
  local rows=(
    "readme.txt|utf-8|readme.txt"
    "readme.txt|cp932|readme.txt"
    "$cafe|utf-8|caf\\xc3\\xa9.txt"
    "$cafe|cp1252|caf\\xe9.txt"
    "$cafe|cp932|REFUSED"
    "$cyrillic|cp1251|\\xcf\\xf0\\xe8"
    "$cyrillic|cp1252|REFUSED"
    "$cjk|cp932|\\x93\\xfa\\x96\\x7b"
    "$emoji|utf-8|\\xf0\\x9f\\x98\\x80.txt"
    "$emoji|cp1252|REFUSED"
    "$so|cp932|REFUSED"
  )
  if [ "${KELP[0]}" = wine ]; then
    rows+=("$cafe|-|caf\\xe9.txt" "$cjk|-|REFUSED")
  else
    rows+=("$cafe|-|caf\\xc3\\xa9.txt")
  fi
  local n=0 row name encoding stored options
  for row in "${rows[@]}"; do
    IFS='|' read -r name encoding stored <<<"$row"
    n=$((n + 1))
    rm -rf s && mkdir -p s/sub && printf 'x' >"s/sub/$name" && printf 'y' >s/plain
    options=()
    [ "$encoding" = - ] || options=(--names "$encoding")
    if [ "$stored" = REFUSED ]; then
      run 1 pack s -o "p$n.bin" "${options[@]}"
      expect_err "$name"
      expect_err "nothing written"
      [ ! -e "p$n.bin" ] || fail "row $n: a refused pack wrote a package"
    else
      run 0 pack s -o "p$n.bin" "${options[@]}" --quiet
      LC_ALL=C grep -qaF "$(printf "$stored")"$'\r\nsub\\\r\n' "p$n.bin" ||
        fail "row $n: $encoding does not store $name as $stored"
    fi
  done
  no_temporaries
  run 2 pack s -o bad.bin --names latin9
  expect_err "not an encoding"
}

# Native only: an extraction killed part way through a file (here by the file size limit's
# signal, at the write that passes it) leaves no cut-short file under its final name, and the
# next run writes it whole. A write that fails (the signal ignored) is reported and leaves
# neither name.
case_extract_cut_short() {
  mkdir src
  echo small >src/a
  head -c 300000 /dev/urandom >src/big
  run 0 pack src -o p.bin --level 0
  # Killed (SIGKILL) with 100,000 bytes of the big file written: no short file under its name.
  # (The shell's own note on the killed process goes nowhere.)
  # (A sanitizer build asks for its runtime first in the list; the preload comes before it.)
  { ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
      LD_PRELOAD=$KELP_TEST_KILL_MID_WRITE KELP_KILL_AFTER=100000 \
      "${KELP[@]}" extract p.bin -C back big >out 2>err </dev/null; } 2>/dev/null
  local status=$?
  [ "$status" -eq 137 ] || fail "the extraction was not killed (exit $status)"
  [ ! -e back/big ] || fail "a cut-short file under its final name"
  [ -n "$(find back -name '.kelp-*.tmp')" ] || fail "the kill came before the write began"
  run 0 extract p.bin -C back big
  cmp -s back/big src/big || fail "the next run did not write the file whole"
  rm -rf back
  # A write that fails (here past the file-size limit) fails that file alone.
  (ulimit -f 100 && exec "${KELP[@]}" extract p.bin -C back) >out 2>err </dev/null
  status=$?
  [ "$status" -eq 1 ] || fail "a failed write exited $status"
  expect_err "p.bin: big: cannot write the file: File too large"
  [ ! -e back/big ] || fail "a failed write left the file"
  [ "$(cat back/a)" = small ] || fail "the sound entry was not written"
  no_temporaries
}

# Native only: the longest names and a path of 4,001 bytes, 2,000 folders deep, extract.
case_extract_long_paths() {
  local crc deep long folder
  crc=$(printf 'data' | crc_of)
  deep=$(yes 'd\' | head -n 2000 | tr -d '\n')
  long=$(yes n | head -n 255 | tr -d '\n')
  folder=$(yes f | head -n 255 | tr -d '\n')
  { tag 2; record 0 x "$deep" 4 0 "$crc"; record 0 "$long" "$folder\\" 4 4 "$crc"
    printf 'datadata'; } >p.bin
  run 0 extract p.bin -C jail
  [ "$(find jail -type d -name d | wc -l)" -eq 2000 ] || fail "not 2,000 folders deep"
  [ "$(find jail -type f -name x -exec cat {} +)" = data ] || fail "the deep file"
  [ "$(cat "jail/$folder/$long")" = data ] || fail "the 255-byte names"
}

# Native only: '\' is a plain byte in a Linux name, but a folder separator to every reader of
# the package, and CR or LF would end a record's text field: such files (and the files under
# such folders) are left out with a message naming them, and never reach a record.
case_backslash_name() {
  mkdir -p src 'src/d\e'
  echo x >'src/a\b'
  echo y >'src/d\e/f'
  echo z >"src/$(printf 'c\rr')"
  echo w >"src/$(printf 'n\nl')"
  echo ok >src/ok
  run 0 pack src -o p.bin
  for shown in 'src/a\b: left out' 'src/d\e/f: left out' 'src/c?r: left out' 'src/n?l: left out'; do
    grep -qF -- "$shown: a package cannot hold this name" err || fail "no message for $shown"
  done
  run 0 list p.bin --json
  [ "$(grep -o '"name"' out | wc -l)" -eq 1 ] || fail "refused names reached the package"
  expect_out '"ok"'
  run 0 verify p.bin
}

# Native only: a sparse file of 2 GiB + 1 byte is left out with a message; the rest is packed.
case_huge_file() {
  mkdir src
  truncate -s $((2 * 1024 * 1024 * 1024 + 1)) src/huge || fail "cannot make a sparse file"
  echo small >src/small
  run 0 pack src -o p.bin
  expect_err "src/huge: left out: 2 GiB or larger"
  run 0 list p.bin --json
  [ "$(grep -o '"name"' out | wc -l)" -eq 1 ] && expect_out '"small"' || fail "huge file packed"
  run 0 verify p.bin
}

# Native only: a FIFO is no file to pack; it is left out with a warning and does not hang the
# pack or fail it (a regular file that cannot be read fails it: tests/cli/pack_faults_test).
case_special_files() {
  mkdir src
  mkfifo src/pipe
  echo kept >src/a
  echo "previous package" >p.bin
  run 0 pack src -o p.bin
  expect_err "src/pipe: left out: cannot be opened"
  run 0 list p.bin --json
  [ "$(grep -o '"name"' out | wc -l)" -eq 1 ] && expect_out '"a"' || fail "FIFO packed"
}

# Native only: two packs of one folder at the same time, while a third process keeps reading
# the source files, give the same bytes as a pack alone: the temporaries are private to each.
case_concurrent_packs() {
  make_tree src
  run 0 pack src -o alone.bin --level 5
  local readers
  (for i in 1 2 3 4 5 6 7 8; do find src -type f -exec cat {} + >/dev/null; done) &
  readers=$!
  "${KELP[@]}" pack src -o a.bin --level 5 --quiet 2>a.err &
  local first=$!
  "${KELP[@]}" pack src -o b.bin --level 5 --quiet 2>b.err &
  local second=$!
  wait "$first" || fail "first concurrent pack failed: $(cat a.err)"
  wait "$second" || fail "second concurrent pack failed: $(cat b.err)"
  wait "$readers"
  cmp -s a.bin alone.bin && cmp -s b.bin alone.bin || fail "concurrent packages differ"
  no_temporaries
}

# A pack held under way, for the cases that signal one. It names each file on standard output
# (-v), here a FIFO that the test holds open and reads only in release_held_pack: the names,
# a line of 251 bytes each, pass the pipe's room (64 KiB, and stdio's buffer) long before the
# last file, so the pack waits in a write and cannot reach its end before the release.
# make_held_folder FOLDER makes its 1,000 files.
make_held_folder() {
  local stem i number
  stem=$(yes s | head -n 240 | tr -d '\n')
  mkdir "$1"
  for ((i = 0; i < 1000; ++i)); do
    printf -v number '%010d' "$i"
    echo "file $i" >"$1/$stem$number"
  done
}
# start_held_pack ARGS...: starts kelp pack ARGS -v in the background (held_pid) and returns
# once the first names reach the FIFO: the pack then runs its build, with its data file beside
# OUT (the working folder) and its signal handlers in place. The read waits for that line (or
# for the end of the FIFO, when kelp stops first), not for a time.
start_held_pack() {
  rm -f names && mkfifo names
  "${KELP[@]}" pack "$@" -v >names 2>err </dev/null &
  held_pid=$!
  exec 3<names
  local first
  if ! IFS= read -r -u 3 first; then
    exec 3<&-
    { wait "$held_pid"; } 2>/dev/null
    fail "the pack ended before it named a file (kelp pack $*)"
  fi
  [ -n "$(find . -maxdepth 1 -name '.kelp-*.dat')" ] ||
    fail "the pack named a file but has no data file (kelp pack $*)"
}
# Reads what the held pack names until it ends, and waits for it: held_status.
release_held_pack() {
  cat <&3 >/dev/null
  exec 3<&-
  { wait "$held_pid"; } 2>/dev/null
  held_status=$?
}

# Native only: Ctrl+C during a pack leaves OUT untouched and no temporary files. Ctrl+C, a
# closed terminal and a reader gone from the pipe all cancel the same way, on one thread and
# on several. Each signal is sent while the pack is held under way (start_held_pack).
case_interrupt() {
  make_held_folder src
  echo "previous package" >p.bin
  local jobs signal
  for jobs in 1 2; do
    for signal in INT HUP PIPE; do
      start_held_pack src -o p.bin --jobs "$jobs"
      kill -"$signal" "$held_pid"
      release_held_pack
      # 128 + the signal's number, as the shell expects of a run cut short by one.
      local expected
      expected=$((128 + $(kill -l "$signal")))
      [ "$held_status" -eq "$expected" ] ||
        fail "pack (--jobs $jobs) after SIG$signal exited $held_status"
      expect_err "cancelled; left untouched"
      [ "$(cat p.bin)" = "previous package" ] || fail "OUT changed (--jobs $jobs, SIG$signal)"
      no_temporaries
      [ -z "$(ls private-tmp)" ] || fail "temporary files left in TMPDIR after SIG$signal"
    done
  done
  # Not held, the same pack goes through: the cancels above were the signals' doing.
  run 0 pack src -o p.bin --quiet
  run 0 list p.bin
  expect_out "^1000 entries"
}

# Native only: without a terminal, --encrypt needs KELP_PASSWORD or --password-file.
case_password_sources() {
  mkdir src && echo x >src/a
  setsid -w "${KELP[@]}" pack src -o p.bin --encrypt >out 2>err </dev/null
  [ $? -eq 2 ] || fail "--encrypt without a password source"
  expect_err "needs a password"
  run 1 pack src -o p.bin --password-file missing
  expect_err "missing: cannot read the password file"
  [ ! -e p.bin ] || fail "package written without its password"
  # A pipe, or standard input for '-': the same package as a password file gives.
  printf 'tide\nrest' >pw
  run 0 pack src -o file.bin --password-file pw --quiet
  "${KELP[@]}" pack src -o fifo.bin --password-file <(printf 'tide\n') --quiet >out 2>err ||
    fail "--password-file from a pipe"
  cmp -s file.bin fifo.bin || fail "a piped password gave another package"
  printf 'tide\n' | "${KELP[@]}" pack src -o stdin.bin --password-file - --quiet >out 2>err ||
    fail "--password-file -"
  cmp -s file.bin stdin.bin || fail "a password on standard input gave another package"
  # A password typed as an option is refused without being repeated.
  local form
  for form in "--password hunter2" "--password=hunter2"; do
    # shellcheck disable=SC2086
    run 2 pack src -o opt.bin $form
    expect_err "never takes a password on the command line"
    grep -q hunter2 err && fail "the refused password was printed ($form)"
    [ ! -e opt.bin ] || fail "a package was written ($form)"
  done
}

case_missing_folder() {
  echo "previous package" >p.bin
  run 1 pack no-such-folder -o p.bin
  expect_err "no-such-folder: cannot list this folder: ." # the system's reason follows
  [ "$(cat p.bin)" = "previous package" ] || fail "OUT changed"
  run 1 list no-such.bin
  expect_err "no-such.bin: cannot open the file: ."
  mkdir src && echo x >src/a
  run 1 pack src -o no-such-dir/p.bin
  expect_err "no-such-dir/p.bin: its folder does not exist"
}

# Native only: Wine takes its temporary folder from its own settings, not from TMP.
case_failed_pack_keeps_out() {
  mkdir src && seq 1 1000 >src/a && ln -s nowhere src/dangling
  echo "previous package" >p.bin
  # The temporary files go beside the output: a temporary folder that is not there is no
  # matter, and a pack killed outright leaves them in sight.
  TMPDIR=$work/no-such TMP=$work/no-such TEMP=$work/no-such "${KELP[@]}" pack src -o p.bin \
    --strict >out 2>err
  [ $? -eq 1 ] || fail "a strict pack with a dangling link did not fail"
  [ "$(cat p.bin)" = "previous package" ] || fail "OUT changed"
  no_temporaries
  rm src/dangling
  TMPDIR=$work/no-such TMP=$work/no-such TEMP=$work/no-such "${KELP[@]}" pack src -o p.bin \
    --quiet >out 2>err || fail "pack without a temporary folder"
  no_temporaries
  # A pack killed outright (while held under way) leaves its files beside the output, under
  # kelp's own names.
  make_held_folder big
  start_held_pack big -o k.bin --jobs 1
  kill -9 "$held_pid"
  release_held_pack
  [ "$held_status" -eq 137 ] || fail "the killed pack exited $held_status"
  [ ! -e k.bin ] || fail "a killed pack made its package"
  [ -z "$(ls private-tmp)" ] || fail "a killed pack left files in the temporary folder"
  [ -n "$(find . -maxdepth 1 -name '.kelp-*')" ] || fail "a killed pack left nothing in sight"
  find . -maxdepth 1 -name '.kelp-*' -delete
}

# Native only: the key is the password's bytes as handed over, nothing converted (under Wine
# the environment arrives in the ANSI code page, which is the point there).
case_password_bytes() {
  mkdir src && seq 1 3000 >src/a
  printf 'caf\xc3\xa9\n' >utf8
  run 0 pack src -o p.bin --password-file utf8
  KELP_PASSWORD=$'caf\xc3\xa9' "${KELP[@]}" verify p.bin --encrypt >out 2>err ||
    fail "the same bytes from the environment do not open the package"
  KELP_PASSWORD=$'caf\xe9' "${KELP[@]}" verify p.bin --encrypt >out 2>err &&
    fail "the Latin-1 form of the password opened the package"
  expect_err "CRC-32 mismatch"
}

# Native only: progress is drawn on a smart terminal's stderr, and only there.
case_progress() {
  mkdir -p src/deep && seq 1 100000 >src/a && seq 1 300000 >src/deep/b
  TERM=xterm script -qec "$(printf '%q ' "${KELP[@]}") pack src -o p.bin --level 0 --jobs 1" /dev/null >tty.txt ||
    fail "pack on a terminal"
  # Bytes of all the files (the first line is drawn at once; what later lines show, with
  # the file in hand, is checked against a test clock in pack_progress_test.cpp).
  grep -q "kelp: [0-9]*% [0-9.]* [KM]*i*B of 2.5 MiB" tty.txt || fail "no byte count on a terminal"
  tr '\r' '\n' <tty.txt | grep -q "^p.bin: 2 entries" || fail "the summary shares the progress line"
  TERM=dumb script -qec "$(printf '%q ' "${KELP[@]}") pack src -o p.bin --level 0" /dev/null >tty.txt ||
    fail "pack on a dumb terminal"
  grep -q "% .* of " tty.txt && fail "progress on a dumb terminal"
  TERM=xterm script -qec "$(printf '%q ' "${KELP[@]}") pack src -o p.bin --quiet" /dev/null >tty.txt
  [ ! -s tty.txt ] || fail "--quiet printed on a terminal"
}

# Native only: standard output that is what the command makes. pack -o - refuses a terminal;
# into a full device, or a pipe whose reader stops after 40 bytes, pack -o - and extract -O
# exit 1 with one line naming the failed write, claim no success and leave no temporary file.
case_stdout_failures() {
  mkdir src
  head -c 2000000 /dev/urandom >src/noise # far more than a pipe holds
  echo small >src/small
  run 0 pack src -o p.bin --quiet
  TERM=dumb script -qec "$(printf '%q ' "${KELP[@]}") pack src -o -" /dev/null >tty.txt
  local status=$?
  [ "$status" -eq 2 ] || fail "pack -o - on a terminal exited $status"
  grep -q -- "-o - would write the package to a terminal" tty.txt || fail "no refusal on the terminal"
  LC_ALL=C grep -q $'Kelp\xa9' tty.txt && fail "package bytes reached the terminal"
  [ -z "$(ls private-tmp)" ] || fail "the refused pack left files in the temporary folder"
  # Rows: the command, where its standard output goes, the system's reason.
  local rows=("pack src -o -" full "No space left on device"
              "pack src -o -" pipe "Broken pipe"
              "pack src -o - -v --jobs 2" pipe "Broken pipe"
              "extract p.bin -O" full "No space left on device"
              "extract p.bin -O" pipe "Broken pipe"
              "extract p.bin -O small noise --jobs 1" pipe "Broken pipe")
  local i
  for ((i = 0; i < ${#rows[@]}; i += 3)); do
    local command=${rows[i]} into=${rows[i + 1]} reason=${rows[i + 2]}
    if [ "$into" = full ]; then
      [ -w /dev/full ] || continue
      # shellcheck disable=SC2086
      "${KELP[@]}" $command >/dev/full 2>err </dev/null
      status=$?
    else
      # shellcheck disable=SC2086
      "${KELP[@]}" $command 2>err </dev/null | head -c 40 >head.out
      status=${PIPESTATUS[0]}
      [ "$(wc -c <head.out)" -eq 40 ] || fail "$command: the reader did not get its 40 bytes"
    fi
    # pack -v names its files on stderr, before the write that fails.
    grep -v '^noise$\|^small$' err >err.t && mv err.t err
    [ "$status" -eq 1 ] || fail "$command into a $into output exited $status"
    [ "$(cat err)" = "kelp: standard output: writing failed: $reason" ] ||
      fail "$command into a $into output: not the one line on the failed write"
    [ -z "$(ls private-tmp)" ] || fail "$command into a $into output left a temporary file"
  done
  no_temporaries
}

# Native only (the README shows a Linux run): the README's transcripts of the sample folder,
# taken from README.md, run as they stand in a copy of examples/sample and compared with what
# the README shows, line for line. The one freedom: the order of the entries of a package
# packed in scan order, which the README says is the file system's.
case_readme_sample() {
  mkdir examples bin blocks
  cp -R "$source_dir/examples/sample" examples/ || fail "cannot copy examples/sample"
  { echo '#!/bin/sh'; echo "exec $(printf '%q ' "${KELP[@]}")\"\$@\""; } >bin/kelp
  chmod +x bin/kelp
  # An indented line "$ COMMAND" starts a command; the lines after it at the same indent, up to
  # the next command or a blank line, are what it prints. blocks/N.block numbers the
  # transcripts.
  awk -v dir=blocks '
    match($0, /^ +\$ /) && RLENGTH >= 6 {
      if (!open) ++block
      open = 1; indent = RLENGTH - 2; ++n
      print block >(dir "/" n ".block"); close(dir "/" n ".block")
      print substr($0, RLENGTH + 1) >(dir "/" n ".cmd"); close(dir "/" n ".cmd")
      printf "" >(dir "/" n ".want")
      next
    }
    open && $0 !~ /^ *$/ {
      lead = substr($0, 1, indent); gsub(/ /, "", lead)
      if (lead == "") { print substr($0, indent + 1) >(dir "/" n ".want"); next }
    }
    { open = 0 }' "$source_dir/README.md"
  # The transcripts that run kelp, whole.
  local n count chosen=" "
  count=$(find blocks -name '*.cmd' | wc -l)
  for ((n = 1; n <= count; ++n)); do
    grep -Eq '(^|[[:space:]])kelp[[:space:]]' "blocks/$n.cmd" && chosen+="$(cat "blocks/$n.block") "
  done
  local entries=() path
  while IFS= read -r path; do entries+=("${path//\//\\}"); done < <(cd examples/sample && find . -type f | sed 's|^\./||')
  local sorted=() ran=0 listed=0 differs=""
  for ((n = 1; n <= count; ++n)); do
    [[ $chosen == *" $(cat "blocks/$n.block") "* ]] || continue
    local command
    command=$(cat "blocks/$n.cmd")
    PATH=$work/bin:$PATH bash -c "$command" >"blocks/$n.got" 2>&1 </dev/null
    ran=$((ran + 1))
    [[ $command == "kelp list "* ]] && [ -s "blocks/$n.want" ] && listed=$((listed + 1))
    # Exact for a package packed with --sort name.
    local exact=0 package
    if [[ $command == *"--sort name"* && $command =~ -o\ ([^ ]+) ]]; then
      package=${BASH_REMATCH[1]}
      [[ $package == *.bin ]] || package+=.bin
      sorted+=("$package")
    fi
    for package in "${sorted[@]}"; do [[ $command == *"$package"* ]] && exact=1; done
    readme_lines "blocks/$n.want" "$exact" >want
    readme_lines "blocks/$n.got" "$exact" >got
    cmp -s want got || differs+="
\$ $command (< the README, > kelp):
$(diff want got)"
  done
  [ "$ran" -ge 5 ] && [ "$listed" -ge 1 ] ||
    fail "the README's sample transcripts were not found ($ran commands, $listed listings)"
  [ -z "$differs" ] || fail "kelp prints other than the README shows:$differs"
}
# readme_lines FILE EXACT: the lines as a terminal shows them (no CR, no spaces at the ends, a
# last line end); unless EXACT, each run of lines that name one entry of the sample sorted.
readme_lines() {
  local line run=()
  flush_run() { ((${#run[@]})) && printf '%s\n' "${run[@]}" | LC_ALL=C sort; run=(); }
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line//$'\r'/}
    line=${line%"${line##*[![:space:]]}"}
    local names=0 entry
    if [ "$2" -eq 0 ]; then
      for entry in "${entries[@]}"; do
        [[ $line == "$entry" || $line == *" $entry" || $line == *" $entry:"* ]] && names=1
      done
    fi
    if ((names)); then run+=("$line"); else flush_run; printf '%s\n' "$line"; fi
  done <"$1"
  flush_run
}

"case_$case_name"
