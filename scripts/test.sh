#!/bin/sh
# Builds both presets (and the release preset's kvnpack) and runs every test:
# the native core and kvnpack tests (with ASan and UBSan), then the Windows
# tests under Wine.
#
#   sh scripts/test.sh [jobs]
#
# Tests run with one job per processor unless a job count is given.
set -eu
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}

# CTest stops at Ctrl-C without its cleanup fixtures: stop the groups'
# servers and displays here and unlock what a group locked.
interrupted() {
  sh cmake/wine-prefix.sh cleanup build/win/wine/*
  chattr -R -i build/win/wine 2>/dev/null || true
  exit "$1"
}
trap 'interrupted 130' INT
trap 'interrupted 143' TERM
trap 'interrupted 129' HUP

sh scripts/setup-debian.sh
cmake --preset host
cmake --build --preset host -j "$(nproc)"
cmake --preset win
cmake --build --preset win -j "$(nproc)"
# The release preset's kvnpack, which a test checks for paths of the checkout.
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target kvnpack
status=0
ctest --preset host -j "$jobs" || status=1
ctest --preset win -j "$jobs" || status=1
exit $status
