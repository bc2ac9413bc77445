#!/usr/bin/env bash
# The Windows build gives the Linux build's bytes: every case runs through
# both programs in fresh directories, with standard output to a file, and
# the console output and every file written must be identical. Only the
# report address's first group (where the code was loaded) and the log's
# date and time may differ.
# Usage: same_bytes_test.sh LINUX_TOOL WINDOWS_TOOL RUNNER
set -euo pipefail
linux=$1 windows=$2 runner=$3
# wine started once more where it failed to start the program.
onceMore=$(cd "$(dirname "$0")/../support" && pwd)/once_more.sh
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A table of 600,000 short lines: several blocks each way, moved in the
# background.
big=$work/big.ein
awk 'BEGIN { printf "Name;Price;Qty\r\n"; for (i = 0; i < 600000; i++) printf "item%d;%d.5;\"%d\"\r\n", i, i, i }' > "$big"

# Each case: a name, the arguments, and a function that fills the directory.
setup_typical() { printf 'Name;Price;Qty\r\nApple;1.20;3\r\n"Pear";"0.99";"7"\r\n' > VELDRAK.EIN; }
setup_example() { cp "$examples/VELDRAK.EIN" .; }
setup_line_ends() { printf 'a;b\rc;d\n;e\r\r\nf\n\rg;h\0i\r\n\x1aafter' > VELDRAK.EIN; }
setup_high_bytes() { printf 'N\x84me;\xe9t\xc3\xa9;\xff\r\n\x8e;\x81;\x94\r\n' > VELDRAK.EIN; }
setup_uneven() { printf 'a;b;c\r\n1\r\n1;2;3;4;5;6\r\n;;\r\n' > VELDRAK.EIN; }
setup_empty() { : > VELDRAK.EIN; }
setup_missing() { :; }
setup_input_dir() { mkdir VELDRAK.EIN; }
setup_output_dir() { setup_typical; mkdir VELDRAK.OUT; }
setup_old_output() { setup_typical; head -c 5000 /dev/zero > VELDRAK.OUT; printf 'old\r\n' > VELDRAK.LOG; }
setup_longest_line() { { printf 'a;b\r\n'; head -c 32766 /dev/zero | tr '\0' 'x'; printf '\r\n'; } > VELDRAK.EIN; }
setup_too_long_line() { { printf 'a;b\r\n'; head -c 32767 /dev/zero | tr '\0' 'x'; printf '\r\n'; } > VELDRAK.EIN; }
setup_big() { cp "$big" VELDRAK.EIN; }
setup_repeated() { printf 'a;B;b;"b";c\r\n1;2;3;4;5\r\n6;7\r\n' > VELDRAK.EIN; }

cases=(
  "typical|typical|price"
  "example|example|PRICE"
  "two words|typical|unit price"
  "not found|typical|nothing"
  "usage|typical|"
  "line ends|line_ends|b"
  "bytes above 127|high_bytes|q"
  "uneven lines|uneven|b"
  "empty input|empty|a"
  "missing input|missing|a"
  "input is a directory|input_dir|a"
  "output is a directory|output_dir|price"
  "old files truncated|old_output|qty"
  "longest line|longest_line|b"
  "too long a line|too_long_line|b"
  "600,000 lines|big|price"
  "a name in several header fields|repeated|b"
  "the last column|repeated|C"
)

# What may differ between two runs: the report address's first group, the
# log's stamp.
mask() { sed -E 's/an Adresse [0-9A-F]{4}:/an Adresse ####:/g; s/^[0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\r$/MM-DD-YYYY HH:MM:SS\r/'; }

run() {  # run DIR TOOL... ARGS: the tool in DIR, standard output to DIR.stdout
  local dir=$1
  shift
  (cd "$dir" && env -u NO87 LANG=C.UTF-8 TZ=UTC "$@" < /dev/null > "$dir.stdout")
}

failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name setup words <<< "$entry"
  read -r -a args <<< "$words"
  for side in linux windows; do
    mkdir -p "$work/$side"
    (cd "$work/$side" && "setup_$setup")
  done
  run "$work/linux" "$linux" "${args[@]}"
  run "$work/windows" /bin/sh "$onceMore" "$runner" "$windows" "${args[@]}"
  for f in stdout VELDRAK.OUT VELDRAK.TIT VELDRAK.LOG; do
    l=$work/linux/$f w=$work/windows/$f
    [ "$f" = stdout ] && l=$work/linux.stdout w=$work/windows.stdout
    if [ -f "$l" ] && [ -f "$w" ]; then
      if ! cmp -s <(mask < "$l") <(mask < "$w"); then
        echo "FAIL $name: $f differs"
        diff <(mask < "$l" | od -c | head -20) <(mask < "$w" | od -c | head -20) || true
        failed=1
      fi
    elif [ -f "$l" ] || [ -f "$w" ]; then
      echo "FAIL $name: $f written by one build only"
      failed=1
    fi
  done
  rm -rf "$work/linux" "$work/windows" "$work/linux.stdout" "$work/windows.stdout"
done
[ "$failed" = 0 ] && echo "same bytes in all ${#cases[@]} cases"
exit "$failed"
