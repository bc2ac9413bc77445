#!/usr/bin/env bash
# Checks the manual page with one formatter, as a reader sees it: mandoc
# (its lint, and the page rendered by it), or man (groff's warnings, and the
# page as `man -l` renders it). Exits 77 (skipped) when that formatter is
# not installed. Both check that the page names the project's version, and
# that at 80 columns no word is broken at a line's end and the texts a user
# searches for stand whole on one line: those of veldrak.1, or those listed
# one a line in PHRASES.
# Usage: lint_manual.sh PAGE VERSION mandoc|man [PHRASES]
set -euo pipefail
page=$1 version=$2 formatter=$3 phrases=${4:-}
fail() { echo "FAIL: $*" >&2; exit 1; }
export LC_ALL=C.UTF-8

title=$(basename "$page" .1 | tr a-z A-Z)
grep -q "^\.TH $title 1 .* \"veldrak $version\"" "$page" ||
  fail ".TH does not name $title and veldrak $version"
if grep -o 'version [0-9][0-9.]*' "$page" | grep -vqx "version $version"; then
  fail "the page shows a version other than $version"
fi

case "$formatter" in
  mandoc)
    command -v mandoc >/dev/null || { echo "SKIP: mandoc is not installed"; exit 77; }
    out=$(mandoc -T lint -W warning "$page" 2>&1) || fail "mandoc: $out"
    [ -z "$out" ] || fail "mandoc: $out"
    # Bold and underline come as overstrikes; the plain text is wanted.
    text=$(mandoc -T utf8 -O width=80 "$page" | sed 's/.\x08//g')
    ;;
  man)
    for tool in man groff; do
      command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    # -k: the page is UTF-8 and goes through preconv; -Tutf8: for a terminal,
    # as man renders it.
    out=$(groff -k -wall -man -Tutf8 -z "$page" 2>&1) || fail "groff: $out"
    [ -z "$out" ] || fail "groff: $out"
    err=$(mktemp)
    trap 'rm -f "$err"' EXIT
    text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$err") || fail "man -l: $(cat "$err")"
    [ ! -s "$err" ] || fail "man -l: $(cat "$err")"
    ;;
  *) fail "unknown formatter $formatter" ;;
esac

# The German texts must come through as UTF-8, not as mangled bytes.
if [ -z "$phrases" ]; then
  for word in 'Überlauf' 'Datei bereits geöffnet'; do
    grep -qF "$word" <<<"$text" || fail "$formatter lost the UTF-8 text '$word'"
  done
fi
# A line that ends in a hyphen after a letter (typed, or one the formatter put
# in) before a line that goes on with a letter has a word broken across it.
broken=$(awk '{ sub(/^ +/, "") }
  prev ~ /[^[:space:]](-|‐)$/ && /^[^[:space:][:punct:][:digit:]]/ { print prev " / " $0 }
  { prev = $0 }' <<<"$text")
[ -z "$broken" ] || fail "$formatter breaks words at the lines' ends: $broken"
# What a user may search for: each stands whole on one rendered line.
if [ -n "$phrases" ]; then
  mapfile -t wanted <"$phrases"
else
  wanted=('Beliebige Taste zum Fortsetzen drücken' 'in Zeile Keine Zeilennummer in Modul VELDRAK'
    'Syntax: VELDRAK column' 'column is the column name.' 'Read and killed:' '(last found string)'
    'removes one named column from a semicolon-separated table')
fi
for phrase in "${wanted[@]}"; do
  grep -qF -- "$phrase" <<<"$text" || fail "$formatter does not show '$phrase' whole on one line"
done
echo "the manual page is clean as $formatter renders it"
