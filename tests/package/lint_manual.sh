#!/usr/bin/env bash
# Lints the manual page with mandoc and with groff (through man -l, as a
# reader sees it), whichever is installed; exits 77 (skipped) when neither is.
# Also checks that the page names the project's version.
# Usage: lint_manual.sh PAGE VERSION
set -euo pipefail
page=$1 version=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

grep -q "^\.TH VELDRAK 1 .* \"veldrak $version\"" "$page" ||
  fail ".TH does not name veldrak $version"
if grep -o 'version [0-9][0-9.]*' "$page" | grep -vqx "version $version"; then
  fail "the page shows a version other than $version"
fi

linted=0
if command -v mandoc >/dev/null; then
  out=$(mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc: $out"
  [ -z "$out" ] || fail "mandoc: $out"
  linted=1
fi
if command -v groff >/dev/null; then
  # -k: the page is UTF-8 and goes through preconv, as man does it.
  out=$(groff -k -wall -man -z "$page" 2>&1) || fail "groff: $out"
  [ -z "$out" ] || fail "groff: $out"
  if command -v man >/dev/null; then
    err=$(mktemp)
    trap 'rm -f "$err"' EXIT
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$err") ||
      fail "man -l: $(cat "$err")"
    [ ! -s "$err" ] || fail "man -l: $(cat "$err")"
    # The German texts must come through as UTF-8, not as mangled bytes.
    grep -q 'Überlauf' <<<"$text" || fail "man -l lost the UTF-8 text 'Überlauf'"
    grep -q 'Datei bereits geöffnet' <<<"$text" || fail "man -l lost 'Datei bereits geöffnet'"
  fi
  linted=1
fi
if [ "$linted" = 0 ]; then
  echo "SKIP: neither mandoc nor groff is installed"
  exit 77
fi
echo "manual page lints cleanly"
