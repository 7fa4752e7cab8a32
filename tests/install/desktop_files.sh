#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and checks the desktop entry and the AppStream
# metainfo file there: desktop-file-validate and appstreamcli (without the network) pass on
# them, and on the installed tree as a whole, where the metainfo names the desktop entry.
#
# usage: desktop_files.sh CMAKE BUILD_DIR DATADIR
#   DATADIR is the data directory relative to the prefix.
# Exits 77 (skipped) after the check that both are installed when desktop-file-validate or
# appstreamcli is missing.
set -euo pipefail

datadir=$3
source "$(dirname "$0")/stage.sh" "$1" "$2"
data=$staged/$datadir
entry=$data/applications/labelwright.desktop
metainfo=$data/metainfo/org.example.labelwright.metainfo.xml
for file in "$entry" "$metainfo"; do
  [[ -f $file ]] || fail "not installed: $file"
done
echo "installed: $entry"
echo "installed: $metainfo"

for tool in desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (Debian: desktop-file-utils, appstream)"
    exit 77
  fi
done

# Its warnings and hints leave the exit status at 0: any word from it fails the test.
report=$(desktop-file-validate "$entry" 2>&1) && [[ -z $report ]] ||
  { printf '%s\n' "$report"; fail "desktop-file-validate found the above in $entry"; }
echo "desktop-file-validate: $entry passes"
appstreamcli validate --no-net --pedantic --explain "$metainfo" ||
  fail "appstreamcli found the above in $metainfo"
appstreamcli validate-tree --no-net --pedantic --explain "$staged" ||
  fail "appstreamcli found the above in the installed tree"
echo "appstreamcli: $metainfo and the installed tree pass"
echo "PASS"
