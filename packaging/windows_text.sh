#!/bin/sh
# Makes a text of the Windows package from a UTF-8 text with LF line ends:
# CR LF line ends, and a UTF-8 byte order mark in front, by which every
# version of Notepad knows the text for UTF-8. With --license, the text is
# the licence of the Debian copyright file (packaging/debian/copyright):
# its copyright line and the licence's own paragraphs.
# Usage: windows_text.sh [--license] INPUT OUTPUT
set -eu
license=0
if [ "$1" = --license ]; then
  license=1
  shift
fi
awk -v license="$license" '
  BEGIN { printf "\357\273\277" }
  license && /^Copyright: / { sub(/^Copyright: /, "Copyright "); printf "%s\r\n\r\n", $0; next }
  license && /^License: / { started = 1; next }
  license && started && /^ / { line = substr($0, 2); if (line == ".") line = ""; printf "%s\r\n", line; next }
  license { next }
  { printf "%s\r\n", $0 }
' "$1" > "$2.tmp"
mv "$2.tmp" "$2"
