#!/usr/bin/env bash
# Packs folders with two kelp programs at levels 0, 5 and 9, with and without a password, with
# one and four jobs, and compares the packages byte for byte.
#   bench/same_packages.sh OLD_KELP NEW_KELP FOLDER...
set -uo pipefail
old=$1 new=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
same=0 different=0
for folder in "$@"; do
  for level in 0 5 9; do
    for password in "" x; do
      for jobs in 1 4; do
        args=(pack "$folder" --level "$level" --jobs "$jobs" --quiet)
        environment=(env -u KELP_PASSWORD)
        [ -n "$password" ] && args+=(--encrypt) && environment=(env KELP_PASSWORD="$password")
        "${environment[@]}" "$old" "${args[@]}" -o "$work/old.bin"
        "${environment[@]}" "$new" "${args[@]}" -o "$work/new.bin"
        if cmp -s "$work/old.bin" "$work/new.bin"; then
          same=$((same + 1))
        else
          different=$((different + 1))
          echo "different: $folder level $level password '${password}' jobs $jobs"
        fi
      done
    done
    echo "$folder level $level: $(wc -c <"$work/new.bin") bytes"
  done
done
echo "identical: $same, different: $different"
[ "$different" -eq 0 ]
