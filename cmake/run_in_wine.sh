#!/usr/bin/env bash
# run_in_wine.sh PREFIX PROGRAM ARGS...: runs a build-time Windows program under Wine in the
# given prefix, quietly. The first run makes the prefix; a lock keeps two parallel build steps
# from making it at once, and waiting for the prefix's wineserver to end leaves no Wine
# process behind the build step (one started without a display would serve the tests later).
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if [ ! -f "$prefix/.kelp-tool-ready" ]; then
  "$(dirname "$0")/make_wine_prefix.sh" "$prefix" || exit 1
  touch "$prefix/.kelp-tool-ready"
fi
status=0
wine "$@" || status=$?
wineserver -w
exit $status
