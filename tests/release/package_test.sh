#!/bin/sh
# The Debian package: made by CPack from this build tree, unpacked into a
# folder of its own (no system install), and used from there alone: the tool
# builds an installer from the stub beside it without --stub, inspects it, and
# says its version; the man page carries the tool's --help texts.
# usage: package_test.sh <build dir> <version> <stub the package holds> <work folder>
set -u
build=$1
version=$2
stub=$3
work=$4
. "$(dirname "$0")/../support/check.sh"

if [ ! -f "$stub" ]; then
  echo "skipped: no launcher stub at $stub to package (build the win preset first)"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb="$work/package/kvnpack_${version}_$(dpkg --print-architecture).deb"
check "cpack makes $(basename "$deb")" test -f "$deb"
[ -f "$deb" ] || exit 1
check "the package's version is the project's" test "$(dpkg-deb -f "$deb" Version)" = "$version"
root="$work/root"
dpkg-deb -x "$deb" "$root"
tool="$root/usr/bin/kvnpack"
check "the package holds the tool" test -x "$tool"
check "the package holds the stub in share/kvn" cmp -s "$stub" "$root/usr/share/kvn/kvnlauncher.exe"
check "and the Java side beside it" cmp -s "$build/kvnruntime.jar" "$root/usr/share/kvn/kvnruntime.jar"
check "kvnpack --version says the project's version" test "$("$tool" --version)" = "kvnpack $version"

mkdir -p "$work/product"
printf 'payload' >"$work/product/app.jar"
printf '{"config": {"mainClass": "com.example.Main"}, "payload": [{"name": "app.jar", "file": "app.jar"}]}\n' \
  >"$work/product/manifest.json"
"$tool" build --manifest "$work/product/manifest.json" --out "$work/product/setup.exe" >"$work/build.out" 2>&1
check "the unpacked tool builds an installer without --stub" test $? -eq 0
check "the installer begins with the packaged stub" \
  cmp -s -n "$(wc -c <"$stub")" "$stub" "$work/product/setup.exe"
"$tool" inspect "$work/product/setup.exe" >"$work/inspect.out" 2>&1
check "the unpacked tool inspects it" test $? -eq 0
check "the installer's checksum holds" grep -q '^checksum: 0x[0-9A-F]\{8\} (holds)$' "$work/inspect.out"
check "the installer carries the payload file" grep -q '^  "app.jar" 7 bytes' "$work/inspect.out"

# "javaSide": "builtin" takes the packaged jar, found beside the stub.
printf '{"config": {"mainClass": "com.example.Main"}, "javaSide": "builtin",
  "payload": [{"name": "app.jar", "file": "app.jar"}]}\n' >"$work/product/builtin.json"
"$tool" build --manifest "$work/product/builtin.json" --out "$work/product/builtin.exe" >"$work/builtin.out" 2>&1
check "the unpacked tool adds its own Java side" test $? -eq 0
"$tool" inspect "$work/product/builtin.exe" >"$work/builtin-inspect.out" 2>&1
check "the installer carries the packaged kvnruntime.jar" \
  grep -q "^  \"kvnruntime.jar\" $(wc -c <"$root/usr/share/kvn/kvnruntime.jar") bytes" "$work/builtin-inspect.out"

# The stub is found beside the tool, not at a fixed place: a copy of the
# tool without share/kvn next to it has none and says where it looked.
mkdir -p "$work/alone/bin"
cp "$tool" "$work/alone/bin/kvnpack"
"$work/alone/bin/kvnpack" build --manifest "$work/product/manifest.json" --out "$work/alone/setup.exe" \
  >/dev/null 2>"$work/alone.err"
check "a tool without a stub beside it exits 2" test $? -eq 2
check "and names where it looked" grep -qF "$work/alone/share/kvn/kvnlauncher.exe" "$work/alone.err"

# The man page shows the help texts as they stand: each of their lines is a
# line of the page once the page's escapes are undone.
page="$root/usr/share/man/man1/kvnpack.1.gz"
check "the package holds the man page" test -f "$page"
gzip -dc "$page" | sed -e 's/^\\&//' -e 's/\\-/-/g' -e 's/\\e/\\/g' >"$work/page.txt"
check "the man page names the version" grep -q "^\.TH KVNPACK 1 .*kvnpack $version" "$work/page.txt"
# Every command that the general help lists has its section.
commands=$("$tool" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z]*\)  .*/\1/p')
check "the general help lists commands" test -n "$commands"
for command in "" $commands; do
  # shellcheck disable=SC2086
  "$tool" $command --help >"$work/help.txt"
  missing=$(grep -v '^$' "$work/help.txt" | while IFS= read -r line; do
    grep -qxF -- "$line" "$work/page.txt" || printf '%s\n' "$line"
  done)
  check "the man page carries kvnpack ${command:+$command }--help" test -z "$missing"
  [ -z "$missing" ] || printf 'not in the page: %s\n' "$missing"
done
# /usr/share/doc/kvnpack: what Debian asks of every package, and the pages a
# packager works from, whose links between them hold in the installed folder.
doc="$root/usr/share/doc/kvnpack"
check "the package holds its copyright" grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/' "$doc/copyright"
check "the package holds its changelog, compressed" gzip -t "$doc/changelog.gz"
gzip -dc "$doc/changelog.gz" >"$work/changelog"
check "the changelog's latest entry is this version" test "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version"
for page in manifest.md manifest.schema.json config-keys.md datafile.md release-pipeline.md runtime-download.md java-side.md shipping-a-runtime.md; do
  check "the package holds the page $page" test -s "$doc/$page"
done
links=$(cat "$doc"/*.md | grep -o '](\([^):]*\))' | sed -e 's/^](//' -e 's/)$//' -e 's/#.*//' | sort -u)
check "the pages link to one another" test -n "$links"
for link in $links; do
  check "the page linked as $link is in the folder" test -e "$doc/$link"
done
# And the reference of the config keys and messages, line for line.
"$tool" keys >"$work/keys.txt"
missing=$(grep -v '^$' "$work/keys.txt" | while IFS= read -r line; do
  grep -qxF -- "$line" "$work/page.txt" || printf '%s\n' "$line"
done)
check "the man page carries kvnpack keys" test -z "$missing"
checks_done
