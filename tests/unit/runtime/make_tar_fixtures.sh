#!/bin/sh
# Runtime archives made by the build machine's own GNU tar and gzip, for the
# tar reader's tests: the GNU format (long names through 'L' entries), plain
# ustar (a long name split into the prefix field) and POSIX pax (long names
# through "path" records), each with directories, links, an empty file and a
# file of exactly one block. Usage: make_tar_fixtures.sh OUTPUT_DIRECTORY
set -eu
out="$1"
work="$out/tree.$$"
trap 'rm -rf "$work"' EXIT
rm -rf "$work"
mkdir -p "$work/bin/server" "$work/lib/ext"
printf 'java' > "$work/bin/java.exe"
printf 'library' > "$work/bin/server/jvm.dll"
: > "$work/lib/empty.txt"
head -c 512 /dev/zero | tr '\0' 'b' > "$work/lib/block.bin"
ln -s ../bin/java.exe "$work/lib/java-link"
ln "$work/bin/java.exe" "$work/lib/java-hard"
long="$work/lib/ext/$(printf 'n%.0s' $(seq 1 120)).jar"
printf 'long' > "$long"
# Fixed owners and times keep the archives the same from build to build.
common="--owner=0 --group=0 --numeric-owner --mtime=2020-01-01 --sort=name"
tar --format=gnu $common -czf "$out/gnu.tar.gz" -C "$work" .
prefixed="$work/lib/$(printf 'd%.0s' $(seq 1 60))"
mkdir -p "$prefixed"
printf 'prefixed' > "$prefixed/$(printf 'p%.0s' $(seq 1 60)).jar"
tar --format=posix --pax-option=delete=atime,delete=ctime $common -czf "$out/posix.tar.gz" -C "$work" .
rm "$long"
tar --format=ustar $common -czf "$out/ustar.tar.gz" -C "$work" bin lib
