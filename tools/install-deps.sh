#!/usr/bin/env bash
# Installs what VELDRAK needs where it is missing, as Debian packages through
# apt-get when run as root; run as anyone else it names what is missing.
#
#   tools/install-deps.sh tool   what building the tool needs: cmake, g++, make
#   tools/install-deps.sh        that, and what the tests need (tools/test.sh)
#   tools/install-deps.sh ci     that, clang with libFuzzer, and clang-format
#                                and clang-tidy for tools/lint.sh (.ci/run)
#   tools/install-deps.sh windows  what building the tool needs, and what
#                                tools/build-windows.sh needs: mingw-w64,
#                                wine, ninja, GoogleTest's sources and
#                                headers, man
#
# A missing optional package never stops it, nor one that apt-get cannot
# install: it says which tests skip without it. A missing required one stops
# it unless root can install it. While another process holds the package
# manager's locks, it waits for them, ten minutes at most.
set -euo pipefail
set=${1:-tests}
case "$set" in tool|tests|ci|windows) ;; *) echo "usage: tools/install-deps.sh [tool|tests|ci|windows]" >&2; exit 2 ;; esac

need=()       # required: package names
optional=()   # optional: package names
skips=()      # what each missing optional package leaves out, in the same order
have() { command -v "$1" >/dev/null; }
want() { need+=("$1"); }
wish() { optional+=("$1"); skips+=("$2"); }

have cmake || want cmake
have g++ || want g++
have make || want make
if [ "$set" = windows ]; then
  have x86_64-w64-mingw32-g++-posix || want g++-mingw-w64-x86-64-posix
  have wine || want wine
  [ -x /usr/lib/wine/wine64 ] || want wine64
  have ninja || want ninja-build
  [ -f /usr/src/googletest/CMakeLists.txt ] || want googletest  # built for Windows from its sources
  [ -f /usr/include/gtest/gtest.h ] || want libgtest-dev        # the tests built for this machine
  have man || want man-db                                       # the manual as text in the zip
elif [ "$set" != tool ]; then
  [ -f /usr/include/gtest/gtest.h ] || want libgtest-dev
  have tmux || want tmux                            # the terminal tests
  have luit || wish x11-utils "terminal.latin1 (luit: a Latin-1 terminal)"
  [ -f /usr/share/i18n/locales/de_DE ] || wish locales "terminal.latin1 (the sources of its Latin-1 locale)"
  have mandoc || wish mandoc "manual.mandoc (the manual as mandoc renders it)"
  have man || wish man-db "manual.man (the manual as man renders it)"
  have dpkg-shlibdeps || wish dpkg-dev "package_install_run (the Debian package)"
  have file || wish file "package_install_run (cpack needs it for the package's dependencies)"
  [ -f /usr/include/benchmark/benchmark.h ] || wish libbenchmark-dev "the unit benchmarks (not built)"
  have mlr || wish miller "RunCsv.differential's reading back by Miller"
  have soffice || wish libreoffice-calc-nogui "RunCsv.spreadsheet (a table exported by a spreadsheet)"
fi
if [ "$set" = ci ]; then
  have clang++ || want clang
  have clang-format || want clang-format            # tools/lint.sh: the format check
  have clang-tidy || want clang-tidy                # tools/lint.sh: the lint
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    want libclang-rt-14-dev                         # libFuzzer for the fuzz targets
fi

asRoot=no
[ "$(id -u)" -eq 0 ] && have apt-get && asRoot=yes
if [ ${#need[@]} -gt 0 ] && [ "$asRoot" = no ]; then
  echo "missing packages: ${need[*]} (install them with apt-get as root)" >&2
  exit 1
fi

# apt-get, waiting up to ten minutes while another process holds the package
# manager's locks: dpkg's through apt's own option, the package lists' and
# the download cache's (which apt does not wait for) by starting again once
# the holder has let go. Its output goes to $log.
aptGet() {
  local deadline=$((SECONDS + 600)) out status
  out=$(mktemp)
  for (( ; ; )); do
    status=0
    apt-get -o DPkg::Lock::Timeout=600 "$@" >"$out" 2>&1 || status=$?
    cat "$out" >>"$log"
    [ "$status" -ne 0 ] && grep -q 'Could not get lock' "$out" && [ "$SECONDS" -lt "$deadline" ] || break
    sleep 2
  done
  rm -f "$out"
  return "$status"
}

if [ "$asRoot" = yes ] && [ $((${#need[@]} + ${#optional[@]})) -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  log=$(mktemp)
  echo "installing:" "${need[@]}" "${optional[@]}"
  # The lists as they are serve when they cannot be brought up to date.
  aptGet update -q || true
  if [ ${#need[@]} -gt 0 ] && ! aptGet install -y -q --no-install-recommends "${need[@]}"; then
    tail -n 20 "$log" >&2
    rm -f "$log"
    echo "apt-get could not install: ${need[*]}" >&2
    exit 1
  fi
  # An optional package that cannot be installed only leaves out its tests:
  # all of them at once, else each by itself.
  if [ ${#optional[@]} -gt 0 ] && ! aptGet install -y -q --no-install-recommends "${optional[@]}"; then
    left=() leftSkips=()
    for i in "${!optional[@]}"; do
      if ! aptGet install -y -q --no-install-recommends "${optional[$i]}"; then
        left+=("${optional[$i]}")
        leftSkips+=("${skips[$i]}")
      fi
    done
    optional=("${left[@]}")
    skips=("${leftSkips[@]}")
  else
    optional=()
  fi
  rm -f "$log"
fi
for i in "${!optional[@]}"; do
  echo "not installed: ${optional[$i]}; skipped: ${skips[$i]}"
done
if [ "$set" != tool ] && [ "$set" != windows ] && ! have lintian; then
  echo "not installed: lintian; the package test does not lint the package"
fi
exit 0
