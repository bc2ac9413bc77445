# What the tmux scenarios share: the pane of session "t" on the tmux server
# $sock, read back and typed into, what a failure shows, and an input table
# without end. Sourced by tmux_test.sh, tmux_run_test.sh and
# tmux_wine_test.sh, which set $scenario, $work and $sock first and say
# themselves when the program runs in the pane (running); waitFor polls
# for $waitTries times 50 ms (400 times unless set).

T() { tmux -L "$sock" -f /dev/null "$@"; }

# Every wait and every key sent goes into a timeline. A scenario that ends
# with a status other than 0 or 77 (a failure it said, an exit it did not
# say, a signal) shows it from its exit trap (diagnose), with what the pane
# kept: the screen, the processes on its terminal, the exits of the shell's
# commands, the terminal's settings at the first prompt against the last,
# and the last of what the pane was sent.
startedAt=${EPOCHREALTIME//[!0-9]/}
note() {
  local us=$((${EPOCHREALTIME//[!0-9]/} - startedAt))
  printf '%4d.%02d s  %s\n' $((us / 1000000)) $((us % 1000000 / 10000)) "$*" >>"$work/timeline"
}
for signal in HUP INT TERM; do
  # shellcheck disable=SC2064
  trap "note 'ended by SIG$signal'; echo 'FAIL [$scenario]: ended by SIG$signal'; exit 1" "$signal"
done
# Starts the pane: the shell command given, in a session of 80 x 25 in
# $work/run, with what the pane is sent kept; waits for the shell's prompt
# and keeps the terminal's settings there. The shell command writes its
# commands' exits to $work/exits ($exitsKept).
exitsKept="PROMPT_COMMAND='echo \$? >>$work/exits'"
newPane() {
  T new-session -d -s t -x 80 -y 25 -c "$work/run" "$1"
  T pipe-pane -t t "exec cat >>'$work/pane.raw'"
  waitFor atPrompt || fail "no shell prompt"
  settings >"$work/settings.first"
}
diagnose() {
  local status=$1 tty
  [ "$status" = 0 ] || [ "$status" = 77 ] && return 0
  grep -q '^FAIL ' "$work/said" 2>/dev/null || echo "FAIL [$scenario]: ended with status $status, no failure said"
  echo "--- what the scenario did (seconds from its start):"
  cat "$work/timeline" 2>/dev/null
  echo "--- the screen, cursor at $(format '#{cursor_x},#{cursor_y}'):"
  picture | cat -A | sed 's/\$$//'
  tty=$(format '#{pane_tty}')
  if [ -n "$tty" ]; then
    echo "--- processes on $tty:"
    ps -o pid,stat,wchan:24,etime,args -t "${tty#/dev/}"
    if [ -s "$work/settings.first" ]; then
      echo "--- terminal settings at the first prompt (<) and now (>):"
      diff "$work/settings.first" <(settings) && echo "the same"
    fi
  fi
  [ -s "$work/exits" ] && echo "--- exit status at each of the shell's prompts:" $(cat "$work/exits")
  if [ -s "$work/pane.raw" ]; then
    echo "--- the last of what the pane was sent:"
    tail -c 1500 "$work/pane.raw" | cat -v
    echo
  fi
}

# The report's address differs from run to run; a report line of more than
# 80 characters wraps inside it.
picture() {
  T capture-pane -p -t t | sed -e 's/Adresse [0-9A-F]\{4\}:[0-9A-F]\{4\}$/Adresse XXXX:XXXX/' \
    -e 's/Adresse [0-9A-F]\{2\}$/Adresse XX/' -e 's/^[0-9A-F]\{2\}:[0-9A-F]\{4\}$/XX:XXXX/'
}
# Says the failure, then ends (the exit trap shows the rest).
fail() {
  echo "FAIL [$scenario]: $*" | tee -a "$work/said"
  exit 1
}
# Polls "$@" every 50 ms until $waitTries times 50 ms have passed. The
# deadline is of time, not of polls: on a busy machine a poll takes longer,
# and a wait that fails must end before the test's own time limit does (that
# one kills the scenario with nothing said).
waitFor() {
  local i what="$*" until=$((${EPOCHREALTIME//[!0-9]/} + ${waitTries:-400} * 50000))
  what=${what//$'\n'/ }
  for ((i = 0; ; i++)); do
    "$@" && { note "seen after $i polls: ${what:0:100}"; return 0; }
    [ "${EPOCHREALTIME//[!0-9]/}" -lt "$until" ] || break
    sleep 0.05
  done
  note "NOT seen in $i polls: ${what:0:100}"
  return 1
}
shows() { picture | grep -qF -- "$1"; }
row() { picture | sed -n "$1p"; }
format() { T display -p -t t "$1"; }
keys() { note "keys $*"; T send-keys -t t "$@"; }
typed() { note "typed $1"; T send-keys -t t -l "$1"; }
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
    echo "FAIL [$scenario]: the picture differs (- expected, + shown)" | tee -a "$work/said"
    diff <(echo "$want") <(picture | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')
    exit 1
  }
}

# An input table without end: the header, then chunks of data lines until
# the file "stop" appears. What was written is kept in "sent", and then
# becomes the table. It returns once the feeder waits in its open of the
# FIFO for a reader: the program opens the table without waiting for a
# writer, and a FIFO that no writer has open reads as an empty table (seen
# on a busy machine, where the feeder had not got to its open before the
# program read).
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
  # Inside the open (the kernel's wait there has had either name), or past it.
  feederWaits() {
    case $(cat "/proc/$feeder/wchan" 2>/dev/null) in wait_for_partner | pipe_wait) return 0 ;; esac
    [ "$(readlink "/proc/$feeder/fd/3" 2>/dev/null)" = "$(readlink -f "$work/run/VELDRAK.EIN")" ]
  }
  waitFor feederWaits || fail "the feeder did not get to its open of the table"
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
