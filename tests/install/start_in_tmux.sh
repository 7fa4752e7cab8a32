#!/usr/bin/env bash
# Starts PROGRAM in a private tmux server at 80x25 and waits, with a deadline, until its
# first screen is up: the title bar on row 23 and the recipient prompt on row 16. Fails if
# the program ends before that.
#
# usage: start_in_tmux.sh PROGRAM
set -euo pipefail

program=$1
scratch=$(mktemp -d)
socket=$scratch/tmux.socket
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# remain-on-exit keeps the pane readable after the program has ended, so that its exit
# status can be told apart from a pane that never showed anything.
cat >"$scratch/tmux.conf" <<'CONF'
set -g remain-on-exit on
set -g status off
CONF
tmux -S "$socket" -f "$scratch/tmux.conf" new-session -d -x 80 -y 25 -s start "$program"

deadline=$((SECONDS + 10))
while :; do
  screen=$(tmux -S "$socket" capture-pane -p -t start 2>/dev/null || true)
  title=$(sed -n 23p <<<"$screen")
  prompt=$(sed -n 16p <<<"$screen")
  if [[ $title == *Labelwright* && $prompt == *RECIPIENT* ]]; then
    echo "started: the title bar and the recipient prompt are on the screen"
    exit 0
  fi
  state=$(tmux -S "$socket" display-message -p -t start '#{pane_dead} #{pane_dead_status}' \
    2>/dev/null || true)
  if [[ $state == 1\ * ]]; then
    printf '%s\n' "$screen" >&2
    fail "$program ended with status ${state#1 }"
  fi
  if ((SECONDS >= deadline)); then
    printf '%s\n' "$screen" >&2
    fail "the screen of $program did not appear within 10 seconds"
  fi
  sleep 0.1
done
