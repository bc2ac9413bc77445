#!/usr/bin/env bash
# Runs a command on a busy machine: beside it, as many busy loops as there
# are processors and a third more (rounded up; tools/busy_loops.sh). The
# loops end with the command, on every way out of this script; one whose
# script is gone (killed with no chance to stop them) ends by itself. Exits
# with the command's status. A test that waits for what it needs to see
# passes here as it does on a quiet machine.
# Usage: tools/busy.sh COMMAND [ARG...]
#   tools/busy.sh ctest --test-dir build/release -j8 --output-on-failure
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: tools/busy.sh COMMAND [ARG...]" >&2; exit 2; }
# shellcheck source=tools/busy_loops.sh
source "$(dirname "$0")/busy_loops.sh"
trap stopBusyLoops EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
startBusyLoops
echo "== $busyLoopCount busy loops beside: $*" >&2
"$@"
