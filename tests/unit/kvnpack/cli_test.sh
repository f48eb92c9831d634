#!/bin/sh
# The kvnpack command line: build, inspect, and the exit codes of failures.
# usage: cli_test.sh <kvnpack> <kvnpack_make_stub> <work folder>
set -u
kvnpack=$1
make_stub=$2
work=$3
failures=0
check() {  # check <description> <command...>: the command must succeed
  what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

rm -rf "$work" && mkdir -p "$work/files"
"$make_stub" "$work/launcher.exe" || exit 1
printf 'runtime jar' > "$work/files/kvnruntime.jar"
printf 'ARCHIVE' > "$work/installer.dat"
cat > "$work/manifest.json" <<'JSON'
{
  "config": {"executableKind": "0", "122": "com.example.Main"},
  "messages": {"1000": "Setup"},
  "locales": [{"prefix": "de", "messages": {"20007": "Vorbereitung"}}],
  "payload": [{"name": "kvnruntime.jar", "file": "files/kvnruntime.jar"}],
  "archive": "installer.dat"
}
JSON

"$kvnpack" build --stub "$work/launcher.exe" --manifest "$work/manifest.json" --out "$work/setup.exe" \
  >"$work/build.out" 2>"$work/build.err"
check "build exits 0" test $? -eq 0
check "build writes the installer" test -s "$work/setup.exe"

"$kvnpack" inspect "$work/setup.exe" >"$work/inspect.out" 2>"$work/inspect.err"
check "inspect exits 0" test $? -eq 0
check "inspect says the checksum holds" grep -q '^checksum: 0x[0-9A-F]\{8\} (holds)$' "$work/inspect.out"
check "inspect names the config key and its value" grep -q '^  107 executableKind = "0" (console)$' "$work/inspect.out"
check "inspect lists the payload file" grep -q '^  "kvnruntime.jar" 11 bytes at offset' "$work/inspect.out"
check "inspect shows the archive" grep -q '^installer archive: offset [0-9]*, size 7 bytes$' "$work/inspect.out"

"$kvnpack" inspect --json "$work/setup.exe" >"$work/inspect.json" 2>"$work/inspect-json.err"
check "inspect --json exits 0" test $? -eq 0
holds() { jq -e '.checksum.holds' "$1" >/dev/null; }
check "a release step reads that the checksum holds" holds "$work/inspect.json"
check "the JSON names the payload file as the text does" \
  test "$(jq -r '.payload[0] | "  \"\(.name)\" \(.size) bytes at offset \(.offset)"' "$work/inspect.json")" = \
       "$(grep '^  "kvnruntime.jar"' "$work/inspect.out")"
check "the JSON gives the archive of the text" \
  test "$(jq -r '"installer archive: offset \(.archive.offset), size \(.archive.size) bytes"' "$work/inspect.json")" = \
       "$(grep '^installer archive:' "$work/inspect.out")"

for command in "" build inspect; do
  # shellcheck disable=SC2086
  "$kvnpack" $command --help >"$work/help.out" 2>&1
  check "kvnpack $command --help exits 0" test $? -eq 0
  check "kvnpack $command --help says where the format is documented" grep -q 'docs/datafile.md' "$work/help.out"
  check "kvnpack $command --help gives the exit codes" grep -q '^Exit codes: 0 ' "$work/help.out"
done
"$kvnpack" build --help >"$work/help.out"
for field in config messages locales payload archive verify icon version executionLevel '\$schema'; do
  check "build --help shows the field $field with an example" grep -q "^  *\"$field\": " "$work/help.out"
done

sed 's/executableKind/executableKnd/' "$work/manifest.json" > "$work/bad.json"
"$kvnpack" build --stub "$work/launcher.exe" --manifest "$work/bad.json" --out "$work/bad.exe" \
  >"$work/bad.out" 2>"$work/bad.err"
check "a bad manifest exits 1" test $? -eq 1
check "the error names file and field" grep -q "bad.json: config.\"executableKnd\": unknown config key name" "$work/bad.err"
check "a bad manifest leaves no output" test ! -e "$work/bad.exe"

"$kvnpack" build --stub "$work/setup.exe" --manifest "$work/manifest.json" --out "$work/twice.exe" \
  >/dev/null 2>"$work/twice.err"
check "a stub with an earlier DataFile exits 1" test $? -eq 1
check "the refusal says why" grep -q 'bytes follow the last section' "$work/twice.err"

cp "$work/manifest.json" "$work/manifest.before"
for out in "$work/manifest.json" "$work/./manifest.json"; do
  "$kvnpack" build --stub "$work/launcher.exe" --manifest "$work/manifest.json" --out "$out" \
    >/dev/null 2>"$work/same.err"
  check "an output that is the manifest ($out) exits 1" test $? -eq 1
  check "the refusal says so" grep -q 'the output is one of the inputs' "$work/same.err"
  check "the manifest is left as it was" cmp -s "$work/manifest.json" "$work/manifest.before"
done

# Inputs that are no regular files: refused at once, never waited for.
mkfifo "$work/fifo"
printf 'EARLIER INSTALLER' > "$work/keep.exe"
for input in "$work/fifo" /dev/zero; do
  printf '{"payload": [{"name": "a.bin", "file": "%s"}]}' "$input" > "$work/special.json"
  timeout 60 "$kvnpack" build --stub "$work/launcher.exe" --manifest "$work/special.json" --out "$work/keep.exe" \
    >/dev/null 2>"$work/special.err"
  check "a payload at $input exits 1" test $? -eq 1
  check "the refusal names $input" grep -q "payload\[0\].file: is a .*, not a file: $input" "$work/special.err"
  check "a failed build keeps the earlier output" grep -qx 'EARLIER INSTALLER' "$work/keep.exe"
done
check "a failed build leaves no file of its own" test "$(ls -A "$work" | grep -c kvnpack)" -eq 0

"$kvnpack" inspect "$work/launcher.exe" >/dev/null 2>"$work/stub.err"
check "inspect of a bare stub exits 1" test $? -eq 1
check "inspect of a bare stub says so" grep -q 'no readable DataFile' "$work/stub.err"

"$kvnpack" build --stub "$work/launcher.exe" >/dev/null 2>"$work/usage.err"
check "incomplete options exit 2" test $? -eq 2
check "incomplete options print the usage" grep -q '^usage: kvnpack build' "$work/usage.err"
"$kvnpack" inspect --jsn "$work/setup.exe" >/dev/null 2>"$work/usage.err"
check "an unknown inspect option exits 2" test $? -eq 2

# Wrong build command lines: exit 2 with a plain message and no output.
mkdir -p "$work/adir"
build_line() {  # build_line <what> <expected message> <arguments...>
  what=$1; message=$2; shift 2
  "$kvnpack" build "$@" >/dev/null 2>"$work/line.err"
  check "$what exits 2" test $? -eq 2
  check "$what says: $message" grep -qF "kvnpack: $message" "$work/line.err"
}
stub="$work/launcher.exe"; manifest="$work/manifest.json"
build_line "--out given twice" "--out is given twice" \
  --stub "$stub" --manifest "$manifest" --out "$work/one.exe" --out "$work/two.exe"
build_line "an unknown flag at the end" "unknown option --loud" \
  --stub "$stub" --manifest "$manifest" --out "$work/one.exe" --loud
build_line "an unknown flag in the middle" "unknown option --loud" \
  --stub "$stub" --loud --manifest "$manifest" --out "$work/one.exe"
build_line "a stray path" "unexpected argument $work/extra.json" \
  --stub "$stub" --manifest "$manifest" --out "$work/one.exe" "$work/extra.json"
build_line "an option as a value" "--out needs a value" --stub "$stub" --out --manifest "$manifest"
build_line "--out naming a folder by its slash" "--out $work/nowhere/ names a folder" \
  --stub "$stub" --manifest "$manifest" --out "$work/nowhere/"
build_line "--out naming an existing folder" "--out $work/adir names a folder" \
  --stub "$stub" --manifest "$manifest" --out "$work/adir"
check "no wrong command line wrote an output" test ! -e "$work/one.exe" -a ! -e "$work/two.exe"
check "nor anything in the folder" test -z "$(ls -A "$work/adir")"

check "a build without a download location warns of nothing" test ! -s "$work/build.err"
cat > "$work/http.json" <<'JSON'
{"config": {"downloadUrl": "http://downloads.example/jre.tar.gz"}}
JSON
"$kvnpack" build --stub "$work/launcher.exe" --manifest "$work/http.json" --out "$work/http.exe" \
  >/dev/null 2>"$work/http.err"
check "a plain http download without a digest still builds" test $? -eq 0
check "and the build warns that the download is unchecked" \
  grep -q '^kvnpack: warning: .*http.json: config key 150 (downloadUrl) is a plain http location' "$work/http.err"

# The key reference: all of it, one key or message by name or by id.
"$kvnpack" keys >"$work/keys.out" 2>&1
check "keys exits 0" test $? -eq 0
for name in executableKind mainClass searchSequence errorCaption downloadProgress; do
  check "keys describes $name" grep -q "^$name ([0-9]*), " "$work/keys.out"
done
"$kvnpack" keys executableKind >"$work/key.out" 2>&1
check "keys NAME exits 0" test $? -eq 0
check "keys NAME gives that key's entry alone" test "$(grep -c '^[a-zA-Z]* ([0-9]*), ' "$work/key.out")" -eq 1
check "with its values by name" grep -q '^  value "gui" or "1": ' "$work/key.out"
"$kvnpack" keys 107 >"$work/key107.out" 2>&1
check "keys ID gives the same entry" cmp -s "$work/key.out" "$work/key107.out"
"$kvnpack" keys corruptedFile >"$work/message.out" 2>&1
check "keys NAME describes a message with its built-in texts" \
  grep -q '^  German: "Die Installationsdatei ist beschädigt' "$work/message.out"
"$kvnpack" keys executablekind >/dev/null 2>"$work/nokey.err"
check "an unknown key exits 1" test $? -eq 1
check "and says so" grep -q '^kvnpack: no config key or message is named executablekind; did you mean executableKind?$' "$work/nokey.err"
"$kvnpack" keys minJavaVersion >/dev/null 2>"$work/nokey.err"
check "an abbreviated key exits 1" test $? -eq 1
check "and gets the key it abbreviates" grep -q 'did you mean minimumJavaVersion?$' "$work/nokey.err"
"$kvnpack" keys nothingLikeIt >/dev/null 2>"$work/nokey.err"
check "a name near nothing points to the list" grep -q 'is named nothingLikeIt (kvnpack keys lists them)$' "$work/nokey.err"

# --quiet: nothing at all on a clean success; a failure still says why.
"$kvnpack" build --stub "$work/launcher.exe" --manifest "$work/manifest.json" --out "$work/quiet.exe" --quiet \
  >"$work/quiet.out" 2>&1
check "a quiet build exits 0" test $? -eq 0
check "and prints nothing" test ! -s "$work/quiet.out"
check "and writes the installer" test -s "$work/quiet.exe"
"$kvnpack" build --stub "$work/launcher.exe" --manifest "$work/bad.json" --out "$work/quiet.exe" --quiet \
  >/dev/null 2>"$work/quiet.err"
check "a quiet build that fails exits 1 and says why" grep -q 'unknown config key name' "$work/quiet.err"

# --set: a release step gives values over the manifest's own.
"$kvnpack" build --stub "$work/launcher.exe" --manifest "$work/manifest.json" --out "$work/set.exe" \
  --set config.mainClass=com.example.Release --set 'config."107"=gui' --set verify:=false \
  --set 'locales[0].messages.20007=Bitte warten' --set config.runtimeUnpackedSize:=52428800 \
  >/dev/null 2>"$work/set.err"
check "a build with --set exits 0" test $? -eq 0
"$kvnpack" inspect --json "$work/set.exe" >"$work/set.json"
config_value() { jq -r --arg id "$1" '.config[] | select(.id == ($id | tonumber)) | .value' "$work/set.json"; }
check "--set replaces a key given by its name" test "$(config_value 122)" = com.example.Release
check "--set reaches a key the manifest gives by another name" test "$(config_value 107)" = 1
check "--set adds a key, a JSON number behind :=" test "$(config_value 151)" = 52428800
check "--set :=false gives a boolean" test "$(jq -r '.verify' "$work/set.json")" = 0
# The built-in German block comes ahead of the manifest's own.
check "--set reaches into a list entry" \
  test "$(jq -r '.locales[1].messages[] | select(.id == 20007) | .text' "$work/set.json")" = "Bitte warten"
"$kvnpack" build --stub "$work/launcher.exe" --manifest "$work/http.json" --out "$work/set.exe" \
  --set messages.errorCaption=Release >/dev/null 2>"$work/set.err"
"$kvnpack" inspect --json "$work/set.exe" >"$work/set.json"
check "--set makes an object that the manifest lacks" \
  test "$(jq -r '.messages[] | select(.id == 1000) | .text' "$work/set.json")" = Release
set_refused() {  # set_refused <what> <expected message> <setting>
  "$kvnpack" build --stub "$work/launcher.exe" --manifest "$work/manifest.json" --out "$work/setbad.exe" \
    --set "$3" >/dev/null 2>"$work/set.err"
  check "--set $1 exits 1" test $? -eq 1
  check "--set $1 says: $2" grep -qF -e "$2" "$work/set.err"
}
set_refused "a value its field refuses" 'version.fileVersion: "1.4.2-SNAPSHOT" is no version' version.fileVersion=1.4.2-SNAPSHOT
set_refused "a list entry that is not there" '--set locales[3].prefix=fr: locales has 1 entries; [3] is none of them' \
  'locales[3].prefix=fr'
set_refused "a field inside a text" '--set archive.name=x: archive is not an object' archive.name=x
set_refused "JSON that is none" '--set verify:=yes: the value behind ":=" is not valid JSON' verify:=yes
build_line "--set without a value" "--set needs a field and a value" \
  --stub "$work/launcher.exe" --manifest "$work/manifest.json" --out "$work/setbad.exe" --set verify
check "no refused --set wrote an output" test ! -e "$work/setbad.exe"

# Default messages: what the manifest leaves out, named with --verbose.
"$kvnpack" build --stub "$work/launcher.exe" --manifest "$work/manifest.json" --out "$work/defaults.exe" --verbose \
  >/dev/null 2>"$work/verbose.err"
check "a verbose build exits 0" test $? -eq 0
check "and names the default messages it used" grep -q '^kvnpack: default messages (English, and German .*: 1005 jvmNotStarted, ' "$work/verbose.err"
check "but not the one the manifest gives" sh -c "! grep -q ' 1000 errorCaption' '$work/verbose.err'"
check "a build without --verbose does not name them" sh -c "! grep -q 'default messages' '$work/build.err'"
"$kvnpack" inspect "$work/defaults.exe" >"$work/defaults.out"
check "the manifest's own text stays" grep -q '^  1000 errorCaption = "Setup"$' "$work/defaults.out"
check "a message it leaves out has the English default" \
  grep -q '^  20016 corruptedFile = "The installer file is damaged. Please download it again."$' "$work/defaults.out"
check "and a German one in a locale block ahead of the manifest's own" \
  sh -c "grep '^  prefix ' '$work/defaults.out' | head -1 | grep -q '\"de\", messages: 28'"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo "all checks passed"
