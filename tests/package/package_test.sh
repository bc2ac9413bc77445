#!/usr/bin/env bash
# Installs the built tree with cmake --install, builds the Debian package
# with cpack, unpacks it into a scratch root with dpkg -x and runs the
# tool from there on the example table. Runs lintian on the package when
# it is installed. Exits 77 (skipped) without dpkg-deb, dpkg-shlibdeps or file
# (cpack takes the package's dependencies from the binary with them).
# Usage: package_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
expected=$source/tests/package/expected
fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in dpkg-deb dpkg-shlibdeps file cpack; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# cmake --install: the tool, its capital-letter link and the manual page.
cmake --install "$build" --prefix "$scratch/inst" >/dev/null
[ -x "$scratch/inst/bin/veldrak" ] || fail "install: no bin/veldrak"
[ "$(readlink "$scratch/inst/bin/VELDRAK")" = veldrak ] || fail "install: bin/VELDRAK is no link to veldrak"
cmp -s "$scratch/inst/share/man/man1/veldrak.1" "$source/man/veldrak.1" ||
  fail "install: share/man/man1/veldrak.1 differs from man/veldrak.1"
[ -x "$scratch/inst/bin/veldrak-run" ] || fail "install: no bin/veldrak-run"
cmp -s "$scratch/inst/share/man/man1/veldrak-run.1" "$source/man/veldrak-run.1" ||
  fail "install: share/man/man1/veldrak-run.1 differs from man/veldrak-run.1"

# cpack: the package's name, control fields and contents.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$scratch/cpack.log")"
deb=$scratch/pkg/veldrak_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$scratch/pkg")"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = veldrak ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
grep -q 'libc6 (>=' <<<"$(field Depends)" || fail "Depends not taken from the binary: $(field Depends)"
[ "$(field Description | wc -l)" -gt 2 ] || fail "no extended description"
if dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -qv '^\./$'; then
  fail "package holds files outside /usr"
fi
if dpkg-deb -c "$deb" | awk '{print $2}' | grep -vqx root/root; then
  fail "package holds files not owned by root"
fi

root=$scratch/root
dpkg -x "$deb" "$root"
[ "$(readlink "$root/usr/bin/VELDRAK")" = veldrak ] || fail "deb: usr/bin/VELDRAK is no link to veldrak"
gzip -dc "$root/usr/share/man/man1/veldrak.1.gz" | cmp -s - "$source/man/veldrak.1" ||
  fail "deb: veldrak.1.gz is not the manual page"
[ "$(readlink "$root/usr/share/man/man1/VELDRAK.1.gz")" = veldrak.1.gz ] || fail "deb: no VELDRAK.1.gz link"
gzip -dc "$root/usr/share/man/man1/veldrak-run.1.gz" | cmp -s - "$source/man/veldrak-run.1" ||
  fail "deb: veldrak-run.1.gz is not its manual page"
cmp -s "$root/usr/share/doc/veldrak/copyright" "$source/packaging/debian/copyright" || fail "deb: no copyright file"
gzip -dc "$root/usr/share/doc/veldrak/changelog.gz" | head -1 | grep -q "^veldrak ($version) " ||
  fail "deb: changelog.gz does not open with version $version"

# The unpacked tool, called by its capital-letter name, on the example table.
# setsid: away from any controlling terminal the tool fits its lines to 80
# columns, whatever the width of the terminal that runs the tests.
run=$scratch/run
mkdir "$run"
cp "$source/examples/VELDRAK.EIN" "$run/"
(cd "$run" && setsid -w "$root/usr/bin/VELDRAK" Price >console.txt 2>stderr.txt </dev/null) ||
  fail "the tool exited with $?"
sed "s/@VERSION@/$version/" "$expected/console.txt" | cmp - "$run/console.txt" ||
  fail "console output differs: $(cat -A "$run/console.txt")"
[ ! -s "$run/stderr.txt" ] || fail "the tool wrote to standard error: $(cat "$run/stderr.txt")"
cmp "$expected/VELDRAK.OUT" "$run/VELDRAK.OUT" || fail "VELDRAK.OUT differs: $(cat -A "$run/VELDRAK.OUT")"
cmp "$expected/VELDRAK.TIT" "$run/VELDRAK.TIT" || fail "VELDRAK.TIT differs"
cmp "$source/examples/VELDRAK.EIN" "$run/VELDRAK.EIN" || fail "VELDRAK.EIN was changed"
log=$(cat -A "$run/VELDRAK.LOG")
[ "$(sed -n 1p <<<"$log")" = 'Searching for column "price".^M$' ] &&
  [ "$(sed -n 2p <<<"$log")" = '^M$' ] && [ "$(sed -n 3p <<<"$log")" = '^M$' ] &&
  sed -n 4p <<<"$log" | grep -Eqx '[01][0-9]-[0-3][0-9]-[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\^M\$' &&
  [ "$(wc -l <<<"$log")" = 4 ] || fail "VELDRAK.LOG: $log"

# The unpacked veldrak-run finds the unpacked tool beside it, not one on the PATH.
(cd "$run" && PATH=/nonexistent "$root/usr/bin/veldrak-run" Price -i VELDRAK.EIN -o run.out </dev/null) ||
  fail "veldrak-run exited with $?"
cmp "$expected/VELDRAK.OUT" "$run/run.out" || fail "veldrak-run's output differs: $(cat -A "$run/run.out")"

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || fail "lintian: $(cat "$scratch/lintian.log")"
else
  echo "lintian is not installed: the package was not linted"
fi
echo "install, package and the unpacked tool are as expected"
