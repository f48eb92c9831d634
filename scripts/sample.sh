#!/bin/sh
# The main job: builds the launcher and kvnpack, makes the sample installer
# from samples/hello and runs it under Wine, then shows its log. The run gets
# a prefix with its own wineserver and X display, as a test group does; both
# are stopped on every exit, a failure or Ctrl-C included.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup-debian.sh
jobs=$(nproc)
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs" --target kvnpack
cmake --preset win >/dev/null
cmake --build --preset win -j "$jobs" --target kvnlauncher

out="$PWD/build/sample"
stop() { sh cmake/wine-prefix.sh cleanup "$out"; }
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
sh cmake/wine-prefix.sh setup "$out"
build/host/kvnpack build --stub build/win/kvnlauncher.exe --manifest samples/hello/manifest.json --out "$out/setup.exe"
build/host/kvnpack inspect "$out/setup.exe"

# Quiet mode with the log kept. The log and the extraction directory go to
# the prefix's temporary folder (Wine takes TEMP from its registry).
export WINEPREFIX="$out/prefix" HOME="$out/home"
status=0
KELVANE_LOG=yes sh cmake/wine-run.sh "$out/setup.exe" -q || status=$?
stop
echo "setup.exe exited with $status"
# The prefix holds no Java runtime and the sample ships none yet: the quiet
# run ends once its start-up is done with "No JRE found. Aborting." and 83.
if [ "$status" -eq 83 ]; then status=0; fi
for log in "$WINEPREFIX"/drive_c/users/*/Temp/kvn_nlog_*.log; do
  echo "log: $log"
  cat "$log"
done
echo "extracted:"
find "$WINEPREFIX"/drive_c/users/*/Temp -path '*_dir*' -type f
exit $status
