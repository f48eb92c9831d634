#!/bin/sh
# CTest fixture of the last-tier temp search test, run inside the group's
# prefix after it was made: "setup DIR" makes every folder that the first
# tiers of the search try unwritable even for root (immutable flags, plain
# files where c:\temp and c:\tmp would be); "cleanup DIR" removes exactly the
# flags it set, so the prefix can be deleted again. DIR/locks-state tells the
# test "locked" or why the folders could not be locked.
set -eu
action=$1
dir=$2
drive="$dir/prefix/drive_c"
state="$dir/locks-state"
locked="$dir/locks-set"

unlock() {
  status=0
  if [ -f "$locked" ]; then
    while IFS= read -r path; do
      chattr -i "$path" || status=1
    done < "$locked"
    [ $status -ne 0 ] || rm -f "$locked"
  fi
  return $status
}

unavailable() {
  echo "unavailable: $1" > "$state"
  echo "temp_last_tier_locks: $1" >&2
}

case "$action" in
setup)
  unlock
  rm -f "$state"
  probe="$dir/chattr-probe"
  : > "$probe"
  if ! chattr +i "$probe" 2>/dev/null; then
    rm -f "$probe"
    unavailable "chattr +i is not permitted here"
    exit 0
  fi
  chattr -i "$probe"
  rm -f "$probe"
  mkdir -p "$drive/windows/temp" "$drive/ProgramData/kelvane/temp"
  rm -rf "$drive/temp" "$drive/tmp"
  echo x > "$drive/temp"
  echo x > "$drive/tmp"
  # Innermost first: a folder is still changeable until its own flag is set.
  for path in "$drive/ProgramData/kelvane/temp" "$drive/ProgramData" "$drive/windows/temp" "$drive/windows"; do
    if ! chattr +i "$path"; then
      unlock
      unavailable "chattr +i failed on $path"
      exit 0
    fi
    echo "$path" >> "$locked"
  done
  echo locked > "$state"
  ;;
cleanup)
  unlock
  ;;
*)
  echo "usage: $0 setup|cleanup DIR" >&2
  exit 2
  ;;
esac
