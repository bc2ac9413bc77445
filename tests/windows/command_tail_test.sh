#!/usr/bin/env bash
# The command tail of veldrak.exe is the Windows command line after the
# program's name as typed, quotes kept, in the console's input code page
# (without a console, the OEM one: 437 under wine in a C.UTF-8 locale).
# Usage: command_tail_test.sh WINDOWS_TOOL RUNNER
set -euo pipefail
tool=$1 runner=$2
# wine started once more where it failed to start the program.
onceMore=$(cd "$(dirname "$0")/../support" && pwd)/once_more.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A program name with a blank reaches the command line inside quotes.
mkdir "$work/with blank" "$work/run"
cp "$tool" "$work/with blank/veldrak.exe"

failed=0
check() {  # check NAME EXPECTED-COLUMN-LINE-BYTES PROGRAM ARGS...
  local name=$1 want=$2
  shift 2
  local got
  got=$(cd "$work/run" && env -u NO87 LANG=C.UTF-8 /bin/sh "$onceMore" "$runner" "$@" < /dev/null |
    LC_ALL=C sed -n 's/^Column: \(.*\)\r$/\1/p' | od -An -tx1 | tr -d ' \n')
  if [ "$got" != "$(printf '%s\n' "$want" | od -An -tx1 | tr -d ' \n')" ]; then
    echo "FAIL $name: got $got"
    failed=1
  fi
}
check "a plain name" "price" "$tool" Price
check "the words after the name" "unit price" "$tool" unit price
check "quotes stay" '"unit price"' "$tool" "unit price"
check "a quoted program name" "price" "$work/with blank/veldrak.exe" Price
check "a quoted program name with quotes after it" '"a b"' "$work/with blank/veldrak.exe" "a b"
check "OEM code page 437" "$(printf '\202t\202')" "$tool" été
[ "$failed" = 0 ] && echo "the command tail as typed in all 6 cases"
exit "$failed"
