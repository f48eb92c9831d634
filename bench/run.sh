#!/bin/sh
# Benchmark of the integrity check and the payload extraction: builds an
# installer with 512 MiB of incompressible payload in a few files, then times
# the launcher under Wine (quiet, log on) and, as the reference, the same work
# done natively (zlib's CRC-32 over the DataFile and a copy of the payload).
# Prints both times and their ratio. Each side runs several rounds on warm
# caches; the best round counts.
#
#   sh bench/run.sh            (KVN_BENCH_MIB, KVN_BENCH_ROUNDS, KVN_BENCH_BUILD to change)
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build=${KVN_BENCH_BUILD:-$root/build/bench}
mib=${KVN_BENCH_MIB:-512}
rounds=${KVN_BENCH_ROUNDS:-5}
work="$build/work"
. "$root/bench/common.sh"

bench_build kvnlauncher

echo "== payload: $mib MiB in four files"
mkdir -p "$work/payload"
# Shares of the whole: 1/2, 1/4, 3/16, 1/16.
i=0
for share in 8 4 3 1; do
  i=$((i + 1))
  file="$work/payload/part$i.bin"
  bytes=$((mib * 1024 * 1024 * share / 16))
  if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne "$bytes" ]; then
    head -c "$bytes" /dev/urandom > "$file"
  fi
done
cat > "$work/manifest.json" <<EOF
{
  "config": { "executableKind": 1 },
  "messages": { "20013": "bench", "20016": "corrupted", "20018": "disk full" },
  "payload": [
    { "name": "part1.bin", "file": "payload/part1.bin" },
    { "name": "data\\\\part2.bin", "file": "payload/part2.bin" },
    { "name": "part3.bin", "file": "payload/part3.bin" },
    { "name": "part4.bin", "file": "payload/part4.bin" }
  ],
  "verify": true
}
EOF
"$build/host/kvnpack" build --stub "$build/win/kvnlauncher.exe" --manifest "$work/manifest.json" \
  --out "$work/setup.exe" >/dev/null

bench_wine_prefix

cat "$work/setup.exe" "$work"/payload/*.bin > /dev/null
temp="$work/temp"
native_best=""
launcher_best=""
inside_best=""
r=0
while [ "$r" -lt "$rounds" ]; do
  r=$((r + 1))
  rm -rf "$work/native_out" "$temp"
  mkdir -p "$work/native_out" "$temp"
  sync
  t=$("$build/native_reference" "$work/setup.exe" "$work/native_out" "$work"/payload/*.bin)
  native_best=$(best "$native_best" "$t")
  rm -rf "$work/native_out"

  logs=$(find "$WINEPREFIX/drive_c/users" "$temp" -name 'kvn_nlog_*.log' 2>/dev/null || true)
  [ -z "$logs" ] || rm -f $logs
  sync
  bench_launch
  if [ "$status" -eq 1 ] || [ -z "$log" ] || ! grep -q "extracting files done" "$log"; then
    echo "the launcher run failed (exit $status); log: ${log:-none}" >&2
    [ -z "$log" ] || cat "$log" >&2
    exit 1
  fi
  for part in part1.bin data/part2.bin part3.bin part4.bin; do
    src="$work/payload/$(basename "$part")"
    out=$(find "$temp" -path "*_dir*/$part")
    cmp -s "$src" "$out" || { echo "extracted $part differs from its source" >&2; exit 1; }
  done
  launcher_best=$(best "$launcher_best" "$(calc "$end - $start")")
  from=$(logged_ms "$log" "starting at")
  to=$(logged_ms "$log" "extracting files done")
  inside_best=$(best "$inside_best" "$(calc "($to - $from) / 1000")")
  echo "round $r: native $t s, launcher $(calc "$end - $start") s (check and extraction $(calc "($to - $from) / 1000") s)"
done
rm -rf "$temp"

ratio=$(calc "$inside_best / $native_best")
process_ratio=$(calc "$launcher_best / $native_best")
printf '\nnative reference (CRC-32 + copy):             %.3f s\n' "$native_best"
printf 'launcher check and extraction (from its log): %.3f s\n' "$inside_best"
printf 'launcher process under Wine (start to exit):  %.3f s\n' "$launcher_best"
printf 'ratio launcher / native:                      %.2f (whole process: %.2f)\n' "$ratio" "$process_ratio"
