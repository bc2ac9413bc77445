# What the tmux scenarios share: the pane of session "t" on the tmux server
# $sock, read back and typed into, and an input table without end. Sourced by
# tmux_test.sh and tmux_wine_test.sh, which set $scenario, $work and $sock
# first and say themselves when the program runs in the pane (running);
# waitFor polls $waitTries times (400 unless set).

T() { tmux -L "$sock" -f /dev/null "$@"; }

# The report's address differs from run to run; a report line of more than
# 80 characters wraps inside it.
picture() {
  T capture-pane -p -t t | sed -e 's/Adresse [0-9A-F]\{4\}:[0-9A-F]\{4\}$/Adresse XXXX:XXXX/' \
    -e 's/Adresse [0-9A-F]\{2\}$/Adresse XX/' -e 's/^[0-9A-F]\{2\}:[0-9A-F]\{4\}$/XX:XXXX/'
}
fail() {
  echo "FAIL [$scenario]: $*"
  echo "--- the screen:"
  picture | cat -A | sed 's/\$$//'
  exit 1
}
# Polls "$@" every 50 ms, $waitTries times.
waitFor() {
  local i
  for ((i = 0; i < ${waitTries:-400}; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
shows() { picture | grep -qF -- "$1"; }
row() { picture | sed -n "$1p"; }
format() { T display -p -t t "$1"; }
keys() { T send-keys -t t "$@"; }
typed() { T send-keys -t t -l "$1"; }
command_line() { typed "$1"; keys Enter; }
settings() { stty -a -F "$(format '#{pane_tty}')"; }
atPrompt() { ! running && [ "$(picture | grep -v '^$' | tail -n 1)" = '$' ]; }

# The expected picture: the given rows, then empty rows down to row 25.
expect() { awk '{ print } END { for (i = NR; i < 25; i++) print "" }'; }
# Waits until the screen shows exactly the picture on standard input.
expectPicture() {
  local want
  want=$(expect)
  samePicture() { [ "$(picture)" = "$want" ]; }
  waitFor samePicture || {
    echo "FAIL [$scenario]: the picture differs (- expected, + shown)"
    diff <(echo "$want") <(picture | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')
    exit 1
  }
}

# An input table without end: the header, then chunks of data lines until
# the file "stop" appears. What was written is kept in "sent", and then
# becomes the table.
feed() {
  rm -f "$work/run/VELDRAK.EIN" "$work/stop"
  mkfifo "$work/run/VELDRAK.EIN"
  awk 'BEGIN { for (i = 0; i < 5000; i++) printf "Apple;1,20;%d\r\n", i }' >"$work/chunk"
  (
    trap '' PIPE
    exec 3>"$work/run/VELDRAK.EIN"
    printf 'Name;Price;Qty\r\n' >&3 || exit 0
    printf 'Name;Price;Qty\r\n' >"$work/sent"
    while [ ! -e "$work/stop" ]; do
      cat "$work/chunk" >&3 2>/dev/null || exit 0
      cat "$work/chunk" >>"$work/sent"
      sleep 0.1
    done
    # The header pass opens the table again and reads it as it was: a file
    # put in the FIFO's place before the survey sees its end.
    mv "$work/sent" "$work/run/VELDRAK.EIN"
    exec 3>&-
  ) >/dev/null 2>&1 &
  feeder=$!
}

banner() {
  cat <<'EOF'
VELDRAK - removes one named column from a semicolon-separated table
Written by the VELDRAK developers, version 1.1
https://veldrak.example.org/
EOF
}

# The screens of a run on the example table that both consoles show alike:
# the column found, the column not found up to its key prompt, and the
# table missing up to its prompt; and the code-page scenarios' screen.
foundScreen() {
  banner
  cat <<'EOF'
Checking column 'price'.
Column: price
The file 'VELDRAK.EIN' is in checking...
Maximum of 4 columns.
Minimum of 4 columns.
A sum of 5 lines.
Sorting by column 2
Column identified as column 2  (last found string)
Read and killed: 4 lines.
$
EOF
}
# The column Größe found in a table of three lines, the name drawn in the
# user's own code page: what every code-page scenario shows.
groesseFoundScreen() {
  banner
  cat <<'EOF'
Checking column 'größe'.
Column: größe
The file 'VELDRAK.EIN' is in checking...
Maximum of 3 columns.
Minimum of 3 columns.
A sum of 3 lines.
Sorting by column 2
Column identified as column 2  (last found string)
Read and killed: 2 lines.
$
EOF
}
notFoundScreen() {
  banner
  cat <<'EOF'
Checking column 'nosuch'.
Column: nosuch
The file 'VELDRAK.EIN' is in checking...
Maximum of 4 columns.
Minimum of 4 columns.
A sum of 5 lines.
Column 'nosuch' not found.


STOP in Zeile Keine Zeilennummer in Modul VELDRAK  an Adresse XXXX:XXXX

Beliebige Taste zum Fortsetzen drücken
EOF
}
missingScreen() {
  banner
  cat <<'EOF'
Checking column 'price'.
Column: price

Datei nicht gefunden in Zeile Keine Zeilennummer in Modul VELDRAK  an Adresse XX
XX:XXXX

Beliebige Taste zum Fortsetzen drücken
EOF
}
