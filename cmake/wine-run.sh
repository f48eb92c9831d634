#!/bin/sh
# Test emulator: runs one Windows program under Wine.
#
# A test runs in its group's prefix: WINEPREFIX and HOME come from the test's
# environment, and the group's fixture keeps a wineserver and an X display for
# it. The build lists the cases of a test program before any fixture exists;
# "--listing-prefix DIR" names the build's own prefix for that. Listing runs
# there take turns and each stops the server it started, so a build leaves
# nothing running.
WINE64=$(command -v wine64 || echo /usr/lib/wine/wine64)
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

listing=""
if [ "${1:-}" = --listing-prefix ]; then
  listing=$2
  shift 2
fi

if [ -n "${WINEPREFIX:-}" ]; then
  if [ -f "$WINEPREFIX/../display" ]; then
    DISPLAY=$(cat "$WINEPREFIX/../display"); export DISPLAY
  fi
  # Rarely (about once in thousands of starts, under load) Wine ends a
  # program with status 1 before it has run at all, or loses a process that
  # a program starts and reports error 1359 (ERROR_INTERNAL_ERROR) for it. A
  # failed test program (one case of a GoogleTest program) that wrote nothing
  # ran no test, and one whose output names that error met the second fault
  # (no case expects it); either is started once more, and the output says
  # so, and the second attempt finds KVN_WINE_RUN_ATTEMPT=2. Any other
  # program runs once. The output still streams to the caller; a copy shows
  # what came.
  retry=no
  case " $* " in
  *" --gtest_filter="*) retry=yes ;;
  esac
  while :; do
    copy=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
    { "$WINE64" "$@"; echo $? >"$copy.status"; } | tee "$copy"
    status=$(cat "$copy.status" 2>/dev/null || echo 1)
    why=""
    if [ ! -s "$copy" ]; then
      why="before writing anything"
    elif grep -q "error 1359" "$copy"; then
      why="after Wine lost a process it was starting (error 1359)"
    fi
    rm -f "$copy" "$copy.status"
    [ "$status" -eq 0 ] && exit 0
    if [ -n "$why" ] && [ $retry = yes ]; then
      echo "wine-run.sh: $1 ended with status $status $why; starting it once more" >&2
      retry=no
      export KVN_WINE_RUN_ATTEMPT=2
      continue
    fi
    echo "wine-run.sh: $1 ended with status $status" >&2
    exit "$status"
  done
fi

if [ -z "$listing" ]; then
  echo "wine-run.sh: no WINEPREFIX given (a test names its group's prefix)" >&2
  exit 2
fi
mkdir -p "$listing/prefix" "$listing/home"
exec 9>"$listing/lock"
flock 9
export WINEPREFIX="$listing/prefix" HOME="$listing/home"
unset DISPLAY
# Detached from our output: the caller reads it to its end, and a server
# holding it would keep the caller waiting.
"$WINESERVER" </dev/null >/dev/null 2>&1
if [ ! -f "$listing/made" ]; then
  "$WINE64" wineboot -i </dev/null >/dev/null 2>&1 && : > "$listing/made"
fi
out="$listing/output.$$"
"$WINE64" "$@" >"$out"
status=$?
"$WINESERVER" -k 2>/dev/null
# The program writes text-mode CRLF lines; the listing's reader expects LF.
tr -d '\r' <"$out"
rm -f "$out"
exit $status
