#!/bin/sh
# Renders the manual page as the Windows manual: plain text for readers
# without a man command, made as windows_text.sh makes the package's texts. The page's POSIX
# sections (between the lines ".\" posix:begin" and ".\" posix:end") are
# left out, and its Windows sections (between ".\" windows:begin" and
# ".\" windows:end", hidden from man by .ig and ..) take their place.
# Usage: manual_text.sh PAGE OUTPUT
set -eu
awk '
  $0 == ".\\\" posix:begin" { skip = 1; next }
  $0 == ".\\\" posix:end" { skip = 0; next }
  $0 == ".\\\" windows:begin" { windows = 1; next }
  $0 == ".\\\" windows:end" { windows = 0; next }
  skip { next }
  windows && ($0 == ".ig" || $0 == "..") { next }
  { print }
' "$1" > "$2.page"
LC_ALL=C.UTF-8 MANWIDTH=78 MAN_KEEP_FORMATTING= man -l "$2.page" 2>/dev/null | col -bx > "$2.plain"
sh "$(dirname "$0")/windows_text.sh" "$2.plain" "$2"
rm -f "$2.page" "$2.plain"
