#!/bin/sh
# Starts a program through a runner (wine for a Windows program), and once
# more where the runner failed to start it. Now and then (about 1 in 1,000
# starts, more often on a busy machine) wine exits with 1 before the program
# runs, also for wine's own programs, and nothing is written. The programs
# the tests start this way exit with 0 or write to standard output first, so
# a start that exits with 1 and writes nothing there tells nothing of the
# program. Where standard output is a pipe, what passes is copied to see
# that; where it is a terminal, which shows it to the test, exit 1 alone
# counts.
#
#   once_more.sh RUNNER PROGRAM [ARG...]
#
# The end-to-end and fault tests start the tool through it, the unit tests
# built for Windows run through it, and so do the terminal scenarios, wine's
# own programs among them.
runner=$1
shift
# A file as standard output: shell built-ins only, since a run may have an
# environment without PATH.
if [ -f /dev/stdout ]; then
  [ -s /dev/stdout ] && exec "$runner" "$@"
  "$runner" "$@"
  status=$?
  [ "$status" -eq 1 ] && [ ! -s /dev/stdout ] || exit "$status"
  exec "$runner" "$@"
fi
if [ -p /dev/stdout ] && copy=$(mktemp 2>/dev/null); then
  { "$runner" "$@"; echo "$?" >"$copy.status"; } | tee "$copy"
  status=$(cat "$copy.status")
  written=no
  [ -s "$copy" ] && written=yes
  rm -f "$copy" "$copy.status"
  [ "$status" -eq 1 ] && [ "$written" = no ] || exit "$status"
  exec "$runner" "$@"
fi
"$runner" "$@"
status=$?
[ "$status" -eq 1 ] || exit "$status"
exec "$runner" "$@"
