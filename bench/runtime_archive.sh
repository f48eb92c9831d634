#!/bin/sh
# Benchmark of the shipped runtime: installers whose "jre.tar.gz" holds a
# real runtime's tree (the machine's own JDK directory, links followed, plus
# a few thousand small files so that the per-file work counts too) with the
# stand-in's java.exe and jvm.dll in it, run quietly under Wine from start to
# main, against the native reference on the same machine: zlib's CRC-32 over
# the installer's DataFile plus `tar -xzf` of the same archive. The archive
# comes in three forms:
#
#   plain   one gzip stream, as `tar -czf` writes it
#   kvnpack what kvnpack makes from the folder ("runtime": {"directory": ...})
#   stored  the plain tar in gzip's stored blocks: the untar without the
#           inflation's work, that is the tar reading and the file creation
#
# Beside them, in the same rounds: a GUI program that does nothing (Wine's
# own start and exit), inflation alone under Wine with the launcher's zlib,
# and the launcher's whole process taken apart into the time before its log
# starts, each logged phase and the time after its last line, so that every
# second of it is accounted for. Then the plain and kvnpack forms again on
# two cores (`taskset -c 0,1`, the wineserver pinned too). Prints the ratios;
# the best of a few rounds on warm caches counts.
#
#   sh bench/runtime_archive.sh
#     KVN_BENCH_JDK, KVN_BENCH_ROUNDS, KVN_BENCH_BUILD to change;
#     KVN_BENCH_TWO_CORES=no leaves the two-core pass out
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build=${KVN_BENCH_BUILD:-$root/build/bench}
rounds=${KVN_BENCH_ROUNDS:-3}
two_cores=${KVN_BENCH_TWO_CORES:-yes}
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
if [ ! -f "$work/stored.tar.gz" ]; then
  tar --format=gnu -cf - -C "$tree" . | python3 -c '
import gzip, shutil, sys
with gzip.GzipFile(sys.argv[1], "wb", compresslevel=0, mtime=0) as out:
    shutil.copyfileobj(sys.stdin.buffer, out, 1 << 20)' "$work/stored.tar.gz"
fi
unpacked=$(du -sb --apparent-size "$tree" | cut -f1)
printf 'jar' > "$work/kvnruntime.jar"

# installer NAME RUNTIME_JSON: setup-NAME.exe with the runtime as the JSON
# fragment gives it (a payload entry, or the runtime field).
installer() {
  cat > "$work/manifest-$1.json" <<JSON
{
  "config": { "executableKind": "1", "mainClass": "com.example.Main" },
  "messages": { "20013": "bench", "20016": "corrupted", "20018": "disk full" },
  $2,
  "verify": true
}
JSON
  "$build/host/kvnpack" build --stub "$build/win/kvnlauncher.exe" --manifest "$work/manifest-$1.json" \
    --out "$work/setup-$1.exe" >/dev/null
}
installer plain '"payload": [{ "name": "kvnruntime.jar", "file": "kvnruntime.jar" }, { "name": "jre.tar.gz", "file": "jre.tar.gz" }]'
installer stored '"payload": [{ "name": "kvnruntime.jar", "file": "kvnruntime.jar" }, { "name": "jre.tar.gz", "file": "stored.tar.gz" }]'
start=$(now)
installer kvnpack "\"payload\": [{ \"name\": \"kvnruntime.jar\", \"file\": \"kvnruntime.jar\" }], \"runtime\": { \"directory\": \"$tree\" }"
end=$(now)
echo "kvnpack built its installer in $(calc "$end - $start") s on $jobs cores"
# kvnpack's archive as its own file, for the native tar and the inflation alone.
"$build/host/kvnpack" inspect --json "$work/setup-kvnpack.exe" | python3 -c '
import json, sys
setup, out = sys.argv[1], sys.argv[2]
entry = [p for p in json.load(sys.stdin)["payload"] if p["name"] == "jre.tar.gz"][0]
# The payload scrambling (docs/datafile.md) undone.
unscramble = bytes(b ^ 0x6B for b in range(256))
with open(setup, "rb") as source, open(out, "wb") as target:
    source.seek(entry["offset"])
    left = entry["size"]
    while left:
        block = source.read(min(left, 1 << 20))
        target.write(block.translate(unscramble))
        left -= len(block)' "$work/setup-kvnpack.exe" "$work/kvnpack.tar.gz"
for form in plain kvnpack stored; do
  case $form in plain) archive="$work/jre.tar.gz" ;; kvnpack) archive="$work/kvnpack.tar.gz" ;; stored) archive="$work/stored.tar.gz" ;; esac
  members=$(python3 -c '
import sys, zlib
data = open(sys.argv[1], "rb").read()
count, rest = 0, data
while rest:
    d = zlib.decompressobj(31)
    d.decompress(rest)
    rest = d.unused_data
    count += 1
print(count)' "$archive")
  echo "$form: archive $(stat -c %s "$archive") bytes in $members gzip member(s), $unpacked bytes unpacked"
done
echo "$(find "$tree" -type f | wc -l) files"

bench_wine_prefix

# The first GUI process of a new wineserver starts the session's services and
# its desktop (close to a second here), which no later start pays while the
# server lives: taken here before any round rather than charged to the first
# launcher run.
warm_up() {
  start=$(now)
  $pin "$WINE64" "$build/win/bench_do_nothing.exe" window </dev/null >/dev/null 2>&1
  end=$(now)
  echo "Wine's first GUI start in this server (not in the rounds): $(calc "$end - $start") s"
}
warm_up
windows_path() { echo "Z:$1" | sed 's|/|\\|g'; }
for f in "$work"/setup-*.exe "$work"/*.tar.gz; do cat "$f" > /dev/null; done
temp="$work/temp"

# set_best VARIABLE VALUE: keeps the smaller of the two.
set_best() { eval "$1=\$(best \"\${$1:-}\" \"$2\")"; }

# measure FORM ARCHIVE SUFFIX: one round of the native reference, the
# inflation alone and the launcher for one form; the best figures go to
# variables named after FORM and SUFFIX.
measure() {
  form=$1 archive=$2 key=$1$3
  if [ "$form" != stored ]; then
    rm -rf "$work/native_out"
    mkdir -p "$work/native_out"
    sync
    start=$(now)
    $pin "$build/native_reference" "$work/setup-$form.exe" "$work/native_out" >/dev/null
    $pin tar -xzf "$archive" -C "$work/native_out"
    end=$(now)
    native=$(calc "$end - $start")
    set_best "native_$key" "$native"
    rm -rf "$work/native_out"
    sync
  else
    native=-
  fi
  inflate=$($pin "$WINE64" "$build/win/bench_inflate.exe" "$(windows_path "$archive")" </dev/null 2>/dev/null | cut -d' ' -f1)
  set_best "inflate_$key" "$inflate"

  rm -rf "$temp"
  mkdir -p "$temp"
  logs=$(find "$WINEPREFIX/drive_c/users" -name 'kvn_nlog_*.log' 2>/dev/null || true)
  [ -z "$logs" ] || rm -f $logs
  bench_launch "$work/setup-$form.exe"
  if [ "$status" -ne 0 ] || [ -z "$log" ] || ! grep -q "launch done" "$log"; then
    echo "the launcher run of the $form installer failed (exit $status); log: ${log:-none}" >&2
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
  echo "  $form$3: native $native s; inflation alone $inflate s; launcher $whole s = before its log $before_log s" \
    "+ logged $(calc "$last / 1000") s + after its last line $after_log s"
  echo "    logged: to the check $(calc "$checked / 1000") s, check and payload $(calc "($extracted - $checked) / 1000") s," \
    "to the untar $(calc "($from - $extracted) / 1000") s, untar $untar s, load $(calc "($loaded - $to) / 1000") s," \
    "launch $(calc "($launched - $loaded) / 1000") s, after launch done $(calc "($last - $launched) / 1000") s"
  eval "previous=\${launcher_$key:-}"
  if [ -z "$previous" ] || [ "$(calc "$whole < $previous")" != 0.000 ]; then
    eval "launcher_$key=$whole outside_$key=$(calc "$before_log + $after_log") logged_$key=$(calc "$last / 1000")"
  fi
  set_best "untar_$key" "$untar"
  rm -f "$log"
  rm -rf "$temp"
}

r=0
while [ "$r" -lt "$rounds" ]; do
  r=$((r + 1))
  echo "round $r"
  start=$(now)
  "$WINE64" "$build/win/bench_do_nothing.exe" </dev/null >/dev/null 2>&1
  end=$(now)
  set_best nothing "$(calc "$end - $start")"
  measure plain "$work/jre.tar.gz" ""
  measure kvnpack "$work/kvnpack.tar.gz" ""
  measure stored "$work/stored.tar.gz" ""
done

if [ "$two_cores" != no ]; then
  echo "== two cores (taskset -c 0,1)"
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
  taskset -c 0,1 "$WINESERVER" -p </dev/null >/dev/null 2>&1
  pin="taskset -c 0,1"
  warm_up
  r=0
  while [ "$r" -lt "$rounds" ]; do
    r=$((r + 1))
    echo "round $r"
    measure plain "$work/jre.tar.gz" _two
    measure kvnpack "$work/kvnpack.tar.gz" _two
  done
  pin=""
fi

printf '\ndo-nothing GUI program under Wine:            %.3f s (Wine'"'"'s start and exit)\n' "$nothing"
for form in plain kvnpack; do
  eval "native=\$native_$form launcher=\$launcher_$form logged=\$logged_$form outside=\$outside_$form"
  eval "untar=\$untar_$form inflate=\$inflate_$form"
  printf '\n%s archive\n' "$form"
  printf '  native reference (CRC-32 + tar -xzf):        %.3f s\n' "$native"
  printf '  launcher under Wine, start to main and back: %.3f s = %.3f s logged + %.3f s outside its log\n' \
    "$launcher" "$logged" "$outside"
  printf '    outside its log less Wine'"'"'s start and exit: %.3f s\n' "$(calc "$outside - $nothing")"
  printf '  untar (from its log):                         %.3f s\n' "$untar"
  printf '  inflation alone under Wine:                   %.3f s (share of the untar %.2f)\n' "$inflate" \
    "$(calc "$inflate / $untar")"
  printf '  ratio whole / native:                         %.2f\n' "$(calc "$launcher / $native")"
  printf '  ratio untar / native:                         %.2f\n' "$(calc "$untar / $native")"
done
printf '\nuntar without inflation (stored blocks):      %.3f s: tar reading and file creation, share of the plain untar %.2f\n' \
  "$untar_stored" "$(calc "$untar_stored / $untar_plain")"
printf 'kvnpack untar / plain untar:                  %.2f\n' "$(calc "$untar_kvnpack / $untar_plain")"
if [ "$two_cores" != no ]; then
  printf '\non two cores\n'
  for form in plain kvnpack; do
    eval "native=\$native_${form}_two launcher=\$launcher_${form}_two untar=\$untar_${form}_two"
    printf '  %-8s native %.3f s, launcher %.3f s, untar %.3f s: whole / native %.2f, untar / native %.2f\n' \
      "$form" "$native" "$launcher" "$untar" "$(calc "$launcher / $native")" "$(calc "$untar / $native")"
  done
  printf '  kvnpack untar / plain untar:                %.2f\n' "$(calc "$untar_kvnpack_two / $untar_plain_two")"
fi
