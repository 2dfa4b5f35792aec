# Sourced by the install tests. own_tree SOURCE BUILD TREE: makes TREE a
# build tree of SOURCE's install rules that holds BUILD's programs, byte for
# byte, and its own compressed pages, so that `cmake --install TREE` installs
# what BUILD would, and writes its install_manifest.txt and install_dirs.txt
# in TREE: the list the uninstall line reads is this test's alone, never the
# one another install (or the user's own) left in BUILD. Fails, saying why,
# if the tree cannot be made.
# shellcheck shell=bash
own_tree() {
  local source=$1 build=$2 tree=$3 program log
  log=$(mktemp)
  # The install rules are the same for every build type and compiler, so the
  # tree is configured natively, without tests, whatever BUILD targets.
  if ! cmake -S "$source" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$log" 2>&1 ||
    ! cmake --build "$tree" --target compressed_docs >>"$log" 2>&1; then
    echo "own_tree: cannot make a build tree in $tree:" >&2
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
  for program in zeth2pas zethcheck; do
    cp -p "$build/$program" "$tree/$program" || return 1
  done
}
