#!/usr/bin/env bash
# Unpacks the Windows package and looks at what a Windows user gets: the
# program and its texts in one folder, and every text fit to be read on
# Windows. A text must end every line with CR LF, speak of nothing that
# only POSIX systems have (signals, lp, termios, sed and their kind), point
# to no file the package lacks, and hold no placeholder address. Where wine
# is at hand, the batch file README.txt shows for veldrak-run.exe runs as a
# user would copy it, on a good table and on one the job must refuse.
# Usage: windows_zip_test.sh ZIP
set -euo pipefail
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && cmake -E tar xf "$zip")
folder=$scratch/$(basename "$zip" .zip)
[ -d "$folder" ] || { echo "FAIL: no folder $(basename "$folder") in the zip" >&2; exit 1; }
[ "$(find "$scratch" -mindepth 1 -maxdepth 1 | wc -l)" -eq 1 ] || fail "more than the one folder at the top"

for file in veldrak.exe veldrak-run.exe README.txt veldrak.txt veldrak-run.txt LICENSE.txt; do
  [ -f "$folder/$file" ] || fail "no $file"
done

posix='\bsignals?\b|\bSIG[A-Z]{2,}\b|\blp\b|termios|\bsed\b|\bgrep\b|unix2dos|dos2unix|iconv|\bstty\b|ulimit|/dev/|apt-get|LC_ALL|\bwine\b'
while IFS= read -r -d '' path; do
  name=${path#"$folder"/}
  case $name in
    *.exe) continue ;;
    *.txt | *.cmd | *.ps1) ;;
    *) fail "$name: neither a program nor a text a Windows user opens"; continue ;;
  esac
  # Every LF after a CR, and the last line ended.
  [ "$(tr -cd '\n' <"$path" | wc -c)" -eq "$(grep -c $'\r$' "$path")" ] || fail "$name: a line ends with LF alone"
  [ "$(tail -c 2 "$path" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "$name: the last line has no CR LF"
  if found=$(grep -n -E "$posix" "$path"); then fail "$name speaks of POSIX: $found"; fi
  if found=$(grep -n -i -E 'example\.(org|com|net)|localhost' "$path"); then
    fail "$name holds a placeholder address: $found"
  fi
  if found=$(grep -n -E 'docs/|README\.md|veldrak\.1\b' "$path"); then fail "$name points to a file the package lacks: $found"; fi
done < <(find "$folder" -type f -print0)

# The lines of README.txt's .cmd file for veldrak-run.exe, without their
# indent: the first batch file after the part's heading.
if command -v wine >/dev/null; then
  job=$scratch/job
  mkdir "$job"
  cp "$folder"/*.exe "$job/"
  awk '/^Batch jobs: veldrak-run\.exe/ { part = 1 } part && /^  @echo off/ { take = 1 }
       take && /^\r?$/ { exit } take { sub(/^  /, ""); print }' "$folder/README.txt" >"$job/job.cmd"
  if [ ! -s "$job/job.cmd" ]; then
    fail "README.txt shows no batch file for veldrak-run.exe"
  else
    runJob() { (cd "$job" && WINEDEBUG=-all wine cmd /c job.cmd 2>&1 | tr -d '\r'); }
    printf 'Name;Price;Qty\r\nApple;1,20;3\r\n' >"$job/table.csv"
    out=$(runJob || true)
    [ "$out" = done ] || fail "the batch file on a good table: $out"
    printf '"Name";"Qty"\r\n"Apple";"3"\r\n' | cmp -s - "$job/result.csv" ||
      fail "the batch file's result: $(od -c "$job/result.csv" | head -3)"
    printf 'Name;Price;Qty\r\n"Apple; red";1,20;3\r\n' >"$job/table.csv"
    out=$(runJob || true)
    grep -q 'The job failed with exit code 3\.' <<<"$out" || fail "the batch file on a quoted ';': $out"
  fi
fi

[ "$failures" -eq 0 ] || exit 1
echo "the package holds what a Windows user needs"
