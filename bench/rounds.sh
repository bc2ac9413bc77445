#!/usr/bin/env bash
# Before and after on a noisy machine, in interleaved rounds: each round runs
# the floor (cat reading the table twice and writing it once), veldrak, the
# other builds given and cut once each, in turn (each round starting one
# further on), on the same generated table
# (page cache warm), so that a change in the machine's load falls on all of
# them alike. Prints for each its median, fastest and slowest wall time, its
# median processor time (user + system), and the medians of its ratios to
# the floor and to cut taken round by round.
#
#   bench/rounds.sh [--rounds N] [--size BYTES] [--columns N] [--line-length BYTES]
#                   [--baseline BINARY] [--one-thread] [--busy] [--cpus LIST]
#                   [--overwrite] [--no-sync] [--dir DIR] [--build DIR]
#
# --baseline adds another veldrak binary (an older commit's build);
# --one-thread adds veldrak built to run on its own thread alone
# (-DVELDRAK_ONE_THREAD=ON); --busy runs every round beside busy loops, as
# many as the processors and a third more, stopped when the script ends;
# --cpus pins every run (taskset -c LIST). Before every run the outputs of
# the one before are removed and the page cache written back (sync), unless
# --overwrite leaves them in place (and syncs) or --no-sync leaves out the
# sync. --dir makes the table and the outputs under DIR (another file
# system). Each run is timed from outside, its processor time the system's
# own accounting of it (wait4).
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=7
tableArgs=()
size=$((256 << 20))
baseline=
single=0
busy=0
cpus=
overwrite=0
sync=1
dir=
build=build/release
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --columns|--line-length) tableArgs+=("$1" "$2"); shift 2 ;;
    --baseline) baseline=$(realpath "$2"); shift 2 ;;
    --one-thread) single=1; shift ;;
    --busy) busy=1; shift ;;
    --cpus) cpus=$2; shift 2 ;;
    --overwrite) overwrite=1; shift ;;
    --no-sync) sync=0; shift ;;
    --dir) dir=$(realpath "$2"); shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

# shellcheck source=bench/bench_builds.sh
source bench/bench_builds.sh
benchBuild "$build" "$single"

work=$(mktemp -d ${dir:+-p "$dir"})
trap 'stopBusyLoops; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
cd "$work"
"$maketable" --size "$size" "${tableArgs[@]}" > VELDRAK.EIN
echo "table: $(stat -c %s VELDRAK.EIN) bytes, $(wc -l < VELDRAK.EIN) lines"
cat VELDRAK.EIN > /dev/null  # into the page cache

names=(floor veldrak)
commands=("cat VELDRAK.EIN > /dev/null && cat VELDRAK.EIN > floor.out" "exec $veldrak Name > /dev/null")
if [ -n "$baseline" ]; then
  names+=(baseline)
  commands+=("exec $baseline Name > /dev/null")
fi
if [ -n "$oneThread" ]; then
  names+=(one-thread)
  commands+=("exec $oneThread Name > /dev/null")
fi
names+=(cut)
commands+=("cut -d';' --complement -f2 VELDRAK.EIN > cut.out")

pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")
if [ "$busy" = 1 ]; then startBusyLoops; fi

# Runs a command line under sh and prints its wall, user and system seconds.
timer='
import os, sys, time
start = time.perf_counter()
pid = os.spawnvp(os.P_NOWAIT, "sh", ["sh", "-c", sys.argv[1]])
_, status, usage = os.wait4(pid, 0)
wall = time.perf_counter() - start
if status != 0:
    sys.exit("failed: " + sys.argv[1])
print(f"{wall:.6f} {usage.ru_utime:.6f} {usage.ru_stime:.6f}")
'
: > times.txt
# Each round starts one further down the list, so that no command always
# runs right after the same one: the one after the floor, which writes and
# removes a whole copy of the table, ran up to 1.5 times as long.
count=${#names[@]}
for round in $(seq 0 "$rounds"); do  # round 0 warms up and is not counted
  for k in $(seq 0 $((count - 1))); do
    i=$(((k + round) % count))
    [ "$overwrite" = 1 ] || rm -f VELDRAK.OUT VELDRAK.LOG VELDRAK.TIT ./*.out
    [ "$sync" = 1 ] && sync
    measured=$("${pin[@]}" python3 -c "$timer" "${commands[$i]}")
    [ "$round" = 0 ] || echo "$round ${names[$i]} $measured" >> times.txt
  done
done
stopBusyLoops

python3 - "${names[@]}" <<'EOF'
import statistics, sys
names = sys.argv[1:]
rows = [line.split() for line in open("times.txt")]
wall, cpu = {}, {}
for r, name, e, u, s in rows:
    wall.setdefault(name, {})[r] = float(e)
    cpu.setdefault(name, {})[r] = float(u) + float(s)
def ratio(a, b):
    return statistics.median(wall[a][r] / wall[b][r] for r in wall[a] if wall[b][r] > 0)
print(f"{'tool':<11} {'median s':>9} {'min s':>8} {'max s':>8} {'cpu s':>8} {'/ floor':>8} {'/ cut':>8}")
for n in names:
    w = list(wall[n].values())
    print(f"{n:<11} {statistics.median(w):9.4f} {min(w):8.4f} {max(w):8.4f} "
          f"{statistics.median(cpu[n].values()):8.4f} {ratio(n, 'floor'):8.2f} {ratio(n, 'cut'):8.2f}")
v = wall["veldrak"]
print("veldrak / floor, round by round: " + " ".join(f"{v[r] / wall['floor'][r]:.2f}" for r in v))
for other in ("baseline", "one-thread"):
    if other in wall:
        print(f"veldrak / {other}: {ratio('veldrak', other):.2f} (median of the rounds), slower in "
              f"{sum(v[r] > wall[other][r] for r in v)} of {len(v)} rounds")
print(f"processor time against the floor's: veldrak "
      f"{statistics.median(cpu['veldrak'].values()) / statistics.median(cpu['floor'].values()):.2f}"
      + "".join(f", {o} {statistics.median(cpu[o].values()) / statistics.median(cpu['floor'].values()):.2f}"
                for o in ("baseline", "one-thread") if o in cpu))
print(f"processor time against cut's: veldrak "
      f"{statistics.median(cpu['veldrak'].values()) / statistics.median(cpu['cut'].values()):.2f}"
      + "".join(f", {o} {statistics.median(cpu[o].values()) / statistics.median(cpu['cut'].values()):.2f}"
                for o in ("baseline", "one-thread") if o in cpu))
EOF
