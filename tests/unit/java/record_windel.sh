#!/bin/sh
# Stands in for the launcher's deletion mode: records its arguments and a
# copy of the list file (the second argument) into $KVN_WINDEL_RECORD, then
# marks the record complete.
record=$KVN_WINDEL_RECORD
printf '%s\n' "$@" >"$record/args"
pwd >"$record/cwd"
cp "$2" "$record/list"
: >"$record/done"
