#!/usr/bin/env bash
# Builds and tests VELDRAK twice: a release build, and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
for variant in release sanitize; do
  dir=build/$variant
  if [ "$variant" = sanitize ]; then
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRAK_SANITIZE=ON)
  else
    flags=(-DCMAKE_BUILD_TYPE=Release)
  fi
  echo "== $variant build"
  cmake -S . -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $variant tests"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
done
