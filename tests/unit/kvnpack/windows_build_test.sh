#!/bin/sh
# The Windows kvnpack.exe under Wine against the native kvnpack: from the same
# manifest both write the same installer byte for byte (its icon, version
# information and execution level included), and both inspect it alike, as
# text and as JSON. Exits 77 (skipped) without a native build.
# usage: windows_build_test.sh <wine-run.sh> <kvnpack.exe> <native kvnpack> <kvnlauncher.exe> <work folder>
set -u
wine_run=$1
windows=$2
native=$3
launcher=$4
work=$5
if [ ! -x "$native" ]; then
  echo "skipped: no native kvnpack at $native (build the host preset first)"
  exit 77
fi
failures=0
check() {  # check <description> <command...>: the command must succeed
  what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
windows_kvnpack() { sh "$wine_run" "$windows" "$@"; }

rm -rf "$work" && mkdir -p "$work/files/images"
cd "$work" || exit 1
cp "$launcher" launcher.exe
head -c 3000000 /dev/urandom > files/kvnruntime.jar
printf 'logo' > files/images/logo.png
printf 'Größe' > "files/größe.txt"
head -c 5000 /dev/urandom > installer.dat
# A runtime folder (the launcher stands in for java.exe and jvm.dll), with a
# name beyond a tar header's 100 bytes: both make the same "jre.tar.gz" of it.
long=files/image/lib/$(printf 'l%.0s' $(seq 60))/$(printf 'm%.0s' $(seq 40))
mkdir -p files/image/bin/server "$long"
cp "$launcher" files/image/bin/java.exe
cp "$launcher" files/image/bin/server/jvm.dll
head -c 100000 /dev/urandom > files/image/lib/modules
printf 'long' > "$long/long.properties"
convert -size 16x16 xc:red -size 32x32 xc:blue files/app.ico || { echo "FAILED: no icon for the test"; exit 1; }
cat > manifest.json <<'JSON'
{
  "config": {"executableKind": "0", "mainClass": "com.example.Main", "splashStatusText": "Größe", "99999": 7},
  "messages": {"1000": "Setup", "20007": "Préparation…", "20016": "broken 😀"},
  "locales": [
    {"prefix": "de", "messages": {"20007": "Vorbereitung\tläuft"}},
    {"prefix": "", "messages": {"1000": "Installation"}}
  ],
  "payload": [
    {"name": "kvnruntime.jar", "file": "files/kvnruntime.jar"},
    {"name": "images\\logo.png", "file": "files/images/logo.png"},
    {"name": "größe.txt", "file": "files/größe.txt"}
  ],
  "archive": "installer.dat",
  "runtime": {"directory": "files/image"},
  "icon": "files/app.ico",
  "version": {"fileVersion": "4.2.0.1", "productName": "Größe", "companyName": "Example", "copyright": "© 2027"},
  "executionLevel": "highestAvailable"
}
JSON

"$native" build --stub launcher.exe --manifest manifest.json --out native.exe >/dev/null 2>native.err
check "the native build writes the installer" test $? -eq 0
windows_kvnpack build --stub launcher.exe --manifest manifest.json --out windows.exe >windows-build.out 2>windows.err
check "kvnpack.exe exits 0" test $? -eq 0
check "kvnpack.exe reports what it wrote" grep -qx 'kvnpack: wrote windows.exe' windows-build.out
check "both installers are the same byte for byte" cmp native.exe windows.exe

cp native.exe setup.exe
"$native" inspect setup.exe >native.txt 2>&1
windows_kvnpack inspect setup.exe >windows.txt 2>&1
check "kvnpack.exe inspect exits 0" test $? -eq 0
check "inspect prints the same on both" cmp native.txt windows.txt
check "the checksum holds" grep -q '^checksum: 0x[0-9A-F]* (holds)$' windows.txt
check "the resources are the manifest's" grep -q '^icon: 16x16 32-bit [0-9]* bytes, 32x32 32-bit [0-9]* bytes$' windows.txt
check "the version is the manifest's" grep -q '^version: file 4.2.0.1, product 4.2.0.1$' windows.txt
check "the execution level is the manifest's" grep -qx 'execution level: highestAvailable' windows.txt
"$native" inspect --json setup.exe >native.json 2>&1
windows_kvnpack inspect --json setup.exe >windows.json 2>&1
check "inspect --json prints the same on both" cmp native.json windows.json

# Signed, and signed then changed: both builds name the signer and judge the
# coverage alike (OpenSSL natively, the system's crypto under Wine).
if openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=kvn build test" \
     >sign.log 2>&1 && osslsigncode sign -certs cert.pem -key key.pem -in native.exe -out signed.exe >>sign.log 2>&1; then
  cp signed.exe changed.exe
  printf 'X' | dd of=changed.exe bs=1 seek=2000 conv=notrunc 2>/dev/null
  for installer in signed changed; do
    "$native" inspect "$installer.exe" >"native-$installer.txt" 2>&1
    windows_kvnpack inspect "$installer.exe" >"windows-$installer.txt" 2>&1
    check "inspect of the $installer installer prints the same on both" cmp "native-$installer.txt" "windows-$installer.txt"
  done
  check "the signed installer is covered" grep -qx '  covers the installer as it is: yes' windows-signed.txt
  check "the changed installer is not" \
    grep -qx '  covers the installer as it is: no: the installer was changed after it was signed' windows-changed.txt
else
  echo "skipped: osslsigncode could not sign the installer (the signature checks)"
fi

# A failure: the same exit code, and the earlier output stays.
printf 'EARLIER' > keep.exe
printf '{"payload": [{"name": "CON", "file": "installer.dat"}]}' > bad.json
windows_kvnpack build --stub launcher.exe --manifest bad.json --out keep.exe >/dev/null 2>bad.err
check "a refused manifest exits 1 under Wine too" test $? -eq 1
check "the error names the field" grep -q 'bad.json: payload\[0\].name: "CON"' bad.err
check "the earlier output stays" grep -qx 'EARLIER' keep.exe

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo "all checks passed"
