#!/usr/bin/env bash
# The README's install route from the build, into a scratch prefix in place
# of /usr/local: `cmake --install` puts both programs, their compressed
# manual pages, the copyright, the changelog and the example host there,
# and the README's uninstall line, run as printed from a folder where
# build/release is a tree of this source holding this build's programs (its
# own, so that the lists the line reads are this test's), with /usr/local
# read as the prefix, leaves no file and no folder of the project behind.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

source "$(dirname "$0")/own_tree.sh"

build=$1
readme=$2/README.md

fail() {
  echo "install_test: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
mkdir "$prefix" "$work/cwd" "$work/cwd/build"
tree=$work/cwd/build/release
own_tree "$2" "$build" "$tree" || fail "no build tree of its own"

grep -q '^    cmake --preset release && cmake --build --preset release && cmake --install build/release$' \
  "$readme" || fail "the README shows no cmake --install of build/release"
uninstall=$(grep -m 1 '^    xargs rm -f < build/release/install_manifest.txt' "$readme") ||
  fail "the README shows no uninstall line"
uninstall=${uninstall#    }

cmake --install "$tree" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$work/install.log")"
files=$(cd "$prefix" && find . -type f | LC_ALL=C sort)
want='./bin/zeth2pas
./bin/zethcheck
./share/doc/zeth2pas/changelog.gz
./share/doc/zeth2pas/copyright
./share/doc/zeth2pas/examples/Makefile
./share/doc/zeth2pas/examples/host/host.pas
./share/doc/zeth2pas/examples/host/nodetree.pas
./share/doc/zeth2pas/examples/host/partshost.pas
./share/doc/zeth2pas/examples/host/unicodehost.pas
./share/doc/zeth2pas/examples/host/unicodetree.pas
./share/doc/zeth2pas/examples/lazarus/notes.zeth
./share/doc/zeth2pas/examples/lazarus/zethhost.lpi
./share/doc/zeth2pas/examples/lazarus/zethhost.lpr
./share/doc/zeth2pas/examples/my_outline.zeth
./share/doc/zeth2pas/examples/split_tree.sh
./share/man/man1/zeth2pas.1.gz
./share/man/man1/zethcheck.1.gz'
[[ $files == "$want" ]] || fail "cmake --install put:"$'\n'"$files"$'\n'"instead of:"$'\n'"$want"
[[ -x $prefix/bin/zeth2pas && -x $prefix/bin/zethcheck ]] || fail "the installed programs are not executable"

# The uninstall line; what may stay are the prefix's own folders (bin,
# share/man/man1), which /usr/local has anyway.
uninstall=${uninstall//\/usr\/local/$prefix}
(cd "$work/cwd" && sh -c "$uninstall") || fail "the uninstall line failed: $uninstall"
left=$(cd "$prefix" && find . -mindepth 1 \( -type f -o -path '*zeth*' \) | LC_ALL=C sort)
[[ -z $left ]] || fail "after the uninstall line, $prefix holds:"$'\n'"$left"
echo "install_test: passed"
