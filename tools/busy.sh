#!/usr/bin/env bash
# Runs a command on a busy machine: beside it, as many busy loops as there
# are processors and a third more (rounded up). The loops end with the
# command, on every way out of this script; one whose script is gone (killed
# with no chance to stop them) ends by itself. Exits with the command's
# status. A test that waits for what it needs to see passes here as it does
# on a quiet machine.
# Usage: tools/busy.sh COMMAND [ARG...]
#   tools/busy.sh ctest --test-dir build/release -j8 --output-on-failure
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: tools/busy.sh COMMAND [ARG...]" >&2; exit 2; }
cpus=$(nproc 2>/dev/null || echo 2)
count=$(((cpus * 4 + 2) / 3))
loops=()
stop() {
  [ ${#loops[@]} -gt 0 ] || return 0
  kill "${loops[@]}" 2>/dev/null
  wait "${loops[@]}" 2>/dev/null
  loops=()
}
trap stop EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
self=$$
for ((i = 0; i < count; i++)); do
  (while kill -0 "$self" 2>/dev/null; do :; done) &
  loops+=($!)
done
echo "== $count busy loops beside: $*" >&2
"$@"
