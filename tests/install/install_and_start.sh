#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR, starts the installed program in a private tmux
# server at 80x25, and renders the installed manual page with man's warnings on.
#
# usage: install_and_start.sh CMAKE BUILD_DIR BINDIR MANDIR
#   BINDIR and MANDIR are the install directories relative to the prefix.
# Exits 77 (skipped) when tmux or man is missing.
set -euo pipefail

cmake=$1 build=$2 bindir=$3 mandir=$4

for tool in tmux man; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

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

# A prefix other than the default shows that both DESTDIR and the prefix are honoured.
prefix=/opt/labelwright-test
DESTDIR=$scratch/stage "$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log"; fail "cmake --install failed"; }

program=$scratch/stage$prefix/$bindir/labelwright
page=$scratch/stage$prefix/$mandir/man1/labelwright.1
[[ -x $program ]] || fail "no executable at $program"
[[ -f $page ]] || fail "no manual page at $page"
echo "installed: $program"
echo "installed: $page"

# The manual page renders at 80 columns with no warning from man or groff.
status=0
MANWIDTH=80 MANPAGER=cat PAGER=cat man --warnings -l "$page" >"$scratch/man.out" \
  2>"$scratch/man.err" || status=$?
((status == 0)) || { cat "$scratch/man.err" >&2; fail "man exited with status $status"; }
if [[ -s $scratch/man.err ]]; then
  cat "$scratch/man.err" >&2
  fail "man --warnings reported the above"
fi
for heading in NAME SYNOPSIS DESCRIPTION KEYS SETTINGS PRINTING "EXIT STATUS" ENVIRONMENT \
  FILES NOTES; do
  grep -q "^$heading\$" "$scratch/man.out" || fail "the manual page has no $heading section"
done
echo "manual page: renders without warnings"

# The installed program starts on a terminal. remain-on-exit keeps the pane readable after
# the program has ended, so that its exit status can be told apart from a pane never shown.
cat >"$scratch/tmux.conf" <<'EOF'
set -g remain-on-exit on
set -g status off
EOF
tmux -S "$socket" -f "$scratch/tmux.conf" new-session -d -x 80 -y 25 -s install "$program"

deadline=$((SECONDS + 10))
while :; do
  screen=$(tmux -S "$socket" capture-pane -p -t install 2>/dev/null || true)
  if grep -q "Labelwright" <<<"$screen"; then
    echo "program: started, its screen shows \"Labelwright\""
    break
  fi
  state=$(tmux -S "$socket" display-message -p -t install '#{pane_dead} #{pane_dead_status}' \
    2>/dev/null || true)
  if [[ $state == "1 0" ]]; then
    # A program that has no screen of its own yet ends at once, successfully.
    echo "program: started in tmux and ended with status 0 before drawing a screen"
    break
  fi
  if [[ $state == 1\ * ]]; then
    printf '%s\n' "$screen" >&2
    fail "the program ended with status ${state#1 }"
  fi
  ((SECONDS < deadline)) || {
    printf '%s\n' "$screen" >&2
    fail "the program's screen did not appear within 10 seconds"
  }
  sleep 0.1
done
echo "PASS"
