#!/usr/bin/env bash
# Takes the screenshots of docs/ (start-window.png, main-window.png, about-window.png,
# progress-window.png):
# each scene of kelp_creator_scenes.exe in Wine's own desktop, which draws window captions,
# inside a virtual X display, cut to the main window with a margin of desktop around it.
# Run after the cross build (scripts/test-wine).
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build/windows
scenes="$dir/tests/win32/kelp_creator_scenes.exe"
[ -f "$scenes" ] || { echo "build $scenes first (scripts/test-wine)"; exit 1; }
export WINEPREFIX="$PWD/build/wine-shots" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  WINEARCH=win64
shots="$PWD/build/shots"
mkdir -p "$shots"
# The prefix gets Wine's own Marlett and Tahoma, as every prefix of the tests does.
[ -d "$WINEPREFIX" ] || cmake/make_wine_prefix.sh "$WINEPREFIX"

for scene in ${KELP_SCENES:-start main about progress}; do
  ready="$shots/$scene.ready"
  rm -f "$ready"
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    wineserver -p
    wine explorer /desktop=shot,1024x768 "$1" "$2" "$(winepath -w "$3")" >/dev/null 2>&1 &
    for _ in $(seq 1 300); do [ -f "$3" ] && break; sleep 0.2; done
    sleep 1
    import -window root "$4"
    wineserver -k
    wait' _ "$scenes" "$scene" "$ready" "$shots/$scene-screen.png"
  [ -f "$ready" ] || { echo "scene $scene never became ready"; exit 1; }
  # The main window is centred on the 1024 by 768 desktop: 588 by 329 at (218, 220).
  convert "$shots/$scene-screen.png" -crop 628x369+198+200 +repage "docs/$scene-window.png"
  echo "wrote docs/$scene-window.png"
done
