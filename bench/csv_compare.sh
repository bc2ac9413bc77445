#!/usr/bin/env bash
# Measures what veldrak-run's conversions cost: the tool run directly on a
# generated table with CR LF lines, against veldrak-run on the same table
# with LF lines (converted in and out) and with --csv on it, and its peers
# Miller (`mlr --csv --fs ';' cut -x -f`) and csvkit (`csvcut -d ';' -C`) on
# the LF table, all dropping the column "Name", page cache warm, output to
# a file on the same disk. The programs run in turn, one run of each a
# round, so that a change in the machine's load falls on all of them
# alike; medians.
#
#   bench/csv_compare.sh [--size BYTES] [--runs N] [--peer-runs N]
#                        [--csvkit-size BYTES] [--build DIR] [--no-peers]
#                        [--before VELDRAK_RUN]
#
# --before measures an earlier veldrak-run binary in the same rounds, with
# this build's tool (its outputs must be the same bytes); the peers run in the first N rounds
# (--peer-runs, 1 unless given). csvkit takes long: --csvkit-size runs it
# on the first lines of the table up to that size, and its time is scaled
# to the whole table by the sizes (said so in the table printed). Needs
# Debian's miller and python3-csvkit for the peers (not dependencies of
# the programs). Before every run the outputs are removed and the page
# cache is written back (sync); one round first warms up and is not
# counted.
set -euo pipefail
cd "$(dirname "$0")/.."

size=$((256 << 20))
runs=7
peer_runs=1
csvkit_size=
build=build/release
peers=1
before=
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --peer-runs) peer_runs=$2; shift 2 ;;
    --csvkit-size) csvkit_size=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --no-peers) peers=0; shift ;;
    --before) before=$(realpath "$2"); shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
mlr=$(command -v mlr || true)
csvcut=$(command -v csvcut || true)
# Debian's python3-csvkit has the module but no command.
if [ -z "$csvcut" ] && /usr/bin/python3 -c 'import csvkit' 2>/dev/null; then
  csvcut="/usr/bin/python3 -m csvkit.utilities.csvcut"
fi
[ "$peers" = 1 ] || { mlr=; csvcut=; }

source bench/programs.sh
"$maketable" --size "$size" > direct/VELDRAK.EIN
tr -d '\r' < direct/VELDRAK.EIN > lf.csv
echo "table: $(stat -c %s direct/VELDRAK.EIN) bytes with CR LF, $(stat -c %s lf.csv) with LF"
if [ -n "$csvcut" ] && [ -n "$csvkit_size" ]; then
  head -c "$csvkit_size" lf.csv | sed '$d' > csvkit.csv  # whole lines only
else
  cp lf.csv csvkit.csv
fi
cat direct/VELDRAK.EIN lf.csv csvkit.csv > /dev/null  # into the page cache

python3 - "$runs" "$peer_runs" "$veldrak" "$run" "$before" "$mlr" "$csvcut" <<'PY'
import os, shlex, statistics, subprocess, sys, time
runs, peer_runs = int(sys.argv[1]), int(sys.argv[2])
veldrak, run, before, mlr, csvcut = sys.argv[3:8]
programs = [("veldrak", [veldrak, "Name"], "direct", "direct/VELDRAK.OUT")]
for label, binary in (("", run), ("before ", before)):
    if binary:
        # Every build runs this build's tool: only the conversions differ.
        job = [binary, "--tool", veldrak, "-q", "Name", "-i", "lf.csv", "-o", "out.csv"]
        programs.append((label + "veldrak-run LF", job, ".", "out.csv"))
        programs.append((label + "veldrak-run --csv", job[:1] + ["--csv"] + job[1:], ".", "out.csv"))
peers = []
if mlr:
    peers.append(("miller", shlex.split(mlr) + ["--csv", "--fs", ";", "cut", "-x", "-f", "Name", "lf.csv"], ".", "peer.csv"))
if csvcut:
    peers.append(("csvkit", shlex.split(csvcut) + ["-d", ";", "-C", "Name", "csvkit.csv"], ".", "peer.csv"))
scale = {"csvkit": os.path.getsize("lf.csv") / os.path.getsize("csvkit.csv")}
times = {p[0]: [] for p in programs + peers}
for round in range(runs + 1):
    for name, command, where, result in programs + (peers if 0 < round <= peer_runs else []):
        for f in ("direct/VELDRAK.OUT", "direct/VELDRAK.TIT", "direct/VELDRAK.LOG", "out.csv", "peer.csv"):
            if os.path.exists(f):
                os.remove(f)
        os.sync()
        out = open(result, "wb") if result == "peer.csv" else subprocess.DEVNULL
        start = time.perf_counter()
        done = subprocess.run(command, cwd=where, stdout=out)
        took = time.perf_counter() - start
        if out != subprocess.DEVNULL:
            out.close()
        if done.returncode != 0:
            sys.exit(f"{name} failed: exit {done.returncode}")
        if round > 0:
            times[name].append(took * scale.get(name, 1))
        if round == 0:
            # Every build gives the same bytes: the tool's with LF lines,
            # and one --csv output for all.
            if name == "veldrak":
                subprocess.run("tr -d '\\r' < direct/VELDRAK.OUT > want.lf", shell=True, check=True)
            elif name.endswith("LF") and subprocess.run(["cmp", "-s", "want.lf", "out.csv"]).returncode != 0:
                sys.exit(f"{name}: the output is not the tool's with LF lines")
            elif name.endswith("--csv"):
                if not os.path.exists("want.csv"):
                    os.rename("out.csv", "want.csv")
                elif subprocess.run(["cmp", "-s", "want.csv", "out.csv"]).returncode != 0:
                    sys.exit(f"{name}: the --csv output differs from the first build's")
for f in ("want.lf", "want.csv"):
    if os.path.exists(f):
        os.remove(f)
load = os.getloadavg()[0]
base = statistics.median(times["veldrak"])
print(f'{"program":<26} {"runs":>4} {"median s":>9} {"min s":>7} {"max s":>7} {"/ veldrak":>10}')
for name, t in times.items():
    if not t:
        continue
    note = " (scaled)" if scale.get(name, 1) != 1 else ""
    m = statistics.median(t)
    print(f"{name:<26} {len(t):4d} {m:9.3f} {min(t):7.3f} {max(t):7.3f} {m / base:10.2f}{note}")
for ours in [p[0] for p in programs[1:]]:
    for peer in ("miller", "csvkit"):
        if times.get(peer):
            print(f"{peer} / {ours}: {statistics.median(times[peer]) / statistics.median(times[ours]):.1f} (medians)")
print(f"load average at the end: {load:.1f}")
PY
