# Sourced from the repository's top by the benchmarks that run veldrak-run
# beside the tool (csv_compare.sh, run_overhead.sh): builds veldrak, the
# table maker (bench/bench_builds.sh) and veldrak-run in the release build
# $build, names them ($veldrak, $maketable, $run) and moves into a fresh
# working directory, removed at the exit, with a folder `direct` for the
# tool's own files.

# shellcheck source=bench/bench_builds.sh
source bench/bench_builds.sh
benchBuild "$build" 0
cmake --build "$build" -j "$benchJobs" --target veldrak-run >/dev/null
run=$(realpath "$build/veldrak-run")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir direct
