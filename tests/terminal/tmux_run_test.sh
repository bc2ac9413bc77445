#!/usr/bin/env bash
# veldrak-run's progress line in a real terminal: a detached tmux session of
# 80 x 25 running an interactive bash. The tool is started through a script
# that waits three seconds first, so the job runs longer than a second on any
# machine. The line must show on the terminal while the job runs, be wiped
# when it ends, and never reach a standard error that is not a terminal.
#
#   tmux_run_test.sh VELDRAK_RUN VELDRAK
set -u
run=$(realpath "$1")
tool=$(realpath "$2")
scenario=progress
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }

work=$(mktemp -d)
sock="veldrak-run-$$"
source "$(dirname "$0")/tmux_pane.sh"
trap 'diagnose "$?"; T kill-server 2>/dev/null; rm -rf "$work"' EXIT
running() { [ "$(format '#{pane_current_command}')" != bash ]; }

mkdir -p "$work/run"
cp "$(dirname "$0")/../../examples/VELDRAK.EIN" "$work/run/table.csv"
printf '#!/bin/sh\nsleep 3\nexec %s "$@"\n' "$tool" >"$work/slow"
chmod +x "$work/slow"
newPane "env -i PATH=/usr/bin:/bin HOME='$work' HISTFILE= LC_ALL=C.UTF-8 TERM=screen PS1='$ ' $exitsKept bash --norc --noprofile -i"

command_line "$run --tool $work/slow Price -i table.csv -o out.csv; echo \"exit \$?\""
waitFor shows "veldrak-run: 0 B of 119 B, 0 B/s" || fail "no progress line while the job runs"
waitFor shows "exit 0" || fail "the job did not end with 0"
! shows "veldrak-run:" || fail "the progress line was not wiped"
[ -s "$work/run/out.csv" ] || fail "no output"

command_line "clear; $run --tool $work/slow Price -i table.csv -o out2.csv 2>err.txt; echo \"exit \$?\""
waitFor shows "exit 0" || fail "the second job did not end with 0"
[ ! -s "$work/run/err.txt" ] || fail "a progress line went to a file: $(cat -A "$work/run/err.txt")"
echo "the progress line shows on the terminal only, and is wiped at the end"
