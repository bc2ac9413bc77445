# Busy loops for a run on a busy machine, sourced by tools/busy.sh and the
# bench scripts: as many loops as there are processors and a third more
# (rounded up), a batch server's load. Each loop ends by itself once the
# script that started it is gone (killed with no chance to stop them).
#
#   startBusyLoops   starts them; busyLoopCount says how many
#   stopBusyLoops    ends them and waits for them; safe to call again

busyLoops=()
busyLoopCount=0

startBusyLoops() {
  local cpus i self=$$
  cpus=$(nproc 2>/dev/null || echo 2)
  busyLoopCount=$(((cpus * 4 + 2) / 3))
  for ((i = 0; i < busyLoopCount; i++)); do
    (while kill -0 "$self" 2>/dev/null; do :; done) &
    busyLoops+=($!)
  done
}

stopBusyLoops() {
  [ ${#busyLoops[@]} -gt 0 ] || return 0
  kill "${busyLoops[@]}" 2>/dev/null || true
  wait "${busyLoops[@]}" 2>/dev/null || true
  busyLoops=()
}
