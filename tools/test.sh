#!/usr/bin/env bash
# Builds and tests VELDRAK three times, each build in its own directory under
# build/: a release build; one with AddressSanitizer and
# UndefinedBehaviorSanitizer; one with ThreadSanitizer (the file service moves
# blocks on threads of its own). Installs what the tests need first
# (tools/install-deps.sh). Extra arguments go to ctest. With --busy first,
# everything runs beside busy loops, one for each processor and a third more
# (tools/busy.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --busy ]; then
  shift
  exec tools/busy.sh tools/test.sh "$@"
fi
notes=$(tools/install-deps.sh)
[ -z "$notes" ] || echo "$notes"
jobs=$(nproc 2>/dev/null || echo 2)
for variant in release sanitize tsan; do
  dir=build/$variant
  # The benchmarks are built once, in the release build; they are not run.
  case "$variant" in
    release) flags=(-DCMAKE_BUILD_TYPE=Release) ;;
    sanitize) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRAK_SANITIZE=ON -DVELDRAK_BENCH=OFF) ;;
    tsan) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRAK_TSAN=ON -DVELDRAK_BENCH=OFF) ;;
  esac
  echo "== $variant build"
  cmake -S . -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $variant tests"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
done
if grep -q '^not installed' <<<"$notes"; then
  echo "== left out where a tool is missing"
  grep '^not installed' <<<"$notes"
fi
