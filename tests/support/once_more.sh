#!/bin/sh
# Starts a program through a runner (wine for a Windows program), and once
# more where the runner failed to start it. Now and then (about 1 in 1,000
# starts, more often on a busy machine) wine exits with 1 before the program
# runs, also for wine's own programs, and nothing is written. The programs
# the tests start this way exit with 0 or write their banner first, so a
# start that exits with 1 and leaves standard output as it was (where it is
# a file; a terminal shows it to the test) tells nothing of the program.
#
#   once_more.sh RUNNER PROGRAM [ARG...]
#
# The end-to-end and fault tests start the tool through it, and so do the
# terminal scenarios under wine.
runner=$1
shift
# Shell built-ins only: a run may have an environment without PATH.
emptyFile() { [ -f /dev/stdout ] && [ ! -s /dev/stdout ]; }
nothingWritten=no
if emptyFile || [ ! -f /dev/stdout ]; then nothingWritten=yes; fi
"$runner" "$@"
status=$?
[ "$status" -eq 1 ] && [ "$nothingWritten" = yes ] || exit "$status"
[ ! -f /dev/stdout ] || emptyFile || exit "$status"
exec "$runner" "$@"
