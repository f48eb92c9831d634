#!/bin/sh
# CTest fixture for one test group: "setup DIR [KEEPER]" makes a fresh Wine
# prefix in DIR/prefix with a persistent wineserver and an Xvfb display, and
# with KEEPER (wine-desktop-keeper.cpp) a desktop that stays open; "cleanup
# DIR..." stops them again. Processes are stopped by prefix and by recorded
# pid only.
#
# "template DIR" makes a prefix once (wineboot -i takes most of a group's
# set-up) and leaves it stopped; a setup with KVN_WINE_TEMPLATE=DIR copies it
# instead of making its own. A setup without a finished template makes its
# prefix itself.
set -eu
action=${1:-}
[ $# -eq 0 ] || shift
WINE64=$(command -v wine64 || echo /usr/lib/wine/wine64)
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# The group in folder $1; Wine takes only absolute prefix paths.
group() {
  case $1 in
  /*) dir=$1 ;;
  *) dir="$PWD/$1" ;;
  esac
  export WINEPREFIX="$dir/prefix" HOME="$dir/home"
}

stop() {
  # Returns once the server has ended: its processes and registry are done with the prefix.
  if [ -d "$WINEPREFIX" ]; then
    "$WINESERVER" -k 2>/dev/null || true
    "$WINESERVER" -w 2>/dev/null || true
  fi
  if [ -f "$dir/xvfb.pid" ]; then
    kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
    rm -f "$dir/xvfb.pid" "$dir/display" "$dir/display-number"
  fi
}

# Whether every socket of display N (its abstract and its file name) is one
# of PID's: clients then reach that server and no other.
serves_display() {
  sockets=$(ls -l "/proc/$1/fd" 2>/dev/null | sed -n 's/.*socket:\[\([0-9]*\)\]$/\1/p' | tr '\n' ' ')
  awk -v ours=" $sockets" -v path="/tmp/.X11-unix/X$2" '
    $8 == path || $8 == "@" path { if (index(ours, " " $7 " ")) mine++; else other++ }
    END { exit !(mine > 0 && other == 0) }' /proc/net/unix
}

# Starts the group's own Xvfb and exports its DISPLAY; ends the script when
# the display is not ours alone.
start_display() {
  # Xvfb takes a free display itself (the first number whose socket it can
  # bind) and writes the number once it accepts connections.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display-number" </dev/null >/dev/null 2>&1 &
  xvfb=$!
  echo $xvfb > "$dir/xvfb.pid"
  i=0
  while [ ! -s "$dir/display-number" ] && kill -0 $xvfb 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  n=$(cat "$dir/display-number")
  if [ -z "$n" ] || ! serves_display $xvfb "$n"; then
    echo "wine-prefix.sh: display :$n is not served by our Xvfb (pid $xvfb) alone" >&2
    stop
    exit 1
  fi
  echo ":$n" > "$dir/display"
  DISPLAY=":$n"; export DISPLAY
}

# The template's user folders link to its own home: they are the group's.
adopt_template() {
  cp -a "$template/prefix/." "$WINEPREFIX/"
  for link in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$link" ] && [ "$(readlink "$link")" = "$template/home" ]; then ln -sfn "$HOME" "$link"; fi
  done
}

case "$action" in
template)
  group "$1"
  template=$dir
  [ ! -f "$dir/complete" ] || exit 0
  stop
  rm -rf "$dir"
  mkdir -p "$WINEPREFIX" "$HOME"
  start_display
  "$WINESERVER" -p </dev/null >/dev/null 2>&1
  "$WINE64" wineboot -i </dev/null >/dev/null 2>&1
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
  stop
  touch "$dir/complete"
  ;;
setup)
  group "$1"
  keeper=${2:-}
  template=${KVN_WINE_TEMPLATE:-}
  stop
  chattr -R -i "$dir" 2>/dev/null || true
  rm -rf "$dir"
  mkdir -p "$WINEPREFIX" "$HOME"
  start_display
  if [ -n "$template" ] && [ -f "$template/complete" ]; then
    adopt_template
  else
    # Detached from our output: CTest waits for every holder of its pipes.
    "$WINESERVER" -p </dev/null >/dev/null 2>&1
    "$WINE64" wineboot -i </dev/null >/dev/null 2>&1
    # Making a prefix leaves two service managers running in it; a service
    # started through one then never reaches the other (start error 1053).
    # The ended server saves the new prefix's registry on its way out: the
    # next server starts once it has gone, or it reads a prefix without
    # its environment (TEMP among it) and its own start races the old one's end.
    "$WINESERVER" -k 2>/dev/null || true
    "$WINESERVER" -w 2>/dev/null || true
  fi
  # A plain start of a made prefix has one service manager.
  "$WINESERVER" -p </dev/null >/dev/null 2>&1
  "$WINE64" wineboot </dev/null >/dev/null 2>&1
  if [ -n "$keeper" ]; then
    "$WINE64" "$keeper" "Z:$dir/desktop-ready" </dev/null >/dev/null 2>&1 &
    i=0
    while [ ! -e "$dir/desktop-ready" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
    if [ ! -e "$dir/desktop-ready" ]; then
      echo "wine-prefix.sh: the desktop keeper $keeper did not start" >&2
      stop
      exit 1
    fi
  fi
  ;;
cleanup)
  for each in "$@"; do
    group "$each"
    stop
  done
  ;;
*)
  echo "usage: $0 setup DIR [KEEPER] | template DIR | cleanup DIR..." >&2
  exit 2
  ;;
esac
