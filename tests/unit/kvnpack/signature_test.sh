#!/bin/sh
# A code-signed installer: kvnpack builds it, osslsigncode signs it, and
# inspect reports the signature behind the DataFile while the checksum still
# holds, in the text and the JSON form alike. Exits 77 (skipped) when the
# installer cannot be signed here. With "resources", the installer also gets an
# icon, version information and an execution level (the stub must carry the
# launcher's resources), and the signature must still verify.
# usage: signature_test.sh <work folder> <launcher stub> <kvnpack> [<runner> [resources]]
# (the runner, such as cmake/wine-run.sh, starts the kvnpack given; "" for none)
set -u
work=$1
stub=$2
tool=$3
runner=${4:-}
resources=${5:-}
kvnpack() {
  if [ -n "$runner" ]; then sh "$runner" "$tool" "$@"; else "$tool" "$@"; fi
}
for command in osslsigncode openssl jq; do
  command -v "$command" >/dev/null || { echo "skipped: $command is not installed"; exit 77; }
done
failures=0
check() {  # check <description> <command...>: the command must succeed
  what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

rm -rf "$work" && mkdir -p "$work"
cd "$work" || exit 1
cp "$stub" launcher.exe
printf 'runtime jar' > kvnruntime.jar
printf 'ARCHIVE' > installer.dat
resource_fields=""
if [ "$resources" = resources ]; then
  convert -size 32x32 xc:green app.ico || { echo "FAILED: no icon for the test"; exit 1; }
  resource_fields=', "icon": "app.ico", "version": {"fileVersion": "1.2.3"}, "executionLevel": "requireAdministrator"'
fi
cat > manifest.json <<JSON
{
  "config": {"executableKind": "0"},
  "messages": {"1000": "Setup"},
  "payload": [{"name": "kvnruntime.jar", "file": "kvnruntime.jar"}],
  "archive": "installer.dat"$resource_fields
}
JSON
kvnpack build --stub launcher.exe --manifest manifest.json --out setup.exe >/dev/null 2>build.err \
  || { cat build.err; echo "FAILED: kvnpack build"; exit 1; }
if ! { openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj /CN=kvn-test &&
       osslsigncode sign -certs cert.pem -key key.pem -in setup.exe -out signed.exe; } >sign.log 2>&1; then
  tail -n 3 sign.log
  echo "skipped: osslsigncode could not sign the installer"
  exit 77
fi

kvnpack inspect setup.exe >unsigned.txt 2>&1
check "an unsigned installer has no signature" grep -qx 'signature: none' unsigned.txt
kvnpack inspect signed.exe >signed.txt 2>&1
check "inspect of the signed installer exits 0" test $? -eq 0
check "the signature is reported behind the checked range" \
  grep -q '^signature: [0-9]* bytes at offset [0-9]* (PKCS #7 signed data), behind the checked range$' signed.txt
check "the checksum still holds" grep -q '^checksum: 0x[0-9A-F]* (holds)$' signed.txt
check "the checksum is the unsigned one" \
  test "$(grep '^checksum:' signed.txt)" = "$(grep '^checksum:' unsigned.txt)"
check "the tables and payload are those of the unsigned installer" \
  test "$(sed -n '/^config keys:/,/^installer archive:/p' signed.txt)" = \
       "$(sed -n '/^config keys:/,/^installer archive:/p' unsigned.txt)"

if [ "$resources" = resources ]; then
  check "the signed installer keeps its resources" grep -qx 'execution level: requireAdministrator' signed.txt
  osslsigncode verify -CAfile cert.pem -in signed.exe >verify.log 2>&1
  check "the signature of an installer with resources verifies" test $? -eq 0
fi

kvnpack inspect --json signed.exe >signed.json 2>&1
check "the JSON form says the checksum holds" jq -e '.checksum.holds' signed.json
check "the JSON form places the signature behind the checked range" \
  jq -e '.signature.place == "behindCheckedRange" and .signature.certificateType == 2' signed.json
check "both forms give the same size and offset" \
  test "$(jq -r '"signature: \(.signature.size) bytes at offset \(.signature.offset)"' signed.json)" = \
       "$(grep '^signature:' signed.txt | sed 's/ (.*//')"
check "the signature ends the file" \
  test "$(jq -r '.signature.offset + .signature.size' signed.json)" -eq "$(wc -c < signed.exe)"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo "all checks passed"
