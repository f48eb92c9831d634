#!/bin/sh
# The main job: builds the launcher, kvnpack and the stand-in Java runtime,
# makes the sample installer from samples/hello with the stand-in shipped as
# "jre.tar.gz", runs it under Wine from the DataFile to the Java side's main
# and prints the road it took from its log. The run gets a prefix with its
# own wineserver and X display, as a test group does; both are stopped on
# every exit, a failure or Ctrl-C included.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup-debian.sh
jobs=$(nproc)
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs" --target kvnpack
cmake --preset win >/dev/null
cmake --build --preset win -j "$jobs" --target kvnlauncher standin_java standin_unpack200 standin_jvm

out="$PWD/build/sample"
stop() { sh cmake/wine-prefix.sh cleanup "$out"; }
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
sh cmake/wine-prefix.sh setup "$out"

# The stand-in runtime (tests/standin) laid out as a runtime folder, from
# which kvnpack makes the "jre.tar.gz" that the installer ships beside the
# sample's files.
jre="$out/jre"
rm -rf "$jre" "$out/hello"
mkdir -p "$jre/bin/server"
cp build/win/standin/java.exe build/win/standin/unpack200.exe "$jre/bin/"
cp build/win/standin/jvm.dll "$jre/bin/server/"
cp -r samples/hello "$out/hello"
sed 's|"payload": \[|"runtime": { "directory": "../jre" },\n  "payload": [|' samples/hello/manifest.json \
  > "$out/hello/manifest.json"
build/host/kvnpack build --stub build/win/kvnlauncher.exe --manifest "$out/hello/manifest.json" --out "$out/setup.exe"
build/host/kvnpack inspect "$out/setup.exe"

# The scripted Java side: main calls one of the launcher's natives, starts a
# Java thread that the launcher waits for, then returns; the stand-in writes what it was handed to a transcript.
windows_path() { echo "Z:$1" | sed 's|/|\\|g'; }
printf '# the sample installer'"'"'s Java side\ncall com/kelvane/runtime/installer/platform/win32/Win32CommunicationBackend getCurrentProcessId0 ()I\nthread 200\nsleep 100\n' > "$out/scenario.txt"
rm -f "$out/transcript.txt"
export KVN_STANDIN_SCENARIO="$(windows_path "$out/scenario.txt")"
export KVN_STANDIN_TRANSCRIPT="$(windows_path "$out/transcript.txt")"

# Quiet mode with the log kept. The log and the extraction directory go to
# the temporary folder the launcher finds in the prefix (Wine takes TEMP
# from its registry); the run's log is the one written after the marker,
# wherever it landed, read once the prefix's server and every process of
# the prefix have ended.
export WINEPREFIX="$out/prefix" HOME="$out/home"
marker="$out/run-started"
: > "$marker"
status=0
KELVANE_LOG=yes sh cmake/wine-run.sh "$out/setup.exe" -q || status=$?
stop
echo "setup.exe exited with $status"
road='Starting work|helper dll|registering|did not find|could not load class|Included files|JRE included|extracting JRE|untaring JRE|JRE dir|Loading|Creating JVM|JVM created|calling main|main returned|dest JVM|launch done|ERROR'
runlogs="$out/run-logs"
find "$WINEPREFIX/drive_c" -name 'kvn_nlog_*.log' -newer "$marker" | sort > "$runlogs"
if [ ! -s "$runlogs" ]; then
  echo "no log of this run in $WINEPREFIX/drive_c" >&2
  [ "$status" -ne 0 ] || status=1
fi
while IFS= read -r log; do
  echo "log: $log"
  echo "the road it took:"
  if ! grep -E "$road" "$log"; then
    echo "(none: the log holds no line of the road)" >&2
    [ "$status" -ne 0 ] || status=1
  fi
done < "$runlogs"
echo "the Java side's transcript:"
grep -E '^main' "$out/transcript.txt" 2>/dev/null || echo "(none)"
echo "natives registered from the launcher's own module: $(grep -c '^RegisterNatives' "$out/transcript.txt" 2>/dev/null) methods"
grep -E '^call .* -> ' "$out/transcript.txt" 2>/dev/null || true
exit $status
