#!/bin/sh
# The released tool names no path of the checkout it was built from: its
# sources are named relative to it (-ffile-prefix-map), so what a user runs
# does not depend on, or tell, where the release was built.
# usage: no_checkout_path_test.sh <release kvnpack> <source folder>
set -u
tool=$1
sources=$2
. "$(dirname "$0")/../support/check.sh"

if [ ! -x "$tool" ]; then
  echo "skipped: no release build of kvnpack at $tool (cmake --workflow --preset release)"
  exit 77
fi
found=$(strings -a "$tool" | grep -F "$sources" | sort -u | head -5)
check "the release kvnpack holds no path of $sources" test -z "$found"
[ -z "$found" ] || printf 'found: %s\n' "$found"
checks_done
