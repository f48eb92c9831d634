#!/bin/sh
# "javaSide": "builtin" on the command line: the jar comes from --java-side or
# from beside the stub, --java-side without the field is named as unused, and
# a build that finds no jar fails naming the field and leaves no output.
# usage: java_side_cli_test.sh <kvnpack> <kvnpack_make_stub> <work folder>
set -u
kvnpack=$1
make_stub=$2
work=$3
. "$(dirname "$0")/../../support/check.sh"

rm -rf "$work" && mkdir -p "$work/stub" "$work/named"
"$make_stub" "$work/stub/kvnlauncher.exe" || exit 1
printf 'application' >"$work/app.jar"
printf 'jar beside the stub' >"$work/stub/kvnruntime.jar"
printf 'named jar' >"$work/named/kvnruntime.jar"
cat >"$work/builtin.json" <<'JSON'
{"config": {"mainClass": "com.example.Main"}, "javaSide": "builtin",
 "payload": [{"name": "app.jar", "file": "app.jar"}]}
JSON
cat >"$work/own.json" <<'JSON'
{"config": {"mainClass": "com.example.Main"}, "payload": [{"name": "kvnruntime.jar", "file": "app.jar"}]}
JSON

"$kvnpack" build --stub "$work/stub/kvnlauncher.exe" --manifest "$work/builtin.json" --out "$work/beside.exe" \
  >/dev/null 2>"$work/beside.err"
check "builds with the jar beside the stub" test $? -eq 0
"$kvnpack" inspect "$work/beside.exe" >"$work/beside.out"
check "which is the first payload file" \
  test "$(grep -m1 '^  "' "$work/beside.out" | cut -d' ' -f3-4)" = '"kvnruntime.jar" 19'

"$kvnpack" build --stub "$work/stub/kvnlauncher.exe" --java-side "$work/named/kvnruntime.jar" \
  --manifest "$work/builtin.json" --out "$work/named.exe" >/dev/null 2>"$work/named.err"
check "builds with the jar --java-side names" test $? -eq 0
"$kvnpack" inspect "$work/named.exe" >"$work/named.out"
check "and carries that one" grep -q '^  "kvnruntime.jar" 9 bytes' "$work/named.out"

"$kvnpack" build --stub "$work/stub/kvnlauncher.exe" --java-side "$work/named/kvnruntime.jar" \
  --manifest "$work/own.json" --out "$work/own.exe" >/dev/null 2>"$work/own.err"
check "a manifest of its own Java side builds" test $? -eq 0
check "and --java-side is named as unused" grep -q 'warning: --java-side is not used' "$work/own.err"

rm "$work/stub/kvnruntime.jar"
"$kvnpack" build --stub "$work/stub/kvnlauncher.exe" --manifest "$work/builtin.json" --out "$work/none.exe" \
  >/dev/null 2>"$work/none.err"
check "without a jar the build fails" test $? -eq 1
check "naming the field and --java-side" grep -q 'builtin.json: javaSide: .*(name it with --java-side)' "$work/none.err"
check "and leaves no output" test ! -e "$work/none.exe"
checks_done
