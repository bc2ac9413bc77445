#!/bin/sh
# Starts a program through a runner (wine for a Windows program), and once
# more where the runner failed to start it. Now and then (about 1 in 1,000
# starts, more often on a busy machine) wine exits with 1 before the program
# runs, also for wine's own programs, and writes nothing. A program the
# tests start this way that exits with 1 writes to standard output or to
# standard error first, so a start that exits with 1 and writes to neither
# tells nothing of the program. Where standard output is a pipe, what passes
# is copied to see that; where it is a terminal, which shows it to the test,
# and standard error is no file, exit 1 alone counts.
#
#   once_more.sh RUNNER PROGRAM [ARG...]
#
# The end-to-end and fault tests start veldrak and veldrak-run through it,
# the unit tests built for Windows run through it, and so do the terminal
# scenarios, wine's own programs among them.
runner=$1
shift
# Shell built-ins only where the outputs are files: a run may have an
# environment without PATH.
# Whether a standard stream (1 or 2) is a file that is still empty.
emptyFile() { [ -f "/dev/fd/$1" ] && [ ! -s "/dev/fd/$1" ]; }
# Standard error written to, where it is a file that was empty before.
errorsWritten() { [ "$errorsSeen" = yes ] && ! emptyFile 2; }
errorsSeen=no
emptyFile 2 && errorsSeen=yes
if [ -f /dev/fd/1 ]; then
  emptyFile 1 || exec "$runner" "$@"
  "$runner" "$@"
  status=$?
  [ "$status" -eq 1 ] && emptyFile 1 && ! errorsWritten || exit "$status"
  exec "$runner" "$@"
fi
if [ -p /dev/fd/1 ] && copy=$(mktemp 2>/dev/null); then
  { "$runner" "$@"; echo "$?" >"$copy.status"; } | tee "$copy"
  status=$(cat "$copy.status")
  written=no
  [ -s "$copy" ] && written=yes
  rm -f "$copy" "$copy.status"
  [ "$status" -eq 1 ] && [ "$written" = no ] && ! errorsWritten || exit "$status"
  exec "$runner" "$@"
fi
"$runner" "$@"
status=$?
[ "$status" -eq 1 ] && ! errorsWritten || exit "$status"
exec "$runner" "$@"
