#!/usr/bin/env bash
# Runs veldrak and the tools a user would pick instead side by side on the
# same generated table, page cache warm, output to a file, dropping the
# second column ("Name"), and prints the times, the ratios and peak memory.
#
#   bench/compare.sh [--size BYTES] [--columns N] [--line-length BYTES]
#                    [--runs N] [--no-peers] [--overwrite] [--no-sync]
#                    [--cpus LIST] [--build DIR] [--baseline BINARY]
#                    [--busy] [--dir DIR]
#
# Before every run the outputs of the one before are removed and the page
# cache is written back (sync), so each tool writes fresh files and no run
# pays for another's writeback. --overwrite leaves them in place instead, as
# a batch job that runs again finds them: every tool then also pays for the
# file system cutting the old file (on ext4 mounted with discard, about
# 0.45 s a GiB, the same for all).
# --no-sync leaves out the sync before every run: runs back to back, the
# writeback of one still going on in the next, as a job that runs the tool
# again and again finds it.
# --cpus pins every run to the processors LIST names (taskset -c LIST), as
# on a small virtual machine: --cpus 0,1 for two processors.
# The medians stand beside the means: on a virtual machine that hands its
# free memory back to the host, a run that writes a GiB now and then takes
# seconds longer, whichever tool it is, and one such run moves a mean.
# --busy runs everything beside busy loops, as many as the processors and a
# third more (a batch server's load), and adds veldrak built to run on its
# own thread alone ("one-thread", -DVELDRAK_ONE_THREAD=ON), the yardstick the
# tool must never be slower than; the loops end with the script.
# --dir makes the table and the outputs in a folder under DIR (another file
# system) instead of under the system's temporary folder.
# Beside the wall times stand the processor times (user + system) of each.
# --no-peers runs only veldrak, cut and the floor (for the shape sweeps).
# --baseline adds another veldrak binary (say, one built from an older
# commit) to the same run, under the name "baseline".
# Needs hyperfine, GNU time, mawk and Miller (Debian: hyperfine time mawk
# miller); installs them with apt-get when missing and allowed to.
set -euo pipefail
cd "$(dirname "$0")/.."

size=$((1 << 30))
columns=12
lineLength=0
runs=5
peers=1
build=build/release
baseline=
overwrite=0
sync=1
cpus=
busy=0
dir=
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --columns) columns=$2; shift 2 ;;
    --line-length) lineLength=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --no-peers) peers=0; shift ;;
    --overwrite) overwrite=1; shift ;;
    --no-sync) sync=0; shift ;;
    --cpus) cpus=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --baseline) baseline=$(realpath "$2"); shift 2 ;;
    --busy) busy=1; shift ;;
    --dir) dir=$(realpath "$2"); shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
[ -x /usr/bin/time ] || need+=(time)
if [ "$peers" = 1 ]; then
  command -v mawk >/dev/null || need+=(mawk)
  command -v mlr >/dev/null || need+=(miller)
fi
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get update >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
  else
    echo "please install: ${need[*]}" >&2
    exit 1
  fi
fi

# shellcheck source=bench/bench_builds.sh
source bench/bench_builds.sh
benchBuild "$build" "$busy"

work=$(mktemp -d ${dir:+-p "$dir"})
trap 'stopBusyLoops; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
cd "$work"
lengthArgs=()
[ "$lineLength" -gt 0 ] && lengthArgs=(--line-length "$lineLength")
"$maketable" --size "$size" --columns "$columns" "${lengthArgs[@]}" > VELDRAK.EIN
bytes=$(stat -c %s VELDRAK.EIN)
lines=$(wc -l < VELDRAK.EIN)
echo "table: $bytes bytes, $lines lines, $columns columns, $((bytes / lines)) bytes a line"
cat VELDRAK.EIN > /dev/null  # into the page cache

# name, command line; each writes its result to a file of its own.
names=(floor veldrak cut)
commands=(
  "cat VELDRAK.EIN > /dev/null && cat VELDRAK.EIN > floor.out"
  "$veldrak Name > /dev/null"
  "cut -d';' --complement -f2 VELDRAK.EIN > cut.out"
)
if [ -n "$baseline" ]; then
  names+=(baseline)
  commands+=("$baseline Name > /dev/null")
fi
if [ "$busy" = 1 ]; then
  names+=(one-thread)
  commands+=("$oneThread Name > /dev/null")
fi
if [ "$peers" = 1 ]; then
  names+=(mawk mlr)
  commands+=(
    "mawk '{ sub(/;[^;]*/, \"\"); print }' VELDRAK.EIN > mawk.out"
    "mlr --csv --ifs ';' --ofs ';' cut -x -f Name VELDRAK.EIN > mlr.out"
  )
fi

# Everything but Miller in one hyperfine run, side by side, so that a change
# in the machine's load falls on all of them alike; Miller, an order of
# magnitude slower, runs once on its own.
fast=()
for i in "${!names[@]}"; do
  [ "${names[$i]}" = mlr ] || fast+=(--command-name "${names[$i]}" "${commands[$i]}")
done
prepare='rm -f VELDRAK.OUT VELDRAK.LOG VELDRAK.TIT ./*.out'
[ "$overwrite" = 1 ] && prepare='true'
[ "$sync" = 1 ] && prepare="$prepare; sync"
# Pinned, hyperfine's children inherit its processors.
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")
if [ "$busy" = 1 ]; then startBusyLoops; fi
"${pin[@]}" hyperfine --style basic --warmup 1 --runs "$runs" --prepare "$prepare" --export-json all.json "${fast[@]}" >/dev/null 2>&1 ||
  { echo "a command failed" >&2; exit 1; }
if [ "$peers" = 1 ]; then
  "${pin[@]}" hyperfine --style basic --runs 1 --prepare "$prepare" --export-json mlr.json --command-name mlr \
    "${commands[${#commands[@]}-1]}" >/dev/null 2>&1 || { echo "mlr failed" >&2; exit 1; }
fi
means=()
for i in "${!names[@]}"; do
  file=all.json
  [ "${names[$i]}" = mlr ] && file=mlr.json
  means+=("$(python3 -c 'import json,sys; rs=json.load(open(sys.argv[1]))["results"]; r=[r for r in rs if r["command"]==sys.argv[2]][0]; print(r["mean"], r["stddev"] or 0, r["median"], r["user"] + r["system"], min(r["times"]), max(r["times"]))' "$file" "${names[$i]}")")
done
stopBusyLoops
rm -f ./*.out

peak() {
  /usr/bin/time -v sh -c "$1" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }'
}

read -r floor _ floorMedian floorCpu floorMin floorMax <<< "${means[0]}"
read -r veld _ veldMedian veldCpu veldMin veldMax <<< "${means[1]}"
read -r cut _ cutMedian cutCpu _ _ <<< "${means[2]}"
printf '%-10s %10s %10s %10s %10s %10s %12s %12s %12s\n' tool "mean s" "stddev s" "median s" "min s" "max s" \
  "cpu s" "vs veldrak" "peak RSS KB"
for i in "${!names[@]}"; do
  read -r mean sd median cpu least most <<< "${means[$i]}"
  rss=$(peak "${commands[$i]}")
  rm -f ./*.out
  printf '%-10s %10.4f %10.4f %10.4f %10.4f %10.4f %10.4f %11.2fx %12s\n' "${names[$i]}" "$mean" "$sd" "$median" \
    "$least" "$most" "$cpu" "$(python3 -c "print($mean / $veld)")" "$rss"
done
ratio() { python3 -c "print(round($1 / $2, 2))"; }
echo "veldrak / floor: $(ratio "$veld" "$floor")x (means), $(ratio "$veldMedian" "$floorMedian")x (medians)," \
  "$(ratio "$veldMin" "$floorMin")x to $(ratio "$veldMax" "$floorMax")x (fastest, slowest)"
echo "cut / veldrak: $(ratio "$cut" "$veld")x (means), $(ratio "$cutMedian" "$veldMedian")x (medians)"
echo "processor time (user + system, means): veldrak / floor $(ratio "$veldCpu" "$floorCpu")x," \
  "veldrak / cut $(ratio "$veldCpu" "$cutCpu")x"
if [ "$busy" = 1 ]; then
  read -r _ _ oneMedian _ _ _ <<< "${means[${#names[@]} - 1]}"
  [ "$peers" = 1 ] && read -r _ _ oneMedian _ _ _ <<< "${means[${#names[@]} - 3]}"
  echo "veldrak / one-thread: $(ratio "$veldMedian" "$oneMedian")x (medians)"
fi
