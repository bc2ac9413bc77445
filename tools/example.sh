#!/usr/bin/env bash
# Installs what building the tool needs where it is missing (tools/install-deps.sh
# tool: cmake, g++ and make, through apt-get when run as root on Debian), builds
# veldrak alone in build/, runs it on the example table in a scratch copy
# (build/example) and shows the three files it wrote.
# Usage: tools/example.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh tool
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELDRAK_TESTS=OFF -DVELDRAK_BENCH=OFF >/dev/null
cmake --build build -j >/dev/null
rm -rf build/example
mkdir build/example
cp examples/VELDRAK.EIN build/example/
cd build/example
../veldrak Price
tail -n +1 VELDRAK.OUT VELDRAK.TIT VELDRAK.LOG
