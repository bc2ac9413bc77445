#!/usr/bin/env bash
# Runs veldrak and the tools a user would pick instead side by side on the
# same generated table, page cache warm, output to a file, dropping the
# second column ("Name"), and prints the times, the ratios and peak memory.
#
#   bench/compare.sh [--size BYTES] [--columns N] [--line-length BYTES]
#                    [--runs N] [--no-peers] [--build DIR]
#
# --no-peers runs only veldrak, cut and the floor (for the shape sweeps).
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
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --columns) columns=$2; shift 2 ;;
    --line-length) lineLength=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --no-peers) peers=0; shift ;;
    --build) build=$2; shift 2 ;;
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

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target veldrak veldrak_make_table >/dev/null
veldrak=$(realpath "$build/veldrak")
maketable=$(realpath "$build/bench/veldrak_make_table")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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
if [ "$peers" = 1 ]; then
  names+=(mawk mlr)
  commands+=(
    "mawk '{ sub(/;[^;]*/, \"\"); print }' VELDRAK.EIN > mawk.out"
    "mlr --csv --ifs ';' --ofs ';' cut -x -f Name VELDRAK.EIN > mlr.out"
  )
fi

# One hyperfine run per command, so that Miller, an order of magnitude
# slower, can have fewer runs and the whole stays under a few minutes.
means=()
for i in "${!names[@]}"; do
  r=$runs
  [ "${names[$i]}" = mlr ] && r=1
  hyperfine --style basic --warmup 1 --runs "$r" --export-json "${names[$i]}.json" \
    --command-name "${names[$i]}" "${commands[$i]}" >/dev/null 2>&1 ||
    { echo "${names[$i]} failed" >&2; exit 1; }
  means+=("$(python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print(r["mean"], r["stddev"] or 0)' "${names[$i]}.json")")
  rm -f ./*.out
done

peak() {
  /usr/bin/time -v sh -c "$1" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }'
}

floor=${means[0]%% *}
veld=${means[1]%% *}
printf '%-8s %10s %10s %12s %12s\n' tool "mean s" "stddev s" "vs veldrak" "peak RSS KB"
for i in "${!names[@]}"; do
  read -r mean sd <<< "${means[$i]}"
  rss=$(peak "${commands[$i]}")
  rm -f ./*.out
  printf '%-8s %10.3f %10.3f %11.2fx %12s\n' "${names[$i]}" "$mean" "$sd" \
    "$(python3 -c "print($mean / $veld)")" "$rss"
done
cut=${means[2]%% *}
echo "veldrak / floor: $(python3 -c "print(round($veld / $floor, 2))")x; cut / veldrak: $(python3 -c "print(round($cut / $veld, 2))")x"
