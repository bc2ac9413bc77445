#!/usr/bin/env bash
# Measures what veldrak-run costs beside veldrak alone: both drop the column
# "Name" from the same generated table (CR LF lines, no byte order mark, so
# veldrak-run converts nothing), page cache warm, output to a file on the
# same disk, side by side in one hyperfine run.
#
#   bench/run_overhead.sh [--size BYTES] [--runs N] [--build DIR]
#
# veldrak reads VELDRAK.EIN in its directory and writes VELDRAK.OUT there;
# veldrak-run reads table.csv (the same bytes, another name) through a link
# and renames the tool's output to out.csv. Before every run the outputs of
# the one before are removed and the page cache is written back (sync).
# Needs hyperfine (Debian: hyperfine).
set -euo pipefail
cd "$(dirname "$0")/.."

size=$((1 << 30))
runs=10
build=build/release
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
command -v hyperfine >/dev/null || { echo "please install hyperfine" >&2; exit 1; }

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target veldrak veldrak-run veldrak_make_table >/dev/null
veldrak=$(realpath "$build/veldrak")
run=$(realpath "$build/veldrak-run")
maketable=$(realpath "$build/bench/veldrak_make_table")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir direct
"$maketable" --size "$size" > direct/VELDRAK.EIN
cp direct/VELDRAK.EIN table.csv
echo "table: $(stat -c %s table.csv) bytes"
cat direct/VELDRAK.EIN table.csv > /dev/null  # into the page cache

hyperfine --style basic --warmup 1 --runs "$runs" \
  --prepare 'rm -f direct/VELDRAK.OUT direct/VELDRAK.TIT direct/VELDRAK.LOG out.csv; sync' \
  --export-json all.json \
  --command-name veldrak "cd direct && $veldrak Name > /dev/null" \
  --command-name veldrak-run "$run -q Name -i table.csv -o out.csv" >/dev/null 2>&1 ||
  { echo "a command failed" >&2; exit 1; }
# One more run of each: the same bytes, or the figures are void.
(cd direct && "$veldrak" Name > /dev/null)
"$run" -q Name -i table.csv -o out.csv
cmp direct/VELDRAK.OUT out.csv || { echo "the outputs differ" >&2; exit 1; }
python3 - all.json <<'PY'
import json, sys
rs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
print(f'{"program":<12} {"mean s":>8} {"stddev s":>9} {"median s":>9}')
for name in ("veldrak", "veldrak-run"):
    r = rs[name]
    print(f'{name:<12} {r["mean"]:8.3f} {r["stddev"] or 0:9.3f} {r["median"]:9.3f}')
a, b = rs["veldrak"], rs["veldrak-run"]
print(f'veldrak-run / veldrak: {b["mean"] / a["mean"]:.3f} (means), {b["median"] / a["median"]:.3f} (medians)')
PY
