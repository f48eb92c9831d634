#!/bin/sh
# The Windows build installed as a release lays out: bin/kvnpack.exe,
# share/kvn/kvnlauncher.exe and share/kvn/kvnruntime.jar; kvnpack.exe under
# Wine then builds from that stub without --stub (and adds that jar for
# "javaSide": "builtin"), and inspects the installer.
# usage: windows_install_test.sh <wine-run.sh> <build dir> <work folder>
set -u
wine_run=$1
build=$2
work=$3
. "$(dirname "$0")/../support/check.sh"

rm -rf "$work" && mkdir -p "$work"
cmake --install "$build" --prefix "$work/root" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
check "kvnpack.exe is installed in bin" test -f "$work/root/bin/kvnpack.exe"
check "the stub is installed in share/kvn" cmp -s "$build/kvnlauncher.exe" "$work/root/share/kvn/kvnlauncher.exe"
check "the Java side is installed beside it" cmp -s "$build/kvnruntime.jar" "$work/root/share/kvn/kvnruntime.jar"

cd "$work" || exit 1
printf 'payload' >app.jar
printf '{"config": {"mainClass": "com.example.Main"}, "javaSide": "builtin",
  "payload": [{"name": "app.jar", "file": "app.jar"}]}\n' >manifest.json
sh "$wine_run" root/bin/kvnpack.exe build --manifest manifest.json --out setup.exe >build.out 2>&1
check "the installed kvnpack.exe builds without --stub" test $? -eq 0
check "the installer begins with the installed stub" cmp -s -n "$(wc -c <root/share/kvn/kvnlauncher.exe)" \
  root/share/kvn/kvnlauncher.exe setup.exe
sh "$wine_run" root/bin/kvnpack.exe inspect setup.exe >inspect.out 2>&1
check "the installer's checksum holds" grep -q '^checksum: 0x[0-9A-F]\{8\} (holds)$' inspect.out
check "it carries the installed Java side first" \
  grep -q "^  \"kvnruntime.jar\" $(wc -c <root/share/kvn/kvnruntime.jar) bytes" inspect.out
checks_done
