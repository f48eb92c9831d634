#!/bin/sh
# The installers kvnpack writes, read by readers that share nothing with it:
# pe_check.py (the PE format's headers, section table and resource tree, as
# a loader relies on them, and the icon, version information and execution
# level that the manifest asked for) and objdump, whose resource leaves must
# be the same. The stub carries a manifest resource (the launcher, or the
# tests' image laid out as it is).
# usage: independent_reader_test.sh <work folder> <stub> <kvnpack> <objdump> [<runner>]
# (the runner, such as cmake/wine-run.sh, starts the kvnpack given)
set -u
work=$1
stub=$2
tool=$3
objdump=$4
runner=${5:-}
checker=$(cd "$(dirname "$0")" && pwd)/pe_check.py
kvnpack() {
  if [ -n "$runner" ]; then sh "$runner" "$tool" "$@"; else "$tool" "$@"; fi
}
for command in python3 "$objdump"; do
  command -v "$command" >/dev/null || { echo "skipped: $command is not installed"; exit 77; }
done
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

rm -rf "$work" && mkdir -p "$work"
cd "$work" || exit 1
cp "$stub" launcher.exe
printf 'runtime jar' > kvnruntime.jar
python3 "$checker" make-icon three.ico 16 32 48
python3 "$checker" make-icon large.ico 256
# Forty 64-pixel images: the section grows by many file-aligned blocks.
python3 "$checker" make-icon many.ico $(seq 40 | sed 's/.*/64/')

# name, resource fields, the checker's expectations
while IFS='|' read -r name fields expectations; do
  cat > "$name.json" <<JSON
{"config": {"mainClass": "com.example.Main"}, "payload": [{"name": "kvnruntime.jar", "file": "kvnruntime.jar"}]$fields}
JSON
  if ! kvnpack build --stub launcher.exe --manifest "$name.json" --out "$name.exe" >"$name.build" 2>&1; then
    cat "$name.build"
    fail "$name: kvnpack build"
    continue
  fi
  # shellcheck disable=SC2086
  python3 "$checker" check "$name.exe" $expectations >"$name.leaves" || fail "$name: the PE reader finds faults"
  "$objdump" -p "$name.exe" | python3 "$checker" objdump-leaves >"$name.objdump"
  [ -s "$name.objdump" ] || fail "$name: objdump shows no resources"
  cmp -s "$name.leaves" "$name.objdump" || { diff "$name.leaves" "$name.objdump"; fail "$name: objdump reads other resources"; }
  kvnpack inspect "$name.exe" >"$name.inspect" 2>&1 || fail "$name: kvnpack inspect"
  if grep -q '^resources: cannot be read' "$name.inspect"; then fail "$name: inspect cannot read the resources"; fi
  echo "ok: $name"
done <<'CASES'
three|, "icon": "three.ico", "version": {"fileVersion": "2.10.0.7", "productName": "Gr\u00f6\u00dfe"}, "executionLevel": "requireAdministrator"|--icon 3 --version 2.10.0.7 --level requireAdministrator
large|, "icon": "large.ico", "version": {"fileVersion": "1"}, "executionLevel": "asInvoker"|--icon 1 --version 1 --level asInvoker
many|, "icon": "many.ico", "version": {"fileVersion": "65535.0.1", "copyright": "(c) 2027 Example Ltd"}|--icon 40 --version 65535.0.1
plain||
CASES
[ "$failures" -eq 0 ] || exit 1
