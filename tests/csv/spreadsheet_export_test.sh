#!/usr/bin/env bash
# A table as a spreadsheet exports it: spreadsheet.fods (cells holding ';',
# a line break, quotes, blanks and UTF-8 text) is exported by LibreOffice
# headless as a ';' CSV file, and veldrak-run --csv drops a column whose
# name holds a ';'. Skipped (77) where LibreOffice (soffice) is missing.
# Usage: spreadsheet_export_test.sh VELDRAK_RUN [RUNNER]
set -euo pipefail
run=$(realpath "$1")
runner=${2:-}
command -v soffice >/dev/null || { echo "soffice not installed: skipped"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# A profile of its own: LibreOffice writes one into HOME on its first start.
# The filter's options: ';' (59) between fields, '"' (34) around them, UTF-8 (76).
HOME=$work timeout 300 soffice --headless --convert-to 'csv:Text - txt - csv (StarCalc):59,34,76,1' \
  --outdir "$work" "$here/spreadsheet.fods" >/dev/null 2>&1
[ -s spreadsheet.csv ] || { echo "LibreOffice made no export" >&2; exit 1; }
# The export must hold what makes it a spreadsheet's: a quoted ';', a quoted
# line break and a doubled quote.
grep -q '"Preis; netto"' spreadsheet.csv && grep -q '^zweite Zeile"' spreadsheet.csv &&
  grep -q '"""Boskoop"" rot"' spreadsheet.csv || { echo "the export is not as expected:" >&2; cat -A spreadsheet.csv >&2; exit 1; }
# A runner (wine) starts it through once_more.sh, which starts it again where
# the runner itself failed to start.
if [ -n "$runner" ]; then
  sh "$here/../support/once_more.sh" "$runner" "$run" --csv 'preis; NETTO' -i spreadsheet.csv -o out.csv
else
  "$run" --csv 'preis; NETTO' -i spreadsheet.csv -o out.csv
fi
printf '%s\n' '"Sorte";"Bemerkung";"Menge"' '"Größe; 2. Wahl";"erste Zeile' 'zweite Zeile";"3"' \
  '"""Boskoop"" rot";"";"12"' '"Birne";"sagt ""ja""; € 5";"7"' > expected.csv
if ! cmp -s expected.csv out.csv; then
  echo "veldrak-run --csv on the export gave:" >&2
  cat -A out.csv >&2
  exit 1
fi
echo "the spreadsheet's export went through veldrak-run --csv as expected"
