# The parts the benchmarks share, sourced by them (POSIX sh) after they set
# $build: the tools, the builds, a Wine prefix on its own Xvfb display and the
# timing helpers.
jobs=$(nproc)
WINE64=$(command -v wine64 || echo /usr/lib/wine/wine64)
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver)

# bench_build TARGET...: the given Win64 targets, kvnpack and the native
# reference.
bench_build() {
  echo "== building"
  cmake --preset win -B "$build/win" >/dev/null
  cmake --build "$build/win" -j "$jobs" --target "$@" >/dev/null
  # kvnpack without the sanitizers of the host preset: it writes hundreds of MiB here.
  cmake --preset host -B "$build/host" -DKVN_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build/host" -j "$jobs" --target kvnpack >/dev/null
  c++ -O2 -std=c++17 -o "$build/native_reference" bench/native_reference.cpp -lz
}

# bench_wine_prefix: exports the prefix's environment and starts its Xvfb and
# wineserver; both end when the script exits.
bench_wine_prefix() {
  echo "== wine prefix"
  export WINEPREFIX="$build/wine/prefix" HOME="$build/wine/home" WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" KELVANE_LOG=yes
  mkdir -p "$WINEPREFIX" "$HOME"
  # Without a display Wine waits seconds for one at every start: give it Xvfb on
  # the first free display number.
  n=150
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 800x600x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
  xvfb=$!
  trap '"$WINESERVER" -k 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true' EXIT
  i=0
  while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  export DISPLAY=":$n"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    # In the server session that made the prefix every later GUI start waits
    # about 10 s more (the launcher's in its first calls into the windowing):
    # the prefix is made in a session of its own, as a user's install would be.
    "$WINE64" wineboot -i </dev/null >/dev/null 2>&1
    "$WINESERVER" -k 2>/dev/null || true
    "$WINESERVER" -w 2>/dev/null || true
  fi
  "$WINESERVER" -p </dev/null >/dev/null 2>&1
}

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
best() { if [ -z "$1" ] || [ "$(calc "$2 < $1")" != 0.000 ]; then echo "$2"; else echo "$1"; fi; }
# Milliseconds of a log line's "[s:ms]" prefix.
logged_ms() { sed -n "s/^\[\([0-9]*\):\([0-9]*\)\] $2.*/\1 \2/p" "$1" | head -n 1 | awk '{ print $1 * 1000 + $2 }'; }

# bench_launch [INSTALLER]: one quiet run of INSTALLER ("$work/setup.exe"
# when none is named) with "$temp" as its temp folder, behind $pin (a command
# such as "taskset -c 0,1", empty for none); sets start and end (seconds),
# status (its exit code) and log (the first launcher log found, empty when
# there is none).
pin=${pin:-}
bench_launch() {
  start=$(now)
  status=0
  $pin "$WINE64" "${1:-$work/setup.exe}" -q -temp "Z:$(echo "$temp" | sed 's|/|\\|g')" </dev/null >/dev/null 2>&1 || status=$?
  end=$(now)
  log=$(find "$WINEPREFIX/drive_c/users" "$temp" -name 'kvn_nlog_*.log' | head -n 1)
}
