#!/bin/sh
# The pages made from the key tables are checked in as the tables make them:
# a table changed without `--target kvnpack_docs` fails here.
#   generated_pages_test.sh <kvnpack> <docs folder> <work folder>
set -u
tool=$1
docs=$2
work=$3
here=$(dirname "$0")
rm -rf "$work" && mkdir -p "$work"
sh "$here/../../tools/kvnpack/write_docs.sh" "$tool" "$work" || exit 1
stale=0
for page in config-keys.md manifest.schema.json; do
  if ! diff -u "$docs/$page" "$work/$page"; then
    echo "FAILED: docs/$page is stale: cmake --build --preset host --target kvnpack_docs"
    stale=1
  fi
done
exit $stale
