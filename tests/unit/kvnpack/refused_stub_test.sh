#!/bin/sh
# Damaged stubs given to `kvnpack build`: each is refused with exit 1 and a
# message that names the stub and what is wrong, and the folder is left with
# no installer and no file half written. The stub is the launcher (or the
# tests' image laid out as it is), damaged here in the ways fuzzing found.
# usage: refused_stub_test.sh <work folder> <stub> <kvnpack> [<runner>]
# (the runner, such as cmake/wine-run.sh, starts the kvnpack given)
set -u
work=$1
stub=$2
tool=$3
runner=${4:-}
kvnpack() {
  if [ -n "$runner" ]; then sh "$runner" "$tool" "$@"; else "$tool" "$@"; fi
}
command -v python3 >/dev/null || { echo "skipped: python3 is not installed"; exit 77; }
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

rm -rf "$work" && mkdir -p "$work"
cd "$work" || exit 1
printf 'runtime jar' > kvnruntime.jar
cat > manifest.json <<'JSON'
{"config": {"mainClass": "com.example.Main"}, "payload": [{"name": "kvnruntime.jar", "file": "kvnruntime.jar"}],
 "version": {"fileVersion": "1.0"}}
JSON

# damage <name>: writes <name>.exe, the stub damaged that way
damage() {
  python3 - "$stub" "$1.exe" "$1" <<'PYTHON'
import struct, sys
image = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", image, 0x3C)[0]
count, optional_size = struct.unpack_from("<H", image, pe + 6)[0], struct.unpack_from("<H", image, pe + 20)[0]
optional = pe + 24
table = optional + optional_size
resources_rva = struct.unpack_from("<I", image, optional + 112 + 16)[0]
entries = [table + 40 * i for i in range(count)]
rsrc = next(e for e in entries if struct.unpack_from("<I", image, e + 12)[0] == resources_rva)
how = sys.argv[3]
if how == "file_alignment":
    struct.pack_into("<I", image, optional + 36, 0xFFFFFFFF)
elif how == "resources_in_headers":
    struct.pack_into("<I", image, rsrc + 20, 0)
elif how == "shared_directories":
    at = struct.unpack_from("<I", image, rsrc + 20)[0]
    named, ids = struct.unpack_from("<HH", image, at + 12)
    first = struct.unpack_from("<I", image, at + 16 + 4)[0]
    for i in range(1, named + ids):
        struct.pack_into("<I", image, at + 16 + 8 * i + 4, first)
elif how == "relocations_twice":
    # A copy of the relocations' entry before them, its data far beyond the file.
    last = entries[-1]
    first_raw = min(struct.unpack_from("<I", image, e + 20)[0] for e in entries if struct.unpack_from("<I", image, e + 16)[0])
    if last + 80 > first_raw:
        sys.exit("no room for another section entry")
    image[last + 40:last + 80] = image[last:last + 40]
    struct.pack_into("<I", image, last + 20, len(image) * 16)
    struct.pack_into("<H", image, pe + 6, count + 1)
open(sys.argv[2], "wb").write(image)
PYTHON
}

while IFS='|' read -r name problem; do
  before=$failures
  rm -f setup.exe
  damage "$name" || { fail "$name: the stub cannot be damaged so"; continue; }
  kvnpack build --stub "$name.exe" --manifest manifest.json --out setup.exe >"$name.out" 2>"$name.err"
  status=$?
  [ "$status" -eq 1 ] || fail "$name: build exits $status, not 1"
  grep -q "^kvnpack: .*$name.exe: .*$problem" "$name.err" || { cat "$name.err"; fail "$name: the refusal names the stub and \"$problem\""; }
  leftovers=$(ls | grep -v -e '\.exe$' -e '\.out$' -e '\.err$' -e '^kvnruntime\.jar$' -e '^manifest\.json$')
  [ ! -e setup.exe ] && [ -z "$leftovers" ] || fail "$name: files were left: setup.exe or $leftovers"
  [ "$failures" -eq "$before" ] && echo "ok: $name"
done <<'CASES'
file_alignment|file alignment 0xFFFFFFFF
resources_in_headers|the resource section starts inside the headers
shared_directories|a directory is named by more than one entry
relocations_twice|more than one section follows the resource section
CASES
[ "$failures" -eq 0 ] || exit 1
