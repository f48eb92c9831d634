#!/bin/sh
# Benchmark of a start in a temporary folder that holds 1,000 extraction
# directories of earlier starts that were killed (each with a few files, a
# "jre" folder and the empty temporary file it was named after), against the
# same start in a clean temporary folder. The removal runs on a thread of its
# own, so the start's way to main is what counts: from the log's first line
# to "launch done", and the whole process as the shell sees it (the process
# stops the removal between two directories as it ends; what is left goes at
# later starts). Prints the ratios and how many directories each start took
# along. Best of a few rounds.
#
#   sh bench/abandoned.sh   (KVN_BENCH_ABANDONED, KVN_BENCH_ROUNDS, KVN_BENCH_BUILD to change)
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build=${KVN_BENCH_BUILD:-$root/build/bench}
abandoned=${KVN_BENCH_ABANDONED:-1000}
rounds=${KVN_BENCH_ROUNDS:-3}
work="$build/abandoned"
. "$root/bench/common.sh"

bench_build kvnlauncher standin_java standin_jvm
mkdir -p "$work/jre/bin/server"
cp "$build/win/standin/java.exe" "$work/jre/bin/"
cp "$build/win/standin/jvm.dll" "$work/jre/bin/server/"
tar --format=gnu -czf "$work/jre.tar.gz" -C "$work/jre" .
printf 'jar' > "$work/kvnruntime.jar"
cat > "$work/manifest.json" <<JSON
{
  "config": { "executableKind": "1", "mainClass": "com.example.Main" },
  "messages": { "20013": "bench", "20016": "corrupted", "20018": "disk full" },
  "payload": [
    { "name": "kvnruntime.jar", "file": "kvnruntime.jar" },
    { "name": "jre.tar.gz", "file": "jre.tar.gz" }
  ]
}
JSON
"$build/host/kvnpack" build --stub "$build/win/kvnlauncher.exe" --manifest "$work/manifest.json" \
  --out "$work/setup.exe" >/dev/null
bench_wine_prefix
# Wine's first GUI start in a new server starts its services: not a round's.
"$WINE64" "$work/setup.exe" -q -temp "Z:$(echo "$work/warm" | sed 's|/|\\|g')" </dev/null >/dev/null 2>&1 || true

# plant: the killed starts' directories in "$temp".
plant() {
  python3 - "$temp" "$abandoned" <<'PY'
import os, sys
temp, count = sys.argv[1], int(sys.argv[2])
for n in range(count):
    name = "ovx%X.tmp" % (0x1000 + n)
    open(os.path.join(temp, name), "w").close()
    directory = os.path.join(temp, "%s_dir%d" % (name, 1700000000 + n))
    os.makedirs(os.path.join(directory, "jre", "bin"))
    for file in ("kvnruntime.jar", "kvnparams.conf", os.path.join("jre", "release"),
                 os.path.join("jre", "bin", "java.exe")):
        with open(os.path.join(directory, file), "w") as out:
            out.write("left by a killed start\n")
PY
}

left() { find "$temp" -maxdepth 1 -name 'ovx*.tmp_dir*' | wc -l; }

# run_once KIND: one quiet start; sets whole (s), to_main (s) and taken.
run_once() {
  rm -rf "$temp"
  mkdir -p "$temp"
  [ "$1" = clean ] || plant
  before=$(left)
  bench_launch
  if [ "$status" -ne 0 ] || [ -z "$log" ] || ! grep -q "launch done" "$log"; then
    echo "the launcher run failed (exit $status); log: ${log:-none}" >&2
    [ -z "$log" ] || tail -n 30 "$log" >&2
    exit 1
  fi
  whole=$(calc "$end - $start")
  to_main=$(calc "$(logged_ms "$log" "launch done") / 1000")
  taken=$((before - $(left) + 1))
  [ "$before" -gt 0 ] || taken=0
  rm -f "$log"
}

temp="$work/temp"
clean_whole=""
clean_main=""
planted_whole=""
planted_main=""
r=0
while [ "$r" -lt "$rounds" ]; do
  r=$((r + 1))
  run_once clean
  clean_whole=$(best "$clean_whole" "$whole")
  clean_main=$(best "$clean_main" "$to_main")
  echo "round $r: clean temporary folder: to main $to_main s, whole $whole s"
  run_once planted
  planted_whole=$(best "$planted_whole" "$whole")
  planted_main=$(best "$planted_main" "$to_main")
  echo "round $r: $abandoned abandoned directories: to main $to_main s, whole $whole s, $taken removed by this start"
done
rm -rf "$temp"
printf '\nclean temporary folder:            to main %.3f s, whole start %.3f s\n' "$clean_main" "$clean_whole"
printf '%d abandoned directories:       to main %.3f s, whole start %.3f s\n' "$abandoned" "$planted_main" \
  "$planted_whole"
printf 'ratio to main, abandoned / clean:  %.2f\n' "$(calc "$planted_main / $clean_main")"
printf 'ratio whole, abandoned / clean:    %.2f\n' "$(calc "$planted_whole / $clean_whole")"
