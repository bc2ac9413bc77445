#!/usr/bin/env bash
# Builds veldrak.exe and veldrak-run.exe for 64-bit Windows with mingw-w64
# into build-windows/, checks that they need no DLL beyond the system's own,
# packages them as veldrak-VERSION-win64.zip, and runs their tests under wine:
#   - the unit tests built for Windows (build-windows/tests);
#   - the zip's contents as a Windows user reads them
#     (tests/package/windows_zip_test.sh);
#   - the end-to-end, fault and same-bytes tests of a build for this machine
#     (build-windows/host) that start veldrak.exe and veldrak-run.exe
#     through wine.
# What is missing is installed first (tools/install-deps.sh windows: Debian
# packages, as root). Wine runs in a throwaway prefix, its server started
# before anything else, and both are gone at the end.
# Usage: tools/build-windows.sh [-j JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
if [ "${1:-}" = -j ] && [ -n "${2:-}" ]; then jobs=$2; fi
started=$(date +%s)
step() { echo "== $* ($(($(date +%s) - started)) s)"; }

step "packages"
tools/install-deps.sh windows

step "wine prefix"
# The server first, detached from every pipe: wine's services inherit the
# output of the call that starts them, and ctest would wait for them.
WINEPREFIX=$(mktemp -d -t veldrak-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  # The server is told to end, then waited for: a wine process still ending
  # writes into the prefix while it is removed.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX" 2>/dev/null || { sleep 2; rm -rf "$WINEPREFIX" || true; }
}
trap cleanup EXIT
wineserver -p </dev/null >/dev/null 2>&1 || true
# Once more where wine failed to start it (tests/support/once_more.sh).
/bin/sh tests/support/once_more.sh wineboot -i </dev/null >/dev/null 2>&1

step "cross build"
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build build-windows -j "$jobs"

step "imports"
# Only the system's own DLLs: the C++ runtime and the threads are linked in.
for exe in veldrak.exe veldrak-run.exe; do
  imports=$(x86_64-w64-mingw32-objdump -p "build-windows/$exe" | awk '/DLL Name:/ { print $3 }')
  echo "$exe imports:" $imports
  for dll in $imports; do
    case ${dll,,} in
      kernel32.dll | msvcrt.dll | advapi32.dll | user32.dll | winspool.drv) ;;
      *) echo "$exe needs $dll, which is not a system DLL" >&2; exit 1 ;;
    esac
  done
done

step "unit tests under wine"
ctest --test-dir build-windows --output-on-failure -j "$jobs" --timeout 120

step "package"
(cd build-windows && cpack -G ZIP >/dev/null)
version=$(sed -n 's/^project(veldrak VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=build-windows/veldrak-$version-win64.zip
contents=$(cmake -E tar tf "$zip")
for file in veldrak.exe veldrak-run.exe README.txt veldrak.txt veldrak-run.txt LICENSE.txt; do
  grep -q "/$file\$" <<< "$contents" || { echo "$zip lacks $file" >&2; exit 1; }
done
echo "$zip:" $contents
# What a Windows user gets: the texts in CR LF, nothing of POSIX in them.
tests/package/windows_zip_test.sh "$zip"

step "end-to-end tests through wine"
cmake -S . -B build-windows/host -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELDRAK_BENCH=OFF \
  -DVELDRAK_TEST_TOOL="$PWD/build-windows/veldrak.exe" -DVELDRAK_TEST_RUN_TOOL="$PWD/build-windows/veldrak-run.exe" \
  -DVELDRAK_TEST_RUNNER="$(command -v wine)" >/dev/null
cmake --build build-windows/host -j "$jobs" --target veldrak veldrak-run veldrak_e2e_tests veldrak_fault_tests \
  veldrak_run_e2e_tests
ctest --test-dir build-windows/host --output-on-failure -j "$jobs" --timeout 300 \
  -R '^(EndToEndTest|RunEndToEndTest|RunCsv|FaultMatrix|BadInput|windows)\.'

step "done"
