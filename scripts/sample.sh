#!/bin/sh
# The main job: builds the launcher and kvnpack, makes the sample installer
# from samples/hello and runs it under Wine, then shows its log.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup-debian.sh
jobs=$(nproc)
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs" --target kvnpack
cmake --preset win >/dev/null
cmake --build --preset win -j "$jobs" --target kvnlauncher

out=build/sample
rm -rf "$out"
mkdir -p "$out/home" "$out/prefix"
build/host/kvnpack build --stub build/win/kvnlauncher.exe --manifest samples/hello/manifest.json --out "$out/setup.exe"
build/host/kvnpack inspect "$out/setup.exe"

WINE64=$(command -v wine64 || echo /usr/lib/wine/wine64)
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$PWD/$out/prefix" HOME="$PWD/$out/home" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
"$WINE64" wineboot -i </dev/null >/dev/null 2>&1
# Quiet mode with the log kept. The log and the extraction directory go to
# the prefix's temporary folder (Wine takes TEMP from its registry).
status=0
KELVANE_LOG=yes "$WINE64" "$out/setup.exe" -q || status=$?
"$WINESERVER" -k || true
echo "setup.exe exited with $status"
for log in "$WINEPREFIX"/drive_c/users/*/Temp/kvn_nlog_*.log; do
  echo "log: $log"
  cat "$log"
done
echo "extracted:"
find "$WINEPREFIX"/drive_c/users/*/Temp -path '*_dir*' -type f
exit $status
