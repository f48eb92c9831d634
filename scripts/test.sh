#!/bin/sh
# Builds both presets and runs every test: the native core and kvnpack tests
# (with ASan and UBSan), then the Windows tests under Wine.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup-debian.sh
jobs=$(nproc)
cmake --preset host
cmake --build --preset host -j "$jobs"
cmake --preset win
cmake --build --preset win -j "$jobs"
status=0
ctest --test-dir build/host -j "$jobs" --output-on-failure --timeout 300 || status=1
ctest --test-dir build/win -j "$jobs" --output-on-failure --timeout 300 || status=1
exit $status
