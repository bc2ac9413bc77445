#!/usr/bin/env bash
# Installs what building and testing VELDRAK needs, where it is missing:
# Debian packages through apt-get (as root), or a list of what to install.
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v clang++ >/dev/null || need+=(clang)
command -v tmux >/dev/null || need+=(tmux)                  # the terminal tests
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)  # the package test
command -v mandoc >/dev/null || need+=(mandoc)              # the manual page lint
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
  need+=(libclang-rt-14-dev)                                # libFuzzer for the fuzz targets
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${need[@]}"
else
  echo "missing packages: ${need[*]} (install them with apt-get as root)" >&2
  exit 1
fi
