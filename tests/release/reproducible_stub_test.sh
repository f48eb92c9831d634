#!/bin/sh
# Two clean builds of the same sources give the same launcher stub, byte for
# byte: the stub of this build tree against one built from a copy of the
# sources in another folder, in a fresh tree of its own (the launcher alone).
# usage: reproducible_stub_test.sh <source dir> <toolchain file, relative to it>
#                                  <build type> <kvnlauncher.exe of this tree> <work folder>
set -eu
sources=$1
toolchain=$2
build_type=$3
stub=$4
work=$5

rm -rf "$work"
mkdir -p "$work/sources"
tar -C "$sources" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/sources" -xf -
cmake -S "$work/sources" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/sources/$toolchain" \
  -DCMAKE_BUILD_TYPE="$build_type" -DKVN_TESTS=OFF >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" --target kvnlauncher -j 4 >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }

second="$work/build/kvnlauncher.exe"
if cmp -s "$stub" "$second"; then
  echo "ok: the second build gives the same $(wc -c <"$stub") bytes"
  rm -rf "$work"
  exit 0
fi
echo "FAILED: the launcher of a second build differs from $stub (first differing bytes below; both kept in $work)"
cp "$stub" "$work/first.exe"
cmp -l "$work/first.exe" "$second" | head -20
x86_64-w64-mingw32-objdump -h -p "$work/first.exe" >"$work/first.headers" 2>&1 || true
x86_64-w64-mingw32-objdump -h -p "$second" >"$work/second.headers" 2>&1 || true
diff "$work/first.headers" "$work/second.headers" | head -40
exit 1
