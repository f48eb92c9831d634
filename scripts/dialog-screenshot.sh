#!/bin/sh
# Takes docs/startup-dialog.png: the start-up dialog (resource 103) as the
# coordination tests show it, in a prefix and Xvfb display of its own.
# Needs a win build (cmake --build --preset win).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/win}
dir=$build/wine/screenshot
WINE64=$(command -v wine64 || echo /usr/lib/wine/wine64)
sh "$root/cmake/wine-prefix.sh" setup "$dir" "$build/kvn_desktop_keeper.exe"
trap 'sh "$root/cmake/wine-prefix.sh" cleanup "$dir"' EXIT
WINEPREFIX=$dir/prefix HOME=$dir/home DISPLAY=$(cat "$dir/display")
export WINEPREFIX HOME DISPLAY WINEDEBUG=-all
rm -f "$dir/dialog-ready" "$dir/stop"
KVN_SCREENSHOT_FOLDER="Z:$dir" "$WINE64" "$build/coordination_tests.exe" \
  --gtest_filter=StartupDialogChild.HoldsForScreenshot </dev/null >/dev/null 2>&1 &
child=$!
i=0
while [ ! -s "$dir/dialog-ready" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
if [ ! -s "$dir/dialog-ready" ]; then
  echo "dialog-screenshot.sh: the dialog did not show" >&2
  kill "$child" 2>/dev/null || true
  exit 1
fi
import -window root -crop "$(cat "$dir/dialog-ready")" "$root/docs/startup-dialog.png"
touch "$dir/stop"
wait "$child" || true
echo "wrote docs/startup-dialog.png"
