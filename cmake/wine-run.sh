#!/bin/sh
# Test emulator: runs one Windows program under Wine in the prefix that the
# test's fixture created (WINEPREFIX and HOME come from the test's environment).
WINE64=$(command -v wine64 || echo /usr/lib/wine/wine64)
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ -n "$WINEPREFIX" ] && [ -f "$WINEPREFIX/../display" ]; then
  DISPLAY=$(cat "$WINEPREFIX/../display"); export DISPLAY
fi
exec "$WINE64" "$@"
