#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR, renders the installed manual page with man's
# warnings on, and starts the installed program in a private tmux server at 80x25.
#
# usage: install_and_start.sh CMAKE BUILD_DIR BINDIR MANDIR
#   BINDIR and MANDIR are the install directories relative to the prefix.
# Exits 77 (skipped) when tmux or man is missing.
set -euo pipefail

bindir=$3 mandir=$4

for tool in tmux man; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

source "$(dirname "$0")/stage.sh" "$1" "$2"

program=$staged/$bindir/labelwright
page=$staged/$mandir/man1/labelwright.1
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

# The installed program starts on a terminal.
"$(dirname "$0")/start_in_tmux.sh" "$program"
echo "PASS"
