#!/usr/bin/env bash
# Measures what veldrak-run costs beside veldrak alone: both drop the column
# "Name" from the same generated table (CR LF lines, no byte order mark, so
# veldrak-run converts nothing), page cache warm, output to a file on the
# same disk. The programs run in turn, one run of each a round, so that a
# change in the machine's load falls on all of them alike.
#
#   bench/run_overhead.sh [--size BYTES] [--runs N] [--build DIR] [--plain]
#                         [--before VELDRAK_RUN]
#
# --plain takes the quote characters out of the table (a table without
# quotes is not looked through for a ';' inside quotes); --before measures
# an earlier veldrak-run binary in the same rounds. veldrak reads
# VELDRAK.EIN in its directory and writes VELDRAK.OUT there; veldrak-run
# reads table.csv (the same bytes, another name) through a link and renames
# the tool's output to out.csv. Before every run the outputs of the one
# before are removed and the page cache is written back (sync); one round
# first warms up and is not counted.
set -euo pipefail
cd "$(dirname "$0")/.."

size=$((1 << 30))
runs=10
build=build/release
plain=0
before=
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --plain) plain=1; shift ;;
    --before) before=$(realpath "$2"); shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

source bench/programs.sh
if [ "$plain" = 1 ]; then
  "$maketable" --size "$size" | tr -d '"' > direct/VELDRAK.EIN
else
  "$maketable" --size "$size" > direct/VELDRAK.EIN
fi
cp direct/VELDRAK.EIN table.csv
echo "table: $(stat -c %s table.csv) bytes$([ "$plain" = 1 ] && echo ', no quotes')"
cat direct/VELDRAK.EIN table.csv > /dev/null  # into the page cache

python3 - "$runs" "$veldrak" "$run" "$before" <<'PY'
import os, statistics, subprocess, sys, time
runs, veldrak, run, before = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
programs = [("veldrak", [veldrak, "Name"], "direct"), ("veldrak-run", [run, "-q", "Name", "-i", "table.csv", "-o", "out.csv"], ".")]
if before:
    programs.append(("before", [before, "-q", "Name", "-i", "table.csv", "-o", "out.csv"], "."))
times = {name: [] for name, _, _ in programs}
for round in range(runs + 1):
    for name, command, where in programs:
        # Each program's own outputs; the tool's stay to compare with.
        mine = ("direct/VELDRAK.OUT", "direct/VELDRAK.TIT", "direct/VELDRAK.LOG") if name == "veldrak" else ("out.csv",)
        for f in mine:
            if os.path.exists(f):
                os.remove(f)
        os.sync()
        start = time.perf_counter()
        done = subprocess.run(command, cwd=where, stdout=subprocess.DEVNULL)
        took = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit(f"{name} failed: exit {done.returncode}")
        if round > 0:
            times[name].append(took)
        if name != "veldrak" and subprocess.run(["cmp", "-s", "direct/VELDRAK.OUT", "out.csv"]).returncode != 0:
            sys.exit(f"{name}: the outputs differ")
print(f'{"program":<12} {"mean s":>8} {"stddev s":>9} {"median s":>9}')
for name, _, _ in programs:
    t = times[name]
    print(f"{name:<12} {statistics.mean(t):8.3f} {statistics.stdev(t):9.3f} {statistics.median(t):9.3f}")
base = times["veldrak"]
for name, _, _ in programs[1:]:
    t = times[name]
    print(f"{name} / veldrak: {statistics.mean(t) / statistics.mean(base):.3f} (means), "
          f"{statistics.median(t) / statistics.median(base):.3f} (medians)")
PY
