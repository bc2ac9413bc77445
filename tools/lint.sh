#!/usr/bin/env bash
# The house's format and lint checks: every C++ file of the tree formatted as
# .clang-format says, and clang-tidy's checks of .clang-tidy clean over the
# program's sources (the POSIX build's; the Windows files are not in its
# compile commands). Exits non-zero on the first finding. Needs clang-format
# and clang-tidy (Debian's packages of those names).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files '*.cpp' '*.hpp')
echo "== format"
clang-format --dry-run --Werror "${sources[@]}"
echo "== lint"
cmake -S . -B build/lint -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DVELDRAK_TESTS=OFF -DVELDRAK_BENCH=OFF >/dev/null
mapfile -t program < <(git ls-files 'src/*.cpp' | grep -v '_win32\.cpp$')
jobs=$(nproc 2>/dev/null || echo 2)
printf '%s\n' "${program[@]}" | xargs -P "$jobs" -n 4 clang-tidy -p build/lint --quiet 2>/dev/null
echo "format and lint clean"
