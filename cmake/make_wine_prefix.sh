#!/usr/bin/env bash
# make_wine_prefix.sh PREFIX: makes a 64-bit Wine prefix and checks that it runs a program.
# On a busy machine wineboot can answer success with the prefix half made (system32 without
# kernel32.dll), so a prefix that fails the check is removed and made again, up to three
# times. Wine's first-run chatter goes to PREFIX.log, shown only when every try failed.
#
# This Wine does not register its own TrueType fonts from /usr/share/wine/fonts (package
# fonts-wine): without Marlett the caption buttons draw letters ("r" for the close box), and
# without Tahoma the UI font falls back. Copied into the prefix's Fonts folder, they are found
# as on Windows.
set -uo pipefail
prefix=$1
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
log=$prefix.log
: >"$log"
for attempt in 1 2 3; do
  echo "=== attempt $attempt" >>"$log"
  if wineboot -i >>"$log" 2>&1 && wineserver -w &&
    [ -f "$prefix/drive_c/windows/system32/kernel32.dll" ] &&
    wine cmd /c exit </dev/null >>"$log" 2>&1 && wineserver -w; then
    fonts=$prefix/drive_c/windows/Fonts
    mkdir -p "$fonts"
    for font in /usr/share/wine/fonts/marlett.ttf /usr/share/wine/fonts/tahoma*.ttf; do
      [ -f "$font" ] && cp "$font" "$fonts/"
    done
    exit 0
  fi
  wineserver -k >/dev/null 2>&1
  rm -rf "$prefix"
done
echo "make_wine_prefix: could not make the Wine prefix $prefix:" >&2
cat "$log" >&2
exit 1
