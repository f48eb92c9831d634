# Shared by the shell tests: each check is one line of the output, and the
# test fails when any did.
#   . check.sh; check <description> <command...>; ...; checks_done
failures=0
check() {  # the command must succeed
  what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
checks_done() {
  echo "$failures failed"
  [ "$failures" -eq 0 ]
}
