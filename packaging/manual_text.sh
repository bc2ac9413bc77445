#!/bin/sh
# Renders the manual page as plain UTF-8 text with CR LF line ends, for
# readers without a man command (the Windows package).
# Usage: manual_text.sh PAGE OUTPUT
set -eu
LC_ALL=C.UTF-8 MANWIDTH=78 MAN_KEEP_FORMATTING= man -l "$1" 2>/dev/null | col -bx | sed 's/$/\r/' > "$2.tmp"
mv "$2.tmp" "$2"
