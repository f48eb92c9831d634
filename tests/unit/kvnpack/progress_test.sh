#!/bin/sh
# The progress line of kvnpack build: on standard error when that is a
# terminal (a pseudo-terminal made by script(1)) and the payload is large,
# never when it is not a terminal, with --quiet, or for a small payload.
# usage: progress_test.sh <kvnpack> <kvnpack_make_stub> <work folder>
set -u
kvnpack=$1
make_stub=$2
work=$3
failures=0
check() {  # check <description> <command...>: the command must succeed
  what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

rm -rf "$work" && mkdir -p "$work"
"$make_stub" "$work/launcher.exe" || exit 1
head -c 6291456 /dev/zero > "$work/large.bin"
head -c 1048576 /dev/zero > "$work/small.bin"
for size in large small; do
  printf '{"payload": [{"name": "%s.bin", "file": "%s.bin"}]}\n' "$size" "$size" > "$work/$size.json"
done

# build <case> <payload size> [option]: stdout goes to <case>.out; standard
# error to <case>.err when it is not a terminal, else through a pseudo-terminal
# to <case>.tty.
build() {
  name=$1 size=$2; shift 2
  set -- "$kvnpack" build --stub "$work/launcher.exe" --manifest "$work/$size.json" --out "$work/$name.exe" "$@"
  if [ "$name" = not_a_terminal ]; then
    "$@" >"$work/$name.out" 2>"$work/$name.err"
  else
    script -qec "$(printf "'%s' " "$@") >'$work/$name.out'" /dev/null </dev/null >"$work/$name.tty"
  fi
  check "$name: the build exits 0" test $? -eq 0
  check "$name: the installer is written" test -s "$work/$name.exe"
}

build terminal large
check "terminal: a progress line names the payload file and the bytes" \
  grep -q 'kvnpack: large\.bin: 6\.0 MiB of 6\.0 MiB (100%)' "$work/terminal.tty"
check "terminal: the progress line shows the way there" grep -q 'large\.bin: 1\.0 MiB of 6\.0 MiB' "$work/terminal.tty"
check "terminal: the result goes to standard output" grep -q '^kvnpack: wrote ' "$work/terminal.out"

build not_a_terminal large
check "not a terminal: standard error stays empty" test ! -s "$work/not_a_terminal.err"

build quiet large --quiet
check "--quiet: nothing on the terminal" test ! -s "$work/quiet.tty"

build small_payload small
check "a small payload: no progress line" test ! -s "$work/small_payload.tty"

for name in not_a_terminal quiet; do
  check "$name: the same installer as with a progress line" cmp -s "$work/terminal.exe" "$work/$name.exe"
done
echo "$failures failed"
[ "$failures" -eq 0 ]
