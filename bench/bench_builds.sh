# The builds the bench scripts time, and the busy loops they run beside;
# sourced from the repository's top by bench/compare.sh and bench/rounds.sh.
#
#   benchBuild BUILD ONE_THREAD
#     builds veldrak and the table maker in BUILD (Release) and, where
#     ONE_THREAD is 1, veldrak built to run on its own thread alone
#     (-DVELDRAK_ONE_THREAD=ON) in BUILD-one-thread; sets `veldrak`,
#     `maketable` and `oneThread` (empty without it) to their paths.
#   startBusyLoops, stopBusyLoops: tools/busy_loops.sh.

# shellcheck source=tools/busy_loops.sh
source tools/busy_loops.sh

# At most 8 jobs: the machine is shared.
benchJobs=$(($(nproc) < 8 ? $(nproc) : 8))

benchBuild() {
  local build=$1 single=$2
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$benchJobs" --target veldrak veldrak_make_table >/dev/null
  veldrak=$(realpath "$build/veldrak")
  maketable=$(realpath "$build/bench/veldrak_make_table")
  oneThread=
  if [ "$single" = 1 ]; then
    cmake -S . -B "$build-one-thread" -DCMAKE_BUILD_TYPE=Release -DVELDRAK_BENCH=OFF -DVELDRAK_ONE_THREAD=ON >/dev/null
    cmake --build "$build-one-thread" -j "$benchJobs" --target veldrak >/dev/null
    oneThread=$(realpath "$build-one-thread/veldrak")
  fi
}
