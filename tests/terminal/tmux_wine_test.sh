#!/usr/bin/env bash
# The Windows program in a real terminal: a detached tmux session of 80 x 25
# running an interactive bash, in which veldrak.exe runs under wine; keys
# sent with send-keys, the picture read back with capture-pane. One scenario
# per call:
#
#   tmux_wine_test.sh VELDRAK_EXE SCENARIO [WINE]
#   tmux_wine_test.sh TEST_EXE unit [WINE]   (a test program that needs a
#                                            console, run in the pane)
#
# Exits 77 (skipped) when wine or tmux is missing. Uses the wine prefix in
# WINEPREFIX when set (its server should be running already); otherwise, and
# always for the printer scenario, which maps LPT1 in the prefix, it makes a
# throwaway prefix of its own and removes it afterwards.
#
# Under wine the console's keys come from the terminal: Pause and Ctrl+Break
# have no encoding there and cannot be sent, and wine's console holds its
# terminal in single-key mode for the whole run.
set -u
exe=$1
scenario=$2
wine=${3:-$(command -v wine)}
skip() { echo "skipped [$scenario]: $*"; exit 77; }
[ -n "$wine" ] && [ -x "$wine" ] || skip "wine is not installed"
command -v tmux >/dev/null || skip "tmux is not installed"
[ -f "$exe" ] || { echo "no program at $exe"; exit 1; }

program=veldrak.exe
[ "$scenario" = unit ] && program=$(basename "$exe")
work=$(mktemp -d)
sock="veldrak-wine-$scenario-$$"
# A cold wine on a busy machine takes a while: every wait polls for up to
# 60 s, which only a failure reaches.
waitTries=1200
source "$(dirname "$0")/tmux_pane.sh"
ownPrefix=""
feeder=""
cleanup() {
  diagnose "$?"
  T kill-server 2>/dev/null
  if [ -n "$feeder" ]; then
    kill "$feeder" 2>/dev/null
    [ -p "$work/run/VELDRAK.EIN" ] && { exec 4<>"$work/run/VELDRAK.EIN"; exec 4<&-; }
  fi
  if [ -n "$ownPrefix" ]; then
    WINEPREFIX=$ownPrefix "$wineserver" -k 2>/dev/null
    rm -rf "$ownPrefix"
  fi
  rm -rf "$work" 2>/dev/null || { sleep 0.5; rm -rf "$work"; }
}
trap cleanup EXIT

wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
export WINEDEBUG=-all
if [ -z "${WINEPREFIX:-}" ] || [ "$scenario" = printer ]; then
  # The server first, detached from every pipe, then the prefix.
  ownPrefix=$(mktemp -d)
  export WINEPREFIX=$ownPrefix
  "$wineserver" -p </dev/null >/dev/null 2>&1
  /bin/sh "$(dirname "$0")/../support/once_more.sh" "$wine" wineboot -i </dev/null >/dev/null 2>&1
fi

paneTty() { format '#{pane_tty}' | sed 's|^/dev/||'; }
# The program runs on the pane's terminal (the pane names the wrapper of
# wine below as its command).
programPid() { pgrep -t "$(paneTty)" -f "(^|[\\/])${program//./\\.}( |\$)" | head -n 1; }
running() { [ -n "$(programPid)" ]; }
# The key watch of the program $1: its first thread after its main one,
# started at the run's start before any other of its own. It sleeps while no
# key comes and wakes for every key. Thread ids are handed out in turn up to
# the system's highest and then from the lowest again (every few minutes on a
# busy machine whose highest is 32768): the threads came in the order of their
# distance after the main thread's id. Sorted by id, the second one was now
# and then a worker, always awake, and keys counted as taken that the watch
# did not have yet.
keyWatch() {
  local highest thread
  highest=$(cat /proc/sys/kernel/pid_max 2>/dev/null) || highest=4194304
  for thread in $(ls "/proc/$1/task" 2>/dev/null); do
    [ "$thread" = "$1" ] || echo "$(((thread - $1 + highest) % highest)) $thread"
  done | sort -n | sed -n '1s/.* //p'
}
# How often the thread $2 of the program $1 has gone to sleep.
sleepsOf() { sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "/proc/$1/task/$2/status" 2>/dev/null; }
bytesRead() { sed -n 's/^rchar: //p' "/proc/$1/io" 2>/dev/null; }
# Sends keys to a run in its survey and waits until the key watch has woken
# for them and the run has read on well past the FIFO's contents since: a
# request the keys made has been taken by then. The last key must reach the
# watch (Ctrl+C never does: wine's console takes it); keys reach it in the
# order typed.
keysTaken() {
  local pid watch before from
  pid=$(programPid)
  [ -n "$pid" ] || fail "no process to send $* to"
  watch=$(keyWatch "$pid")
  [ -n "$watch" ] || fail "no key watch in the program: $(ls "/proc/$pid/task" 2>/dev/null)"
  note "the key watch: thread $watch of $pid"
  before=$(sleepsOf "$pid" "$watch")
  keys "$@"
  woken() { [ "$(sleepsOf "$pid" "$watch")" -gt "${before:-0}" ] 2>/dev/null; }
  waitFor woken || fail "the key watch did not wake for $*"
  from=$(bytesRead "$pid")
  readOn() { [ "$(bytesRead "$pid")" -gt $((${from:-0} + 1000000)) ] 2>/dev/null; }
  waitFor readOn || fail "the run did not read on after $*"
}
# No process on the pane's terminal but its shell and those that have ended
# (a process whose parent is gone is reaped when the system gets to it):
# wine's console of the run (conhost.exe) has ended too, and has given the
# terminal back the settings it found.
runGone() { [ "$(ps -o stat= -t "$(paneTty)" | grep -vc '^Z')" -eq 1 ]; }
prompts() { picture | grep -cx '\$'; }
# The terminal's settings as they were before the run, once every process of
# the run is gone and the shell has read a line since (an empty one), with
# its line editor's mode set on what the run left.
intact() {
  waitFor runGone || fail "a process of the run outlived it: $(ps -o pid,args -t "$(paneTty)")"
  local shown
  shown=$(prompts)
  keys Enter
  morePrompts() { [ "$(prompts)" -gt "$shown" ] && atPrompt; }
  waitFor morePrompts || fail "no prompt after an empty line"
  sameSettings() { [ "$1" = "$(settings)" ]; }
  waitFor sameSettings "$1" || fail "terminal settings changed: $(diff <(echo "$1") <(settings))"
}
# The key prompt discards the keys typed before it, from a moment after it
# shows, and nothing seen from Linux tells for sure when that moment is
# past. The key is pressed once the program has settled in a wait at the
# prompt (its main thread asleep in a read, as wine waits, and not woken
# between two polls), and Right after it for as long as the program has
# taken no key: a key taken ends the prompt's row (the cursor goes to the
# next one) or the program. Right leaves the line of whatever reads the
# terminal next (the shell, cmd) as it was, so one pressed after the key
# taken, while its line end is on the way, is harmless; like Up, it is a
# key the terminal sends as a sequence.
promptText="Beliebige Taste zum Fortsetzen drücken"
atKeyPrompt() {
  local at
  at=$(format '#{cursor_x} #{cursor_y}')
  [ "${at% *}" -eq ${#promptText} ] && [ "$(row $((${at#* } + 1)))" = "$promptText" ]
}
mainSleeps() { sleepsOf "$1" "$1"; }
# Asleep in a read where the system call can be seen (that takes the right
# to trace the program), asleep at all where it cannot.
asleepInRead() {
  local call
  call=$(cut -d' ' -f1 "/proc/$1/task/$1/syscall" 2>/dev/null)
  [ -n "$call" ] && { [ "$call" = 0 ]; return; }
  grep -q '^State:[[:space:]]*S' "/proc/$1/task/$1/status" 2>/dev/null
}
settled() {
  local now
  now=$(mainSleeps "$1")
  asleepInRead "$1" && [ -n "$now" ] && [ "$now" = "$sleptBefore" ]
  local same=$?
  sleptBefore=$now
  return $same
}
promptEnded() {
  local at
  running || return 0
  at=$(format '#{cursor_x} #{cursor_y}')
  [ "${at% *}" -eq 0 ] && [ "$(row "${at#* }")" = "$promptText" ]
}
answer() {
  local key=$1 presses pid
  waitFor atKeyPrompt || fail "no key prompt"
  pid=$(programPid)
  sleptBefore=""
  waitFor settled "$pid" || fail "the program did not settle at the prompt"
  for ((presses = 0; presses < 40; presses++)); do
    keys "$key"
    # A key taken shows within moments; one that came too soon never does.
    waitTries=20 waitFor promptEnded && return 0
    key=Right
  done
  fail "the program took none of $presses keys at the prompt"
}

# wine, as the pane's shell finds it, starts the program once more where it
# failed to start it (tests/support/once_more.sh), and returns once wine's
# console of the run (conhost.exe) has ended. That console gives the
# terminal back the settings it found when it ends, and wine's own command
# does not wait for it: a shell whose line editor took the terminal's
# settings before then keeps the console's ones (-ixon -iexten) for good.
# wine's desktop process (explorer.exe) is left out: a key pressed in the
# pane starts it where it is not running, for nothing with no display, and
# holds the key for seconds (3 to 10 s seen); it then stays on the pane's
# terminal well after the run.
onceMore=$(cd "$(dirname "$0")/../support" && pwd)/once_more.sh
start() {
  mkdir -p "$work/run" "$work/bin"
  cp "$(dirname "$0")/../../examples/VELDRAK.EIN" "$work/run/"
  cp "$exe" "$work/run/$program"
  cat >"$work/bin/wine" <<EOF
#!/bin/sh
/bin/sh "$onceMore" "$wine" "\$@"
status=\$?
tty=\$(ps -o tty= -p \$\$)
tries=0
while [ "\$tty" != "?" ] && [ \$tries -lt 1200 ] &&
  ps -o stat=,args= -t "\$tty" | grep -v '^Z' | grep -q 'conhost\.exe'; do
  sleep 0.05
  tries=\$((tries + 1))
done
exit \$status
EOF
  chmod +x "$work/bin/wine"
  newPane "env -i PATH='$work/bin:$(dirname "$wine"):/usr/bin:/bin' HOME='$work' HISTFILE= LC_ALL=C.UTF-8 TERM=screen WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all WINEDLLOVERRIDES=explorer.exe=d PS1='$ ' $exitsKept bash --norc --noprofile -i"
}

case $scenario in
found)
  # A whole run on the console's screen, and the shell's terminal after it.
  start
  before=$(settings)
  command_line "wine veldrak.exe price"
  foundScreen | expectPicture || exit 1
  [ "$(format '#{cursor_x},#{cursor_y}')" = "2,12" ] || fail "cursor after the run: $(format '#{cursor_x},#{cursor_y}')"
  intact "$before"
  ;;

notfound)
  # The stop report and the key prompt; a key that the terminal sends as a
  # sequence answers it, and none of it reaches the shell.
  start
  before=$(settings)
  command_line "wine veldrak.exe nosuch"
  notFoundScreen | expectPicture || exit 1
  [ "$(format '#{cursor_x},#{cursor_y}')" = "38,14" ] || fail "cursor at the prompt: $(format '#{cursor_x},#{cursor_y}')"
  [ -s "$work/run/VELDRAK.OUT" ] || fail "VELDRAK.OUT not written before the prompt"
  answer Up
  waitFor atPrompt || fail "the prompt was not answered"
  [ "$(row 16)" = "\$" ] || fail "row 16 after the answer: '$(row 16)'"
  intact "$before"
  command_line 'echo "exit $?"'
  waitFor shows "exit 0" || fail "exit code"
  ;;

missing)
  # An error report longer than the row wraps at column 80; the prompt follows.
  start
  rm "$work/run/VELDRAK.EIN"
  command_line "wine veldrak.exe price"
  missingScreen | expectPicture || exit 1
  answer x
  waitFor atPrompt || fail "the prompt was not answered"
  [ "$(row 11)" = "\$" ] || fail "the answer reached the shell: '$(row 11)'"
  ;;

scroll)
  # 40 matching header fields: 51 lines on a print window of 24 rows. The
  # window scrolls, row 25 stays empty, and the shell goes on below.
  start
  printf 'a%.0s;' {1..39} >"$work/run/VELDRAK.EIN"
  printf 'a\r\n1;2\r\n' >>"$work/run/VELDRAK.EIN"
  (cd "$work/run" && /bin/sh "$onceMore" "$wine" ./veldrak.exe a </dev/null | tr -d '\r' | sed 's/ *$//' >"$work/stream")
  [ "$(wc -l <"$work/stream")" -eq 51 ] || fail "the redirected run: $(cat "$work/stream")"
  command_line "wine veldrak.exe a"
  { tail -n 23 "$work/stream"; echo '$'; } | expectPicture || exit 1
  [ "$(format '#{cursor_x},#{cursor_y}')" = "2,23" ] || fail "cursor after the run: $(format '#{cursor_x},#{cursor_y}')"
  ;;

keys)
  # Ctrl+C and Ctrl+S are ordinary keys for the run: neither breaks nor
  # pauses it, and it goes on to its closing report.
  start
  feed
  command_line "wine veldrak.exe price"
  waitFor shows "is in checking..." || fail "the survey did not start"
  keysTaken C-c C-s
  running || fail "the run ended on Ctrl+C or Ctrl+S"
  touch "$work/stop"
  waitFor atPrompt || fail "the run did not end (halted by Ctrl+S?)"
  shows "Unterbrochen" && fail "Ctrl+C broke the run"
  lines=$(($(wc -l <"$work/run/VELDRAK.EIN") - 1))
  [ "$(picture | grep -v '^$' | tail -n 2)" = "$(printf 'Read and killed: %s lines.\n$' "$lines")" ] ||
    fail "the end of the run"
  ;;

stream)
  # Standard output redirected: the console is cleared all the same, the
  # file gets the bytes unchanged (CR LF line ends), and no key is awaited.
  start
  command_line "echo mark; wine veldrak.exe nosuch > out.txt; echo ended \$?"
  waitFor shows "ended 0" || fail "the run did not end by itself"
  shows "mark" && fail "the console was not cleared"
  want=$(printf "not found.\r\n\r\n\r\nSTOP in Zeile Keine Zeilennummer in Modul VELDRAK  an Adresse XXXX:XXXX\r\n" | od -An -c)
  got=$(tail -c 89 "$work/run/out.txt" | sed 's/Adresse [0-9A-F]\{4\}:[0-9A-F]\{4\}/Adresse XXXX:XXXX/' | od -An -c)
  [ "$want" = "$got" ] || fail "the end of out.txt: $got"
  shows "Beliebige Taste" && fail "a key prompt on the console"
  grep -q $'\x1b' "$work/run/out.txt" && fail "a control sequence in out.txt"
  ;;

job)
  # veldrak-run.exe starts the tool without the user's console: what the
  # console showed stays, and the job's own words follow it. /? shows its
  # help.
  start
  cp "$(dirname "$exe")/veldrak-run.exe" "$work/run/"
  command_line "echo mark; wine veldrak-run.exe price -i VELDRAK.EIN -o out.csv; echo ended \$?"
  waitFor shows "ended 0" || fail "the job did not end cleanly"
  picture | grep -qx mark || fail "the job cleared the console"
  [ "$(head -c 12 "$work/run/out.csv")" = '"Name";"Qty"' ] || fail "out.csv: $(head -c 40 "$work/run/out.csv")"
  command_line "wine veldrak-run.exe '/?' | head -n 1; echo helped \$?"
  waitFor shows "helped 0" || fail "/? did not end cleanly"
  shows "Usage: veldrak-run" || fail "/? showed no help"
  ;;

printer)
  # The printer-echo key reaches the run as a key: Ctrl+P once switches the
  # echo on, and what the screen shows from then on also goes to LPT1,
  # mapped to a file.
  start
  : >"$work/printed"
  ln -s "$work/printed" "$WINEPREFIX/dosdevices/lpt1"
  feed
  command_line "wine veldrak.exe price"
  waitFor shows "is in checking..." || fail "the survey did not start"
  keysTaken C-p
  touch "$work/stop"
  waitFor atPrompt || fail "the run did not end"
  lines=$(($(wc -l <"$work/run/VELDRAK.EIN") - 1))
  want=$(printf 'Maximum of 3 columns.\r\nMinimum of 3 columns.\r\nA sum of %s lines.\r\nSorting by column 2 \r\nColumn identified as column 2  (last found string)\r\nRead and killed: %s lines.\r\n' \
    "$((lines + 1))" "$lines")
  printedAll() { [ "$(cat "$work/printed" 2>/dev/null)" = "$want" ]; }
  waitFor printedAll || fail "printed: $(cat -A "$work/printed" 2>/dev/null)"
  ;;

cp1252 | cp65001)
  # The user's own text in the console's code page, set with chcp in an
  # interactive cmd: the column name typed in it is found in a table of that
  # code page, and the screen shows it as typed. Found with chcp 1252: the
  # name Größe was found and shown as gr÷▀e. The program's own texts keep
  # their glyphs. The name is typed once chcp has shown the code page in
  # effect.
  start
  if [ "$scenario" = cp1252 ]; then
    printf 'Name;Gr\366\337e;Qty\r\nApple;1;2\r\nPear;3;4\r\n' >"$work/run/VELDRAK.EIN"
  else
    printf 'Name;Gr\303\266\303\237e;Qty\r\nApple;1;2\r\nPear;3;4\r\n' >"$work/run/VELDRAK.EIN"
  fi
  page=${scenario#cp}
  # cmd's prompt: the run's directory as Windows names it under wine.
  cmdPath="Z:$(cd "$work/run" && pwd -P | tr / '\\')>"
  command_line "wine cmd"
  cmdPrompt() { [ "$(picture | grep -v '^$' | tail -n 1)" = "$cmdPath" ]; }
  waitFor cmdPrompt || fail "no prompt of cmd"
  command_line "chcp $page"
  waitFor eval 'picture | grep -qx "Active code page: $page"' || fail "chcp did not show the code page"
  waitFor cmdPrompt || fail "no prompt of cmd after chcp"
  command_line "veldrak.exe Größe"
  { groesseFoundScreen | sed '$d'; printf '\n%s\n' "$cmdPath"; } | expectPicture || exit 1
  command_line "veldrak.exe Maß"
  waitFor shows "Column 'maß' not found." || fail "the name not found"
  answer x
  waitFor cmdPrompt || fail "the prompt was not answered"
  command_line exit
  waitFor atPrompt || fail "cmd did not end"
  ;;

unit)
  start
  command_line "wine $program > result.txt 2>&1; echo \"status \$?\" >> result.txt"
  finished() { grep -q '^status ' "$work/run/result.txt" 2>/dev/null; }
  waitFor finished || fail "the test program did not end"
  cat "$work/run/result.txt"
  grep -qx 'status 0' "$work/run/result.txt" || fail "the test program failed"
  grep -q 'SKIPPED' "$work/run/result.txt" && fail "skipped in the pane: no console"
  ;;

*)
  echo "unknown scenario $scenario"
  exit 2
  ;;
esac
echo "ok [$scenario]"
