#!/usr/bin/env bash
# Many multi-threaded packs with kelp.exe under Wine, each compared with a one-thread pack of
# the same folder: a run that crashes, hangs (30 s) or writes other bytes counts as bad.
#   bench/wine_jobs_stress.sh KELP_EXE [RUNS]      (run inside a display: xvfb-run -a ...)
set -uo pipefail
kelp=$(realpath "$1")
runs=${2:-300}
export WINEPREFIX=${WINEPREFIX:-$PWD/build/wine-stress} WINEDEBUG=-all \
  WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
[ -d "$WINEPREFIX" ] || "$(dirname "$0")/../cmake/make_wine_prefix.sh" "$WINEPREFIX" || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# The folder of the command-line tests' jobs case: a few larger files and forty small ones.
mkdir -p src/docs src/gfx
seq 1 20000 >src/numbers.txt
head -c 70000 /dev/urandom >src/gfx/noise.bin
for i in $(seq 1 40); do seq 1 $((i * 150)) >"src/docs/n$i"; done
wineserver -p
wine "$kelp" pack src -o first.bin --jobs 1 --quiet
good=0 bad=0
for ((n = 1; n <= runs; ++n)); do
  rm -f again.bin
  timeout 30 wine "$kelp" pack src -o again.bin --jobs 15 --quiet </dev/null >/dev/null 2>err
  status=$?
  if [ "$status" -eq 0 ] && cmp -s first.bin again.bin; then
    good=$((good + 1))
  else
    bad=$((bad + 1))
    echo "run $n: exit $status $(head -c 200 err)"
  fi
done
wineserver -k
echo "runs: $runs, good: $good, bad: $bad"
