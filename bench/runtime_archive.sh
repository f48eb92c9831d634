#!/bin/sh
# Benchmark of the shipped runtime: an installer whose "jre.tar.gz" holds a
# real runtime's tree (the machine's own JDK directory, links followed, plus
# a few thousand small files so that the per-file work counts too) with the
# stand-in's java.exe and jvm.dll in it, run quietly under Wine from start to
# main, against the native reference on the same machine: zlib's CRC-32 over
# the installer's DataFile plus `tar -xzf` of the same archive. Prints both
# and their ratio; the best of a few rounds on warm caches counts.
#
#   sh bench/runtime_archive.sh   (KVN_BENCH_JDK, KVN_BENCH_ROUNDS, KVN_BENCH_BUILD to change)
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build=${KVN_BENCH_BUILD:-$root/build/bench}
rounds=${KVN_BENCH_ROUNDS:-3}
jdk=${KVN_BENCH_JDK:-$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")}
work="$build/runtime"
. "$root/bench/common.sh"

bench_build kvnlauncher standin_java standin_unpack200 standin_jvm

echo "== runtime archive from $jdk"
tree="$work/tree"
if [ ! -f "$work/jre.tar.gz" ]; then
  rm -rf "$tree"
  mkdir -p "$work"
  cp -rL "$jdk" "$tree" 2>/dev/null || true
  mkdir -p "$tree/many" "$tree/bin/server"
  i=0
  while [ "$i" -lt 3000 ]; do i=$((i + 1)); printf 'small file %d\n' "$i" > "$tree/many/f$i.txt"; done
  cp "$build/win/standin/java.exe" "$build/win/standin/unpack200.exe" "$tree/bin/"
  cp "$build/win/standin/jvm.dll" "$tree/bin/server/"
  tar --format=gnu -czf "$work/jre.tar.gz" -C "$tree" .
fi
unpacked=$(du -sb --apparent-size "$tree" | cut -f1)
printf 'jar' > "$work/kvnruntime.jar"
cat > "$work/manifest.json" <<JSON
{
  "config": { "executableKind": "1", "mainClass": "com.example.Main", "runtimeUnpackedSize": "$unpacked" },
  "messages": { "20013": "bench", "20016": "corrupted", "20018": "disk full" },
  "payload": [
    { "name": "kvnruntime.jar", "file": "kvnruntime.jar" },
    { "name": "jre.tar.gz", "file": "jre.tar.gz" }
  ],
  "verify": true
}
JSON
"$build/host/kvnpack" build --stub "$build/win/kvnlauncher.exe" --manifest "$work/manifest.json" \
  --out "$work/setup.exe" >/dev/null
echo "archive $(stat -c %s "$work/jre.tar.gz") bytes, $unpacked bytes unpacked, $(find "$tree" -type f | wc -l) files"

bench_wine_prefix

cat "$work/setup.exe" > /dev/null
temp="$work/temp"
native_best=""
launcher_best=""
untar_best=""
r=0
while [ "$r" -lt "$rounds" ]; do
  r=$((r + 1))
  rm -rf "$work/native_out" "$temp"
  mkdir -p "$work/native_out" "$temp"
  sync
  start=$(now)
  "$build/native_reference" "$work/setup.exe" "$work/native_out" >/dev/null
  tar -xzf "$work/jre.tar.gz" -C "$work/native_out"
  end=$(now)
  native=$(calc "$end - $start")
  native_best=$(best "$native_best" "$native")
  rm -rf "$work/native_out"

  sync
  bench_launch
  if [ "$status" -ne 0 ] || [ -z "$log" ] || ! grep -q "launch done" "$log"; then
    echo "the launcher run failed (exit $status); log: ${log:-none}" >&2
    [ -z "$log" ] || tail -n 30 "$log" >&2
    exit 1
  fi
  # Where the launcher's time goes, from its log.
  checked=$(logged_ms "$log" "starting at")
  extracted=$(logged_ms "$log" "extracting files done")
  from=$(logged_ms "$log" "extracting JRE")
  to=$(logged_ms "$log" "untaring JRE was successful")
  loaded=$(logged_ms "$log" "Loading of JVM-DLL successful")
  launched=$(logged_ms "$log" "launch done")
  untar=$(calc "($to - $from) / 1000")
  untar_best=$(best "$untar_best" "$untar")
  launcher_best=$(best "$launcher_best" "$(calc "$end - $start")")
  echo "round $r: native $native s, launcher $(calc "$end - $start") s: check and payload" \
    "$(calc "($extracted - $checked) / 1000") s, untar $untar s, load $(calc "($loaded - $to) / 1000") s," \
    "launch $(calc "($launched - $loaded) / 1000") s"
  rm -f "$log"
  rm -rf "$temp"
done

printf '\nnative reference (CRC-32 + tar -xzf):       %.3f s\n' "$native_best"
printf 'launcher under Wine, start to main and back: %.3f s (untar alone %.3f s)\n' "$launcher_best" "$untar_best"
printf 'ratio launcher / native:                     %.2f\n' "$(calc "$launcher_best / $native_best")"
