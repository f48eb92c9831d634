#!/bin/sh
# CTest fixture for one test group: "setup DIR" makes a fresh Wine prefix in
# DIR/prefix with a persistent wineserver and an Xvfb display; "cleanup DIR"
# stops both again. Processes are stopped by prefix and by recorded pid only.
set -eu
action=$1
dir=$2
WINE64=$(command -v wine64 || echo /usr/lib/wine/wine64)
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$dir/prefix" HOME="$dir/home" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

stop() {
  if [ -d "$WINEPREFIX" ]; then "$WINESERVER" -k 2>/dev/null || true; fi
  if [ -f "$dir/xvfb.pid" ]; then
    kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
    rm -f "$dir/xvfb.pid" "$dir/display"
  fi
}

case "$action" in
setup)
  stop
  chattr -R -i "$dir" 2>/dev/null || true
  rm -rf "$dir"
  mkdir -p "$WINEPREFIX" "$HOME"
  # A free display: the first number without an X socket or lock file.
  n=$(( 100 + $(printf '%s' "$dir" | cksum | cut -d' ' -f1) % 400 ))
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
  echo $! > "$dir/xvfb.pid"
  i=0
  while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  echo ":$n" > "$dir/display"
  DISPLAY=":$n"; export DISPLAY
  # Detached from our output: CTest waits for every holder of its pipes.
  "$WINESERVER" -p </dev/null >/dev/null 2>&1
  "$WINE64" wineboot -i </dev/null >/dev/null 2>&1
  ;;
cleanup)
  stop
  ;;
*)
  echo "usage: $0 setup|cleanup DIR" >&2
  exit 2
  ;;
esac
