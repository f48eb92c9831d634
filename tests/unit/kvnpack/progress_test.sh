#!/bin/sh
# The progress line of kvnpack build: on standard error when that is a
# terminal (a pseudo-terminal made by script(1)) and the payload is large,
# never when it is not a terminal, with --quiet, or for a small payload. And
# an interrupted build: it removes what it wrote and leaves --out as it was.
# usage: progress_test.sh <kvnpack> <kvnpack_make_stub> <work folder>
set -u
kvnpack=$1
make_stub=$2
work=$3
. "$(dirname "$0")/../../support/check.sh"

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
# Ctrl-C (SIGINT), a request to end (SIGTERM) or a closed terminal (SIGHUP)
# while the payload is copied.
# The build is stopped as soon as its file beside --out appears and signalled
# then, so the signal comes while it is building. A shell's background job
# starts with SIGINT ignored (which kvnpack keeps): env gives it the default.
truncate -s 256M "$work/huge.bin"
printf '{"payload": [{"name": "huge.bin", "file": "huge.bin"}]}\n' >"$work/huge.json"
for signal in INT:130 TERM:143 HUP:129; do
  name=${signal%:*} code=${signal#*:}
  out="$work/interrupted_$name.exe"
  printf 'earlier installer' >"$out"
  env --default-signal=INT "$kvnpack" build --stub "$work/launcher.exe" --manifest "$work/huge.json" --out "$out" \
    >"$work/interrupted_$name.out" 2>"$work/interrupted_$name.err" &
  pid=$!
  while ! ls "$work/.interrupted_$name.exe.kvnpack-"* >/dev/null 2>&1 && kill -0 "$pid" 2>/dev/null; do :; done
  kill -STOP "$pid" 2>/dev/null
  building=$(ls "$work/.interrupted_$name.exe.kvnpack-"* 2>/dev/null)
  kill -"$name" "$pid" 2>/dev/null
  kill -CONT "$pid" 2>/dev/null
  wait "$pid"
  status=$?
  check "SIG$name: it came while the installer was being built" test -n "$building"
  check "SIG$name: the build exits $code" test "$status" -eq "$code"
  check "SIG$name: the file being built is removed" test -z "$(ls "$work/.interrupted_$name.exe.kvnpack-"* 2>/dev/null)"
  check "SIG$name: --out is as it was" test "$(cat "$out")" = "earlier installer"
  check "SIG$name: standard error says so" grep -q "^kvnpack: interrupted; $out was left as it was$" \
    "$work/interrupted_$name.err"
done
rm -f "$work/huge.bin"

checks_done
