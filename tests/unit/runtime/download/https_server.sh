#!/bin/sh
# CTest fixture around https_server.py: "start DIR" runs it in the background
# and waits until it serves, "stop DIR" ends it by its recorded pid.
set -eu
action=$1
dir=$2
here=$(dirname "$0")
case "$action" in
start)
  rm -rf "$dir" && mkdir -p "$dir"
  python3 "$here/https_server.py" "$dir" </dev/null >"$dir/server.log" 2>&1 &
  echo $! > "$dir/pid"
  i=0
  while [ ! -s "$dir/port" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
  [ -s "$dir/port" ] || { echo "https_server.sh: the server did not start" >&2; cat "$dir/server.log" >&2; exit 1; }
  ;;
stop)
  [ -f "$dir/pid" ] && kill "$(cat "$dir/pid")" 2>/dev/null || true
  rm -f "$dir/pid"
  ;;
esac
