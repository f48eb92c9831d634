#!/bin/sh
# A code-signed installer: kvnpack builds it, osslsigncode signs it, and
# inspect reports the signature behind the DataFile while the checksum still
# holds, in the text and the JSON form alike; it names the signer and its
# issuer and says whether the signature covers the installer as it is, for a
# signature nested in the first one too. Exits 77 (skipped) when the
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

flip_byte() {  # flip_byte <file> <offset>: every bit of that byte inverted, in place
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  # shellcheck disable=SC2059
  printf "$(printf '\\%03o' $((byte ^ 255)))" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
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
# A signing certificate issued by a test authority, so that subject and issuer differ.
if ! { openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
         -subj "/CN=kvn Test Authority/O=Example Trust" &&
       openssl req -newkey rsa:2048 -nodes -keyout key.pem -out signer.csr -utf8 \
         -subj "/CN=Größe Signer/O=Example Ltd/C=CH" &&
       openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out cert.pem &&
       cat cert.pem ca.pem > chain.pem &&
       osslsigncode sign -certs chain.pem -key key.pem -in setup.exe -out signed.exe; } >sign.log 2>&1; then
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
  osslsigncode verify -CAfile ca.pem -in signed.exe >verify.log 2>&1
  check "the signature of an installer with resources verifies" test $? -eq 0
fi

check "inspect names the signer" grep -qx '  signer: "CN=Größe Signer, O=Example Ltd, C=CH"' signed.txt
check "inspect names the signer's issuer" grep -qx '  issued by: "CN=kvn Test Authority, O=Example Trust"' signed.txt
check "the signature covers the installer as it is" grep -qx '  covers the installer as it is: yes' signed.txt

# A byte of the installer archive changed after signing: the CRC no longer
# holds either, but the signature report must say so on its own.
archive_offset=$(sed -n 's/^installer archive: offset \([0-9]*\),.*/\1/p' signed.txt)
cp signed.exe changed.exe
flip_byte changed.exe "$archive_offset"
kvnpack inspect changed.exe >changed.txt 2>&1
check "a changed installer is not covered" \
  grep -qx '  covers the installer as it is: no: the installer was changed after it was signed' changed.txt
check "the changed installer still names its signer" grep -qx '  signer: "CN=Größe Signer, O=Example Ltd, C=CH"' changed.txt
# A byte of the signature value itself (behind the signer's certificates).
signature_offset=$(sed -n 's/^signature: [0-9]* bytes at offset \([0-9]*\) .*/\1/p' signed.txt)
signature_size=$(sed -n 's/^signature: \([0-9]*\) bytes .*/\1/p' signed.txt)
cp signed.exe forged.exe
flip_byte forged.exe $((signature_offset + signature_size - 20))
kvnpack inspect forged.exe >forged.txt 2>&1
check "a damaged signature value does not hold" \
  grep -qx "  covers the installer as it is: no: the signer's signature does not hold over what it signed" forged.txt

check "a single signature has no nested one" sh -c "! grep -q 'nested signature' signed.txt"

# A second signature nested in the first (a dual signature), by another signer.
if openssl req -newkey rsa:2048 -nodes -keyout key2.pem -out second.csr -subj "/CN=Second Signer/O=Example Ltd" \
     >sign2.log 2>&1 &&
   openssl x509 -req -in second.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out cert2.pem >>sign2.log 2>&1 &&
   cat cert2.pem ca.pem > chain2.pem &&
   osslsigncode sign -nest -certs chain2.pem -key key2.pem -in signed.exe -out dual.exe >>sign2.log 2>&1; then
  kvnpack inspect dual.exe >dual.txt 2>&1
  check "inspect of a dual-signed installer exits 0" test $? -eq 0
  check "the first signer is still named" grep -qx '  signer: "CN=Größe Signer, O=Example Ltd, C=CH"' dual.txt
  check "the nested signature follows it" \
    test "$(sed -n '/^  nested signature 1:$/,$p' dual.txt | head -4)" = "$(printf '%s\n' '  nested signature 1:' \
      '    signer: "CN=Second Signer, O=Example Ltd"' '    issued by: "CN=kvn Test Authority, O=Example Trust"' \
      '    covers the installer as it is: yes')"
  check "both signatures cover it" test "$(grep -c 'covers the installer as it is: yes$' dual.txt)" -eq 2
  kvnpack inspect --json dual.exe >dual.json 2>&1
  check "the JSON form lists the nested signer" \
    jq -e '.signature.nested == [{"subject": "CN=Second Signer, O=Example Ltd",
                                  "issuer": "CN=kvn Test Authority, O=Example Trust", "covers": true, "problem": null}]' dual.json
  cp dual.exe dual-changed.exe
  flip_byte dual-changed.exe "$archive_offset"
  kvnpack inspect dual-changed.exe >dual-changed.txt 2>&1
  check "a changed dual-signed installer is covered by neither" \
    test "$(grep -c 'covers the installer as it is: no: the installer was changed after it was signed$' dual-changed.txt)" -eq 2
else
  tail -n 3 sign2.log
  echo "FAILED: osslsigncode could not nest a second signature"
  failures=$((failures + 1))
fi

kvnpack inspect --json signed.exe >signed.json 2>&1
check "the JSON form names the signer and the coverage" \
  jq -e '.signature.signer == {"subject": "CN=Größe Signer, O=Example Ltd, C=CH",
                               "issuer": "CN=kvn Test Authority, O=Example Trust", "covers": true, "problem": null}' signed.json
check "the JSON form says the checksum holds" jq -e '.checksum.holds' signed.json
check "the JSON form of a single signature has no nested one" jq -e '.signature.nested == []' signed.json
check "the JSON form places the signature behind the checked range" \
  jq -e '.signature.place == "behindCheckedRange" and .signature.certificateType == 2' signed.json
check "both forms give the same size and offset" \
  test "$(jq -r '"signature: \(.signature.size) bytes at offset \(.signature.offset)"' signed.json)" = \
       "$(grep '^signature:' signed.txt | sed 's/ (.*//')"
check "the signature ends the file" \
  test "$(jq -r '.signature.offset + .signature.size' signed.json)" -eq "$(wc -c < signed.exe)"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo "all checks passed"
