#!/bin/sh
# Runs every fuzzing target (the fuzz preset) for a bounded time each, from
# its seeds in tests/fuzz/seeds/<target>/ and the corpus earlier runs grew in
# build/fuzz/corpus/<target>/. A crash, a leak, undefined behaviour or a
# time-out of one input stops that target; its input is kept in
# build/fuzz/findings/<target>/ and the script fails after all targets ran.
#
#   sh scripts/fuzz.sh [seconds per target] [target ...]
#
# CI runs it with a short time and a fixed seed (KVN_FUZZ_SEED); a longer
# run is the same command with more seconds.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
case $seconds in
'' | *[!0-9]* | 0)
  echo "usage: $0 [seconds per target, a positive number] [target ...]" >&2
  exit 2
  ;;
esac
[ $# -gt 0 ] && shift

sh scripts/setup-debian.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

fuzzers=build/fuzz/fuzzers
if [ $# -eq 0 ]; then
  set -- $(ls "$fuzzers" | sed -n 's/^fuzz_//p')
fi
seed=${KVN_FUZZ_SEED:-0}
failed=""
for target in "$@"; do
  corpus=build/fuzz/corpus/$target
  findings=build/fuzz/findings/$target
  mkdir -p "$corpus" "$findings"
  case $target in
  kvnpack_inspect) seeds=tests/fuzz/seeds/kvnpack/installer ;;
  kvnpack_manifest) seeds=tests/fuzz/seeds/kvnpack/manifest ;;
  kvnpack_runtime_archive) seeds=tests/fuzz/seeds/tar_loop ;;
  kvnpack_resources) seeds=tests/fuzz/seeds/kvnpack/resources ;;
  kvnpack_signed) seeds=tests/fuzz/seeds/kvnpack/signature ;;
  tar_loop_threads) seeds=tests/fuzz/seeds/tar_loop ;;
  *) seeds=tests/fuzz/seeds/$target ;;
  esac
  [ -d "$seeds" ] || seeds=""
  log=build/fuzz/$target.log
  status=0
  # One input may take 10 s at most; inputs stay below 1 MiB.
  "$fuzzers/fuzz_$target" -max_total_time="$seconds" -seed="$seed" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" $seeds >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
  printf '%-18s %s, %s runs, corpus %s inputs' "$target" "${coverage:-cov: ?}" "${runs:-?}" "$(ls "$corpus" | wc -l)"
  if [ $status -ne 0 ]; then
    printf ' FAILED (exit %d, see %s)\n' "$status" "$log"
    failed="$failed $target"
  else
    printf '\n'
  fi
done
if [ -n "$failed" ]; then
  echo "fuzzing found faults in:$failed" >&2
  exit 1
fi
