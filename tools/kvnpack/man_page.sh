#!/bin/sh
# Writes the man page of kvnpack from the tool's own --help texts, so that the
# page and the tool say the same: the general help, then one section per
# command, and the reference of the config keys and messages. Gzipped without a time stamp, as Debian keeps man pages.
#
#   sh man_page.sh <kvnpack> <kvnpack.1.gz> <command>...
set -eu
tool=$1
out=$2
shift 2

# Text shown as it stands: backslashes and minus signs escaped, and a line
# that begins with a control character kept as text.
as_roff() { sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e 's/^\([.'\'']\)/\\\&\1/'; }

version=$("$tool" --version)
help=$("$tool" --help)
{
  printf '.TH KVNPACK 1 "" "%s" "User Commands"\n' "$version"
  echo '.SH NAME'
  # The first paragraph of the help, which begins with the tool's name.
  printf '%s\n' "$help" | sed -n '/^$/q;p' | tr '\n' ' ' | sed -e 's/^kvnpack */kvnpack \\- /' -e 's/[. ]*$//'
  echo
  echo '.SH DESCRIPTION'
  echo '.nf'
  printf '%s\n' "$help" | as_roff
  echo '.fi'
  for command in "$@"; do
    text=$("$tool" "$command" --help)
    printf '.SH "KVNPACK %s"\n' "$(printf '%s' "$command" | tr '[:lower:]' '[:upper:]')"
    echo '.nf'
    printf '%s\n' "$text" | as_roff
    echo '.fi'
  done
  echo '.SH "CONFIG KEYS AND MESSAGES"'
  echo '.nf'
  "$tool" keys | as_roff
  echo '.fi'
} | gzip -9n > "$out.new"
mv "$out.new" "$out"
