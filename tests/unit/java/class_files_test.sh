#!/bin/sh
# kvnruntime.jar loads on the smallest runtimes an installer may ship: every
# class is a Java 8 class file (major version 52) without invokedynamic,
# which lambdas, method references, string switches and Java 9's string
# concatenation would bring in.
# usage: class_files_test.sh <kvnruntime.jar> <javap> <work folder>
set -u
jar=$1
javap=$2
work=$3
. "$(dirname "$0")/../../support/check.sh"

rm -rf "$work" && mkdir -p "$work/classes"
(cd "$work/classes" && unzip -q "$jar") || exit 1
classes=$(cd "$work/classes" && find . -name '*.class' | sort)
check "the jar holds classes" test -n "$classes"
for class in $classes; do
  "$javap" -v "$work/classes/$class" >"$work/javap.txt" 2>&1
  check "$class is a Java 8 class file" grep -q '^  major version: 52$' "$work/javap.txt"
  check "$class has no invokedynamic" test -z "$(grep -e invokedynamic -e BootstrapMethods "$work/javap.txt")"
done
checks_done
