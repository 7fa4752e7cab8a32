# The set-up the install tests share, sourced by each: a scratch folder removed on exit, `fail`,
# and the build installed into the scratch folder with DESTDIR, at a prefix other than the
# default, which shows that both DESTDIR and the prefix are honoured.
#
# usage: source stage.sh CMAKE BUILD_DIR
#   sets `scratch`, and `staged`: the installed prefix as it lies in the scratch folder.

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

prefix=/opt/labelwright-test
DESTDIR=$scratch/stage "$1" --install "$2" --prefix "$prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log"; fail "cmake --install failed"; }
staged=$scratch/stage$prefix
