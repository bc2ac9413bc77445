#!/usr/bin/env bash
# The program in a real terminal: a detached tmux session of 80 x 25 running
# an interactive bash, keys sent with send-keys, the picture read back with
# capture-pane and the format variables. One scenario per call:
#
#   tmux_test.sh BINARY SCENARIO
#
# Long runs are made with a FIFO as the input table: the test feeds it chunk
# by chunk, so the program is in its survey for as long as the test needs,
# whatever the machine's speed. Every wait polls with a time limit.
set -u
bin=$1
scenario=$2
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }

work=$(mktemp -d)
sock="veldrak-$scenario-$$"
source "$(dirname "$0")/tmux_pane.sh"
feeder=""
cleanup() {
  diagnose "$?"
  T kill-server 2>/dev/null
  if [ -n "$feeder" ]; then
    kill "$feeder" 2>/dev/null
    # A writer still waiting for a reader gets one, then a closed pipe.
    [ -p "$work/run/VELDRAK.EIN" ] && { exec 4<>"$work/run/VELDRAK.EIN"; exec 4<&-; }
  fi
  rm -rf "$work" 2>/dev/null || { sleep 0.5; rm -rf "$work"; }
}
trap cleanup EXIT

# A row with the blanks written at its end.
writtenRow() { T capture-pane -p -N -t t | sed -n "$1p"; }
running() { [ "$(format '#{pane_current_command}')" = veldrak ]; }
# Halted, or waiting at the key prompt: the terminal reads single keys.
paused() { running && settings | grep -qw -- -icanon; }
# Answers the key prompt once the program waits for the key: keys typed
# before that are discarded.
answer() {
  waitFor paused || fail "the program does not wait for a key"
  keys "$@"
}
resumed() { running && settings | grep -qw icanon; }
# Whole lines typed ahead wait in the pane's input (Linux's FIONREAD): the
# terminal has dealt with every key typed before them, so a signal key among
# those has reached the program.
typedAhead() {
  local n
  n=$(perl -MFcntl -e 'sysopen(my $t, $ARGV[0], O_RDONLY | O_NOCTTY | O_NONBLOCK) or exit 1;
    my $n = pack("i", 0); ioctl($t, 0x541B, $n) or exit 1; print unpack("i", $n)' "$(format '#{pane_tty}')") &&
    [ "${n:-0}" -gt 0 ]
}
# How often the program's thread has gone to sleep so far: it wakes for every
# signal and every key that reaches it.
sleepsOf() { sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "/proc/$1/status"; }
# The program asleep again after more than $2 sleeps, with no signal pending
# and no key left in the terminal's input: it has dealt with what woke it.
dealtWith() {
  local status
  status=$(cat "/proc/$1/status" 2>/dev/null) || return 1
  [ "$(sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' <<<"$status")" -gt "$2" ] &&
    grep -q '^State:[[:space:]]*S' <<<"$status" && grep -Eq '^SigPnd:[[:space:]]*0+$' <<<"$status" &&
    grep -Eq '^ShdPnd:[[:space:]]*0+$' <<<"$status" && ! typedAhead
}
# Sends a key to the program waiting for keys (halted, or at the key prompt)
# and waits until it has dealt with it.
keyDealtWith() {
  local pid before
  pid=$(programPid)
  [ -n "$pid" ] || fail "no process to send $1 to"
  before=$(sleepsOf "$pid")
  keys "$1"
  waitFor dealtWith "$pid" "$before" || fail "the program did not deal with $1"
}
start() {
  mkdir -p "$work/run" "$work/bin"
  cp "$(dirname "$0")/../../examples/VELDRAK.EIN" "$work/run/" 2>/dev/null
  newPane "env -i PATH='$work/bin:/usr/bin:/bin' HOME='$work' HISTFILE= LC_ALL=C.UTF-8 TERM=screen PS1='$ ' $exitsKept bash --norc --noprofile -i"
  ln -s "$bin" "$work/bin/veldrak"
}

# The program started by the pane's shell, or by the process given.
programPid() {
  local parent stat pid comm state ppid rest
  parent=${1:-$(format '#{pane_pid}')}
  for stat in /proc/[0-9]*/stat; do
    read -r pid comm state ppid rest 2>/dev/null <"$stat" || continue
    [ "$ppid" = "$parent" ] && [ "$comm" = "(veldrak)" ] && echo "$pid"
  done
}

case $scenario in
found)
  start
  before=$(settings)
  command_line "veldrak price"
  foundScreen | expectPicture || exit 1
  [ "$(format '#{cursor_x},#{cursor_y} #{scroll_region_upper}-#{scroll_region_lower}')" = "2,12 0-24" ] ||
    fail "cursor or scrolling region: $(format '#{cursor_x},#{cursor_y} #{scroll_region_upper}-#{scroll_region_lower}')"
  [ "$before" = "$(settings)" ] || fail "terminal settings changed: $(diff <(echo "$before") <(settings))"
  ;;

othertty)
  # Standard output sent to a terminal that is not the controlling one is no
  # console: stream mode there, the controlling terminal only cleared, and
  # no key prompt (the run does not wait).
  start
  # Named: the target "t" of the other commands also matches a window whose
  # name begins with t, and one named after what it runs can bear such a
  # name while it starts (the keys then went to it under load).
  T new-window -d -n other -t t:1 "sleep 600"
  other=$(T display -p -t t:1 '#{pane_tty}')
  command_line "veldrak nosuch > $other; echo ended"
  # The word alone on its row: the typed command line holds it too.
  waitFor eval 'picture | grep -qx ended' || fail "the run waited for a key"
  shows "veldrak nosuch" && fail "the controlling terminal was not cleared"
  elsewhere=$(T capture-pane -p -t t:1)
  grep -qxF "Column 'nosuch' not found." <<<"$elsewhere" &&
    grep -q "^STOP in Zeile Keine Zeilennummer in Modul VELDRAK  an Adresse" <<<"$elsewhere" &&
    ! grep -qF "Beliebige Taste" <<<"$elsewhere" || fail "the other terminal shows: $elsewhere"
  ;;

notfound)
  start
  command_line "veldrak nosuch"
  notFoundScreen | expectPicture || exit 1
  [ "$(format '#{cursor_x},#{cursor_y}')" = "38,14" ] || fail "cursor after the prompt: $(format '#{cursor_x},#{cursor_y}')"
  [ -s "$work/run/VELDRAK.OUT" ] || fail "VELDRAK.OUT not written before the prompt"
  answer Up  # a key that sends a sequence: none of it may reach the shell
  waitFor atPrompt || fail "the prompt was not answered"
  [ "$(row 16)" = "\$" ] || fail "row 16 after the answer: '$(row 16)'"
  ;;

prompt)
  # The key prompt discards what was typed before it and takes one key; what
  # is typed right after that key (a fast typist, a paste) reaches the shell.
  start
  feed
  command_line "veldrak nosuch"
  waitFor shows "is in checking..." || fail "the survey did not start"
  command_line "echo lost"
  touch "$work/stop"
  waitFor shows "Beliebige Taste" || fail "no prompt"
  answer -l $'zecho done\r'
  waitFor atPrompt || fail "the prompt was not answered"
  [ "$(picture | grep -v '^$' | tail -n 4)" = "$(printf 'Beliebige Taste zum Fortsetzen drücken\n$ echo done\ndone\n$')" ] ||
    fail "the keys after the answer did not reach the shell, or the answer did"
  shows "lost" && fail "the keys typed before the prompt reached the shell"
  ;;

usage)
  start
  command_line "veldrak"
  { banner; cat <<'EOF'; } | expectPicture || exit 1
Syntax: VELDRAK column
column is the column name.


STOP in Zeile Keine Zeilennummer in Modul VELDRAK  an Adresse XXXX:XXXX

Beliebige Taste zum Fortsetzen drücken
EOF
  answer x
  waitFor atPrompt || fail "the prompt was not answered"
  [ "$(row 11)" = "\$" ] || fail "the answer reached the shell: '$(row 11)'"
  ;;

missing)
  start
  rm "$work/run/VELDRAK.EIN"
  command_line "veldrak price"
  missingScreen | expectPicture || exit 1
  waitFor paused || fail "the program does not wait for a key"
  keyDealtWith C-c  # the break and pause keys do not answer the prompt
  keyDealtWith C-s
  running || fail "the break or pause key answered the prompt"
  keys Enter
  waitFor atPrompt || fail "the prompt was not answered"
  ;;

scroll)
  # 40 matching header fields: 52 lines of output on a window of 24 rows.
  start
  printf 'a%.0s;' {1..39} >"$work/run/VELDRAK.EIN"
  printf 'a\r\n1;2\r\n' >>"$work/run/VELDRAK.EIN"
  (cd "$work/run" && "$bin" a </dev/null | tr -d '\r' | sed 's/ *$//' >"$work/stream")
  command_line "veldrak a"
  { tail -n 23 "$work/stream"; echo '$'; } | expectPicture || exit 1
  [ "$(format '#{cursor_y} #{scroll_region_lower}')" = "23 24" ] ||
    fail "cursor row or region after the run: $(format '#{cursor_y} #{scroll_region_lower}')"
  [ "$(format '#{history_size}')" -ge 28 ] || fail "history: $(format '#{history_size}')"
  ;;

longname)
  # 61 characters keep "Checking column '" and the name on one row; 62 do not.
  start
  name61=$(printf 'n%.0s' {1..61})
  command_line "veldrak ${name61}"
  waitFor shows "Beliebige Taste" || fail "no prompt"
  [ "$(row 4)" = "Checking column '${name61}'." ] || fail "row 4: '$(row 4)'"
  answer x
  waitFor atPrompt || fail "the prompt was not answered"
  command_line "veldrak ${name61}m"
  # The first run's prompt stays on the screen until the second one clears it.
  waitFor shows "Column: ${name61}m" || fail "the second run did not start"
  waitFor shows "Beliebige Taste" || fail "no prompt"
  [ "$(row 4)" = "Checking column '" ] && [ "$(row 5)" = "${name61}m'." ] ||
    fail "rows 4 and 5: '$(row 4)' '$(row 5)'"
  answer x
  waitFor atPrompt || fail "the prompt was not answered"
  ;;

break)
  start
  before=$(settings)
  feed
  command_line "veldrak price"
  waitFor shows "is in checking..." || fail "the survey did not start"
  typed "echo lost"  # typed during the run: a break discards it
  keys Enter C-c
  waitFor shows "*Unterbrochen*" || fail "the break key did not end the run"
  [ "$(row 6)" = "The file 'VELDRAK.EIN' is in checking..." ] && [ "$(row 7)" = "*Unterbrochen*" ] &&
    [ "$(row 8)" = "Beliebige Taste zum Fortsetzen drücken" ] || fail "rows 6 to 8"
  answer x
  waitFor atPrompt || fail "the prompt was not answered"
  [ "$(row 9)" = "\$" ] || fail "row 9: '$(row 9)'"
  [ ! -e "$work/run/VELDRAK.OUT" ] || fail "the header pass ran"
  [ "$before" = "$(settings)" ] || fail "terminal settings changed: $(diff <(echo "$before") <(settings))"
  ;;

pause)
  start
  feed
  command_line "veldrak price"
  waitFor shows "is in checking..." || fail "the survey did not start"
  keys C-s
  waitFor paused || fail "the pause key did not halt the run"
  keyDealtWith C-s  # the pause key while halted does nothing
  paused || fail "the pause key resumed the run"
  keyDealtWith IC  # nor does Ins, with or without Shift: taken, nothing asked
  keyDealtWith S-IC
  paused || fail "the Ins key resumed the run"
  typed x  # resumes and is consumed
  waitFor resumed || fail "a letter did not resume the run"
  command_line "echo one"  # type-ahead: invisible now, run by the shell after the run
  keys C-s
  waitFor paused || fail "the pause key did not halt the run again"
  pid=$(programPid)
  from=$(sed -n 's/^rchar: //p' "/proc/$pid/io")
  keys C-c  # only resumes
  waitFor resumed || fail "the break key did not resume the run"
  # Well past the next statements: more read than the FIFO held while halted.
  readOn() { [ "$(sed -n 's/^rchar: //p' "/proc/$pid/io" 2>/dev/null)" -gt $((${from:-0} + 200000)) ]; }
  waitFor readOn
  running && ! shows "Unterbrochen" || fail "the break key ended a halted run"
  keys C-s
  waitFor paused || fail "the pause key did not halt the run a third time"
  # The resume takes one key; the keys typed right after it stay in the
  # input, behind those typed before the pause. Where the system lets no
  # program put keys back, the resume key stays in the input as well.
  typed $'yecho three\r'
  waitFor resumed || fail "a letter did not resume the run"
  third=$'$ echo three\nthree'
  [ "$(cat /proc/sys/dev/tty/legacy_tiocsti 2>/dev/null || echo 1)" = 1 ] ||
    third=$'$ yecho three\nbash: yecho: command not found'
  shows "echo one" && fail "type-ahead was echoed"
  touch "$work/stop"
  waitFor atPrompt || fail "the run did not end"
  lines=$(($(wc -l <"$work/run/VELDRAK.EIN") - 1))
  [ "$(picture | grep -v '^$' | tail -n 6)" = "$(printf 'Read and killed: %s lines.\n$ echo one\none\n%s\n$' "$lines" "$third")" ] ||
    fail "the end of the run, the type-ahead after it, no letter on the command line"
  ;;

requests)
  # Real pauses (the pause key, then a key) and window changes, while halted
  # and while running, during a data pass on lines of 9 KB: the files get
  # what a quiet run gives them, byte for byte. The run is halted at each
  # pause, so every request comes while it still runs, most of them within
  # a line's walk.
  # Guards a fault found: a request taken between a line built in the
  # output's buffer and its store moved the buffer; stale bytes were stored.
  start
  awk 'BEGIN {
    printf "Name;Price"; for (f = 3; f <= 1000; f++) printf ";C%d", f; printf "\r\n"
    for (v = 0; v < 7; v++) { b = ""; for (f = 3; f <= 1000; f++) b = b ";" sprintf("%08d", f * 7 + v); line[v] = b }
    for (i = 1; i <= 40000; i++) printf "%d;%d.50%s\r\n", i, i % 97, line[i % 7] }' >"$work/run/VELDRAK.EIN"
  mkdir "$work/quiet"
  ln -s ../run/VELDRAK.EIN "$work/quiet/VELDRAK.EIN"
  quietRun() { (cd "$work/quiet" && "$bin" price </dev/null >/dev/null) || fail "the quiet run failed"; }
  # The files as sums; the log's last line is the run's date and time.
  sums() { (cd "$1" && cksum VELDRAK.OUT VELDRAK.TIT && sed '$d' VELDRAK.LOG | cksum); }
  quietRun
  want=$(sums "$work/quiet")
  rm "$work/quiet/VELDRAK.OUT"
  command_line "veldrak price"
  waitFor test -e "$work/run/VELDRAK.OUT" || fail "the header pass did not start"
  haltedOrEnded() { paused || ! running; }
  pauses=0
  for width in 72 76 88 96 80; do
    keys C-s
    waitFor haltedOrEnded || fail "the pause key did not halt the run"
    running || break
    pauses=$((pauses + 1))
    T resize-window -t t -x "$width" -y 22  # while halted
    keys x
    T resize-window -t t -x 80 -y 25  # while running
  done
  [ "$pauses" -gt 0 ] || fail "the run ended before the first pause"
  waitFor atPrompt || fail "the run did not end"
  shows "Read and killed: 40000 lines." || fail "the run did not end with its report"
  if [ "$(sums "$work/run")" != "$want" ]; then
    quietRun
    fail "after $pauses pauses the files differ from the quiet run's: $(cmp "$work/run/VELDRAK.OUT" "$work/quiet/VELDRAK.OUT")"
  fi
  ;;

sigterm)
  # Termination and hang-up from the system end the run as the break key
  # does, without the key prompt: no one at the keyboard asked for the end.
  # guards: a termination once left the run waiting at the prompt for a key.
  start
  before=$(settings)
  for signal in TERM HUP; do
    feed
    command_line "veldrak price"
    waitFor shows "is in checking..." || fail "$signal: the survey did not start"
    pid=$(programPid)
    [ -n "$pid" ] || fail "$signal: no process"
    kill -"$signal" "$pid"
    waitFor atPrompt || fail "$signal: the run did not end, or waits for a key"
    [ "$(row 6)" = "The file 'VELDRAK.EIN' is in checking..." ] && [ "$(row 7)" = "*Unterbrochen*" ] &&
      [ "$(row 8)" = "\$" ] || fail "$signal: rows 6 to 8"
    shows "Beliebige Taste" && fail "$signal: the key prompt was shown"
    [ ! -e "$work/run/VELDRAK.OUT" ] || fail "$signal: the header pass ran"
    [ "$before" = "$(settings)" ] || fail "$signal: terminal settings changed: $(diff <(echo "$before") <(settings))"
    command_line 'echo "exit $?"'
    waitFor shows "exit 0" || fail "$signal: exit code"
    command_line clear
    waitFor eval '! shows "exit 0"' || fail "the screen was not cleared"
  done
  ;;

fatal)
  # A signal that ends the program gives the terminal back on its way out:
  # the settings as they were, the whole screen scrolling again, and the
  # shell's prompt below the output. The run is started from a script, since
  # an interactive shell restores the settings itself after such an end.
  start
  feed
  command_line "sh -c 'echo \$\$ >../wrapper; stty -a >../before; veldrak price; stty -a >../after'"
  waitFor shows "is in checking..." || fail "the survey did not start"
  pid=$(programPid "$(cat "$work/wrapper")")
  [ -n "$pid" ] || fail "no process"
  kill -USR1 "$pid"
  waitFor atPrompt || fail "the signal did not end the run"
  [ "$(format '#{scroll_region_upper}-#{scroll_region_lower}')" = "0-24" ] ||
    fail "scrolling region: $(format '#{scroll_region_upper}-#{scroll_region_lower}')"
  [ "$(row 6)" = "The file 'VELDRAK.EIN' is in checking..." ] || fail "row 6: '$(row 6)'"
  cmp -s "$work/before" "$work/after" || fail "terminal settings changed: $(diff "$work/before" "$work/after")"
  ;;

utf8)
  # A UTF-8 character takes a column per byte, as every byte does, but is
  # drawn in one cell: the characters of a text stand side by side, and the
  # cells left over are blank at the end of the text's part on the row.
  start
  printf 'Name;Gr\303\266\303\237e;Qty\r\nApple;1;2\r\nPear;3;4\r\n' >"$work/run/VELDRAK.EIN"
  command_line "veldrak größe"
  groesseFoundScreen | expectPicture || exit 1
  [ "$(writtenRow 4)" = "Checking column 'größe'.  " ] && [ "$(writtenRow 5)" = "Column: größe  " ] ||
    fail "rows 4 and 5 as written: '$(writtenRow 4)' '$(writtenRow 5)'"
  [ "$(format '#{cursor_x},#{cursor_y}')" = "2,12" ] || fail "cursor after the run: $(format '#{cursor_x},#{cursor_y}')"
  # A name of 75 bytes in 73 characters: it does not fit behind "Checking
  # column '" although its characters would, and a character that the wrap
  # splits stands at the end of its row. The printer echo gets what the
  # screen shows.
  printf '#!/bin/sh\ncat >"$HOME/printed"\n' >"$work/bin/lp"
  chmod +x "$work/bin/lp"
  x71=$(printf 'x%.0s' {1..71})
  # The first run's lines would answer the wait for the second one's survey.
  command_line clear
  waitFor eval '! shows "is in checking..."' || fail "the screen was not cleared"
  feed
  command_line "veldrak ${x71}ää"
  waitFor shows "is in checking..." || fail "the survey did not start"
  keys C-p
  # The survey ends only after the key was taken; the key prompt discards
  # the line typed after it.
  command_line "echo lost"
  waitFor typedAhead || fail "the keys did not reach the terminal's input"
  touch "$work/stop"
  waitFor shows "Beliebige Taste" || fail "no prompt"
  lines=$(wc -l <"$work/run/VELDRAK.EIN")
  { banner; cat <<EOF; } | expectPicture || exit 1
Checking column '
${x71}ää'.
Column: ${x71}ä
ä
The file 'VELDRAK.EIN' is in checking...
Maximum of 3 columns.
Minimum of 3 columns.
A sum of $lines lines.
Column '${x71}ä
ä' not found.


STOP in Zeile Keine Zeilennummer in Modul VELDRAK  an Adresse XXXX:XXXX

Beliebige Taste zum Fortsetzen drücken
EOF
  [ "$(format '#{cursor_x},#{cursor_y}')" = "38,17" ] || fail "cursor after the prompt: $(format '#{cursor_x},#{cursor_y}')"
  answer x
  waitFor atPrompt || fail "the prompt was not answered"
  want=$(printf "A sum of %s lines.\r\nColumn '%s\303\244\r\n\303\244' not found.  \r\n" "$lines" "$x71")
  echoed() { [[ $(cat "$work/printed" 2>/dev/null) == *"$want"* ]]; }
  waitFor echoed || fail "printed: $(cat -A "$work/printed" 2>/dev/null)"
  ;;

latin1)
  # The user's own text in the locale's character set. Found on a Latin-1
  # terminal: the Latin-1 name Größe showed as gr÷?e. luit stands between
  # the program's Latin-1 and the UTF-8 pane; the locale is built here.
  command -v luit >/dev/null || { echo "skipped [$scenario]: luit is not installed"; exit 77; }
  [ -f /usr/share/i18n/locales/de_DE ] || { echo "skipped [$scenario]: no locale sources"; exit 77; }
  start
  mkdir -p "$work/locale"
  localedef -i de_DE -f ISO-8859-1 "$work/locale/de_DE.ISO-8859-1" || fail "localedef"
  printf 'Name;Gr\366\337e;Qty\r\nApple;1;2\r\nPear;3;4\r\n' >"$work/run/VELDRAK.EIN"
  supp=$(cd "$(dirname "$0")" && pwd)/locpath_leak.supp
  latin1Run() {
    command_line "LOCPATH='$work/locale' LC_ALL=de_DE.ISO-8859-1 LSAN_OPTIONS=suppressions='$supp':print_suppressions=0 luit -encoding ISO-8859-1 -- veldrak $1"
  }
  latin1Run "\$'Gr\\366\\337e'"
  groesseFoundScreen | expectPicture || exit 1
  # One byte, one cell: no blanks are owed behind the name.
  [ "$(writtenRow 4)" = "Checking column 'größe'." ] || fail "row 4 as written: '$(writtenRow 4)'"
  # The program's own texts keep their glyphs where Latin-1 has them.
  latin1Run "\$'Ma\\337'"
  waitFor shows "Column 'maß' not found." || fail "the name not found"
  waitFor shows "Beliebige Taste zum Fortsetzen drücken" || fail "no key prompt"
  ;;

printer)
  start
  printf '#!/bin/sh\ncat >"$HOME/printed"\n' >"$work/bin/lp"
  chmod +x "$work/bin/lp"
  feed
  command_line "veldrak price"
  waitFor shows "is in checking..." || fail "the survey did not start"
  keys C-p
  command_line "echo two"  # type-ahead during the run
  # The survey ends only after the printer-echo key was taken.
  waitFor typedAhead || fail "the keys did not reach the terminal's input"
  touch "$work/stop"
  waitFor atPrompt || fail "the run did not end"
  picture | grep -qx two || fail "the type-ahead did not reach the shell"
  lines=$(($(wc -l <"$work/run/VELDRAK.EIN") - 1))
  want=$(printf 'Maximum of 3 columns.\r\nMinimum of 3 columns.\r\nA sum of %s lines.\r\nSorting by column 2 \r\nColumn identified as column 2  (last found string)\r\nRead and killed: %s lines.\r\n' \
    "$((lines + 1))" "$lines")
  printedAll() { [ "$(cat "$work/printed" 2>/dev/null)" = "$want" ]; }
  waitFor printedAll || fail "printed: $(cat -A "$work/printed" 2>/dev/null)"
  ;;

*)
  echo "unknown scenario $scenario"
  exit 2
  ;;
esac
echo "ok [$scenario]"
