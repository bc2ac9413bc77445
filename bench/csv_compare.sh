#!/usr/bin/env bash
# Measures what veldrak-run's conversions cost: the tool run directly on a
# generated table with CR LF lines, against veldrak-run on the same table
# with LF lines (converted in and out), with --csv on it, and its peers
# Miller (`mlr --csv --fs ';' cut -x -f`) and csvkit (`csvcut -d ';' -C`) on
# the LF table, all dropping the column "Name", page cache warm, output to
# a file on the same disk, side by side.
#
#   bench/csv_compare.sh [--size BYTES] [--runs N] [--peer-runs N] [--build DIR] [--no-peers]
#
# Needs hyperfine; the peers need Debian's miller and python3-csvkit (not
# dependencies of the programs). Before every run the outputs are removed
# and the page cache is written back (sync).
set -euo pipefail
cd "$(dirname "$0")/.."

size=$((256 << 20))
runs=10
peer_runs=1
build=build/release
peers=1
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --peer-runs) peer_runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --no-peers) peers=0; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
command -v hyperfine >/dev/null || { echo "please install hyperfine" >&2; exit 1; }
mlr=$(command -v mlr || true)
csvcut=$(command -v csvcut || true)
# Debian's python3-csvkit has the module but no command.
if [ -z "$csvcut" ] && /usr/bin/python3 -c 'import csvkit' 2>/dev/null; then
  csvcut="/usr/bin/python3 -m csvkit.utilities.csvcut"
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 8 --target veldrak veldrak-run veldrak_make_table >/dev/null
veldrak=$(realpath "$build/veldrak")
run=$(realpath "$build/veldrak-run")
maketable=$(realpath "$build/bench/veldrak_make_table")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir direct
"$maketable" --size "$size" > direct/VELDRAK.EIN
tr -d '\r' < direct/VELDRAK.EIN > lf.csv
echo "table: $(stat -c %s direct/VELDRAK.EIN) bytes with CR LF, $(stat -c %s lf.csv) with LF"
cat direct/VELDRAK.EIN lf.csv > /dev/null  # into the page cache

hyperfine --style basic --warmup 1 --runs "$runs" \
  --prepare 'rm -f direct/VELDRAK.OUT direct/VELDRAK.TIT direct/VELDRAK.LOG out.csv; sync' \
  --export-json ours.json \
  --command-name veldrak "cd direct && $veldrak Name > /dev/null" \
  --command-name "veldrak-run LF" "$run -q Name -i lf.csv -o out.csv" \
  --command-name "veldrak-run --csv LF" "$run --csv -q Name -i lf.csv -o out.csv" >/dev/null 2>&1 ||
  { echo "a command failed" >&2; exit 1; }
jsons=(ours.json)
if [ "$peers" = 1 ]; then
  peerCommands=()
  [ -n "$mlr" ] && peerCommands+=(--command-name miller "$mlr --csv --fs ';' cut -x -f Name lf.csv > peer.csv")
  [ -n "$csvcut" ] && peerCommands+=(--command-name csvkit "$csvcut -d ';' -C Name lf.csv > peer.csv")
  if [ ${#peerCommands[@]} -gt 0 ]; then
    hyperfine --style basic --runs "$peer_runs" --prepare 'rm -f peer.csv; sync' \
      --export-json peers.json "${peerCommands[@]}" >/dev/null 2>&1 || { echo "a peer failed" >&2; exit 1; }
    jsons+=(peers.json)
  fi
fi
# Once more: the plain run gives the tool's bytes with LF lines.
(cd direct && "$veldrak" Name > /dev/null)
"$run" -q Name -i lf.csv -o out.csv
tr -d '\r' < direct/VELDRAK.OUT | cmp - out.csv || { echo "the plain run's output differs" >&2; exit 1; }
python3 - "${jsons[@]}" <<'PY'
import json, sys
rs = {}
for name in sys.argv[1:]:
    rs.update({r["command"]: r for r in json.load(open(name))["results"]})
print(f'{"program":<22} {"mean s":>8} {"median s":>9} {"/ veldrak":>10}')
base = rs["veldrak"]["median"]
for name, r in rs.items():
    print(f'{name:<22} {r["mean"]:8.3f} {r["median"]:9.3f} {r["median"] / base:10.2f}')
for ours in ("veldrak-run LF", "veldrak-run --csv LF"):
    for peer in ("miller", "csvkit"):
        if peer in rs:
            print(f'{peer} / {ours}: {rs[peer]["median"] / rs[ours]["median"]:.1f} (medians)')
PY
