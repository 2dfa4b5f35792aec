#!/usr/bin/env bash
# The README's uninstall line for `cmake --install`, run as printed after an
# install under a scratch prefix: it removes every file and every directory
# the install made, and leaves each directory that was there before, with
# what it holds, as it was; a second install over the first changes nothing.
# The install is from a tree of this source holding this build's programs,
# so that the lists the line reads are this test's alone.
#   uninstall_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

source "$(dirname "$0")/own_tree.sh"

build_dir=$1
source_dir=$2

fail() {
  echo "uninstall_test: $*" >&2
  exit 1
}

line=$(grep -m 1 '^    xargs rm -f < build/release/install_manifest.txt' "$source_dir/README.md") ||
  fail "the README shows no uninstall line for the install manifest"
line=${line#    }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The line names build/release: here that is the tree holding the build
# under test.
mkdir -p "$work/cwd/build"
tree=$work/cwd/build/release
own_tree "$source_dir" "$build_dir" "$tree" || fail "no build tree of its own"

# Each case: the directories (and a file) there before, and how many installs.
cases=(
  'empty prefix:1:'
  'man1 and doc there before:1:share/man/man1 share/doc share/man/man1/other.1'
  'installed twice:2:share/man'
)
for case in "${cases[@]}"; do
  IFS=: read -r name installs before <<<"$case"
  prefix=$work/prefix
  rm -rf "$prefix"
  mkdir "$prefix"
  for path in $before; do
    if [[ $path == *.1 ]]; then echo other >"$prefix/$path"; else mkdir -p "$prefix/$path"; fi
  done
  was=$(cd "$prefix" && find . | LC_ALL=C sort)
  for _ in $(seq "$installs"); do
    cmake --install "$tree" --prefix "$prefix" >"$work/install.out" 2>&1 ||
      fail "$name: the install failed:"$'\n'"$(cat "$work/install.out")"
  done
  [[ -f $prefix/share/man/man1/zeth2pas.1.gz ]] || fail "$name: the install put no manual page"
  (cd "$work/cwd" && sh -c "$line") || fail "$name: the uninstall line failed"
  now=$(cd "$prefix" && find . | LC_ALL=C sort)
  [[ $now == "$was" ]] || fail "$name: the prefix held"$'\n'"$was"$'\n'"and holds after the uninstall"$'\n'"$now"
done
echo "uninstall_test: passed"
