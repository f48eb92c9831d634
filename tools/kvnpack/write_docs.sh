#!/bin/sh
# Writes the pages that are made from the key tables into a folder: the
# reference of the config keys and messages and the manifest's JSON Schema.
#
#   sh write_docs.sh <kvnpack> <folder>
set -eu
tool=$1
folder=$2
"$tool" keys --markdown > "$folder/config-keys.md.new"
"$tool" keys --schema > "$folder/manifest.schema.json.new"
mv "$folder/config-keys.md.new" "$folder/config-keys.md"
mv "$folder/manifest.schema.json.new" "$folder/manifest.schema.json"
