#!/bin/sh
# Flakiness check: from a clean build, runs every test (host and Windows, as
# scripts/test.sh does) N times in a row at two jobs, then N times at one job
# per processor. Stops at the first failing round, naming it and its failing
# tests; otherwise prints one summary line per parallelism.
#
#   sh scripts/repeat-tests.sh [N [JOBS ...]]
#
# N defaults to 20, the parallelisms to "2 <processors>". Two clones can run
# one parallelism each at the same time: every build tree has its own Wine
# prefixes and X displays.
#
# The build trees are made again from nothing; each round's output is kept
# in build/repeat/. The first round includes the clean build and is timed
# apart from the others. A round's output shows only its failed cases, so
# the starts that the tests made again after Wine lost them (see docs/testing.md)
# are taken from CTest's full log and named after the round.
set -eu
cd "$(dirname "$0")/.."
rounds=${1:-20}
[ $# -eq 0 ] || shift
parallelisms=${*:-"2 $(nproc)"}
for value in $rounds $parallelisms; do
  case $value in
  '' | *[!0-9]* | 0)
    echo "usage: $0 [rounds [jobs ...]], each a positive number" >&2
    exit 2
    ;;
  esac
done
logs=build/repeat
trap 'exit 130' INT
trap 'exit 143' TERM

# A group of an interrupted run may still be running or have left its
# folders locked.
sh cmake/wine-prefix.sh cleanup build/win/wine/*
chattr -R -i build/win/wine 2>/dev/null || true
rm -rf build/host build/win "$logs"
mkdir -p "$logs"

# "<seconds>s" as "<m>m<ss>s" from a minute on.
duration() {
  if [ "$1" -ge 60 ]; then printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); else printf '%ds' "$1"; fi
}

# The retry lines of the last run's full logs, each after its case's name;
# wine_run_tests makes its own on purpose.
retries() {
  awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3 }
       /starting it once more|starting it again/ && name !~ /^wine_run_tests/ { print "  " name ": " $0 }' \
    build/host/Testing/Temporary/LastTest.log build/win/Testing/Temporary/LastTest.log 2>/dev/null || true
}

summary=""
built=""
note=""
for jobs in $parallelisms; do
  fastest=""
  slowest=0
  round=1
  while [ $round -le "$rounds" ]; do
    log="$logs/j$jobs-round$round.log"
    rm -f build/host/Testing/Temporary/LastTest*.log build/win/Testing/Temporary/LastTest*.log
    start=$(date +%s)
    status=0
    sh scripts/test.sh "$jobs" >"$log" 2>&1 || status=$?
    took=$(($(date +%s) - start))
    again=$(retries)
    [ -z "$again" ] || printf 'round %d at -j%s started again what Wine lost:\n%s\n' $round "$jobs" "$again"
    if [ $status -ne 0 ]; then
      echo "round $round of $rounds at -j$jobs failed after $(duration $took) (exit $status); output in $log"
      failed=$(cat build/host/Testing/Temporary/LastTestsFailed.log build/win/Testing/Temporary/LastTestsFailed.log 2>/dev/null || true)
      if [ -n "$failed" ]; then
        echo "failing tests:"
        printf '%s\n' "$failed" | sed 's/^[0-9]*:/  /'
      else
        echo "no test failed: the build or a script did (see the end of the output)"
      fi
      exit 1
    fi
    echo "round $round of $rounds at -j$jobs passed in $(duration $took)"
    if [ -z "$built" ]; then
      built=$took
      note=" (the first, with the clean build: $(duration $took))"
    else
      if [ -z "$fastest" ] || [ $took -lt "$fastest" ]; then fastest=$took; fi
      if [ $took -gt $slowest ]; then slowest=$took; fi
    fi
    round=$((round + 1))
  done
  line="-j$jobs: $rounds of $rounds rounds passed"
  [ -z "$fastest" ] || line="$line, $(duration "$fastest") to $(duration $slowest) per round"
  summary="$summary$line$note
"
  note=""
done
printf '%s' "$summary"
