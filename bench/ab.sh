#!/usr/bin/env bash
# Before and after on a noisy machine: runs two veldrak binaries in turn,
# one run of each at a time, on the same generated table (page cache warm,
# fresh outputs and `sync` before every run), and prints each one's mean,
# fastest run and mean user and system time. A change in the machine's load
# then falls on both alike, which a run of all of one binary's runs before
# the other's (as hyperfine makes them) does not give.
#
#   bench/ab.sh BEFORE AFTER [--pairs N] [--size BYTES] [--columns N] [--line-length BYTES]
#
# Needs GNU time (Debian: time).
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: bench/ab.sh BEFORE AFTER [--pairs N] [table options]" >&2; exit 2; }
before=$(realpath "$1")
after=$(realpath "$2")
shift 2
pairs=6
tableArgs=(--size $((256 << 20)) --columns 12)
while [ $# -gt 0 ]; do
  case "$1" in
    --pairs) pairs=$2; shift 2 ;;
    --size|--columns|--line-length) tableArgs+=("$1" "$2"); shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ -x /usr/bin/time ] || { echo "please install: time" >&2; exit 1; }

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target veldrak_make_table >/dev/null
maketable=$(realpath build/release/bench/veldrak_make_table)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$maketable" "${tableArgs[@]}" > VELDRAK.EIN
cat VELDRAK.EIN > /dev/null
for _ in $(seq "$pairs"); do
  for side in before after; do
    binary=$before
    [ "$side" = after ] && binary=$after
    rm -f VELDRAK.OUT VELDRAK.LOG VELDRAK.TIT
    sync
    /usr/bin/time -f "$side %e %U %S" -a -o times.txt "$binary" Name > /dev/null
  done
done
echo "table: $(stat -c %s VELDRAK.EIN) bytes; $pairs runs each, in turn"
awk '{ sum[$1] += $2; user[$1] += $3; sys[$1] += $4; n[$1]++
       if (!($1 in low) || $2 < low[$1]) low[$1] = $2 }
     END { for (s in sum) printf "%-6s mean %.3f s  fastest %.3f s  user %.3f s  system %.3f s\n",
                                  s, sum[s] / n[s], low[s], user[s] / n[s], sys[s] / n[s] }' times.txt | sort -r
