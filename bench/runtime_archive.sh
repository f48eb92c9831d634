#!/bin/sh
# Benchmark of the shipped runtime: an installer whose "jre.tar.gz" holds a
# real runtime's tree (the machine's own JDK directory, links followed, plus
# a few thousand small files so that the per-file work counts too) with the
# stand-in's java.exe and jvm.dll in it, run quietly under Wine from start to
# main, against the native reference on the same machine: zlib's CRC-32 over
# the installer's DataFile plus `tar -xzf` of the same archive. Beside them,
# in the same rounds: a GUI program that does nothing (Wine's own start and
# exit), inflation alone under Wine with the launcher's zlib, and the
# launcher's whole process taken apart into the time before its log starts,
# each logged phase and the time after its last line, so that every second of
# it is accounted for. Prints the ratios; the best of a few rounds on warm
# caches counts.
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

bench_build kvnlauncher standin_java standin_unpack200 standin_jvm bench_inflate bench_do_nothing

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
  "config": { "executableKind": "1", "mainClass": "com.example.Main" },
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

# The first GUI process of a new wineserver starts the session's services and
# its desktop (close to a second here), which no later start pays while the
# server lives: taken here before any round rather than charged to the first
# launcher run.
start=$(now)
"$WINE64" "$build/win/bench_do_nothing.exe" window </dev/null >/dev/null 2>&1
end=$(now)
warm_up=$(calc "$end - $start")
echo "Wine's first GUI start in this server (not in the rounds): $warm_up s"
windows_path() { echo "Z:$1" | sed 's|/|\\|g'; }
cat "$work/setup.exe" "$work/jre.tar.gz" > /dev/null
temp="$work/temp"
native_best=""
nothing_best=""
inflate_best=""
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

  start=$(now)
  "$WINE64" "$build/win/bench_do_nothing.exe" </dev/null >/dev/null 2>&1
  end=$(now)
  nothing=$(calc "$end - $start")
  nothing_best=$(best "$nothing_best" "$nothing")

  inflate=$("$WINE64" "$build/win/bench_inflate.exe" "$(windows_path "$work/jre.tar.gz")" </dev/null 2>/dev/null | cut -d' ' -f1)
  inflate_best=$(best "$inflate_best" "$inflate")

  logs=$(find "$WINEPREFIX/drive_c/users" -name 'kvn_nlog_*.log' 2>/dev/null || true)
  [ -z "$logs" ] || rm -f $logs
  bench_launch
  if [ "$status" -ne 0 ] || [ -z "$log" ] || ! grep -q "launch done" "$log"; then
    echo "the launcher run failed (exit $status); log: ${log:-none}" >&2
    [ -z "$log" ] || tail -n 30 "$log" >&2
    exit 1
  fi
  whole=$(calc "$end - $start")
  # The log's creation is where its clock starts; its last line is the
  # launcher's last word before the process ends.
  born=$(stat -c %.9W "$log")
  last=$(sed -n 's/^\[\([0-9]*\):\([0-9]*\)\].*/\1 \2/p' "$log" | tail -n 1 | awk '{ print $1 * 1000 + $2 }')
  checked=$(logged_ms "$log" "starting at")
  extracted=$(logged_ms "$log" "extracting files done")
  from=$(logged_ms "$log" "extracting JRE")
  to=$(logged_ms "$log" "untaring JRE was successful")
  loaded=$(logged_ms "$log" "Loading of JVM-DLL successful")
  launched=$(logged_ms "$log" "launch done")
  before_log=$(calc "$born - $start")
  after_log=$(calc "$end - $born - $last / 1000")
  untar=$(calc "($to - $from) / 1000")
  echo "round $r: native $native s; do-nothing GUI program $nothing s; inflation alone $inflate s"
  echo "  launcher $whole s = before its log $before_log s + logged $(calc "$last / 1000") s + after its last line $after_log s"
  echo "  logged: to the check $(calc "$checked / 1000") s, check and payload $(calc "($extracted - $checked) / 1000") s," \
    "to the untar $(calc "($from - $extracted) / 1000") s, untar $untar s, load $(calc "($loaded - $to) / 1000") s," \
    "launch $(calc "($launched - $loaded) / 1000") s, after launch done $(calc "($last - $launched) / 1000") s"
  if [ -z "$launcher_best" ] || [ "$(calc "$whole < $launcher_best")" != 0.000 ]; then
    launcher_best=$whole
    outside_best=$(calc "$before_log + $after_log")
    logged_best=$(calc "$last / 1000")
  fi
  untar_best=$(best "$untar_best" "$untar")
  rm -f "$log"
  rm -rf "$temp"
done

printf '\nnative reference (CRC-32 + tar -xzf):        %.3f s\n' "$native_best"
printf 'do-nothing GUI program under Wine:            %.3f s (Wine'"'"'s start and exit)\n' "$nothing_best"
printf 'launcher under Wine, start to main and back: %.3f s = %.3f s logged + %.3f s outside its log\n' \
  "$launcher_best" "$logged_best" "$outside_best"
printf '  outside its log less Wine'"'"'s start and exit: %.3f s\n' "$(calc "$outside_best - $nothing_best")"
printf 'untar (from its log):                         %.3f s\n' "$untar_best"
printf 'inflation alone under Wine:                   %.3f s (untar / inflation %.2f)\n' "$inflate_best" \
  "$(calc "$untar_best / $inflate_best")"
printf 'ratio whole / native:                         %.2f\n' "$(calc "$launcher_best / $native_best")"
printf 'ratio untar / native:                         %.2f\n' "$(calc "$untar_best / $native_best")"
