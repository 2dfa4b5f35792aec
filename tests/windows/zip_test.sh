#!/usr/bin/env bash
# Builds the Windows zip from this build tree, or checks a built one: it
# holds the program, static, the README, the licence, the manual as text and
# the example host as in the source tree, and the program it holds converts
# the bundled example byte for byte under Wine.
#   zip_test.sh build CPACK CPACK_CONFIG DIR
#   zip_test.sh check DIR PREFIX SOURCE_DIR
set -euo pipefail

fail() {
  echo "zip_test: $*" >&2
  exit 1
}

build() {
  local cpack=$1 config=$2 dir=$3
  rm -rf "$dir"
  "$cpack" -G ZIP --config "$config" -B "$dir"
}

check() {
  local dir=$1 source=$3
  export WINEPREFIX=$2 WINEDEBUG=-all LC_ALL=C.UTF-8
  local zips=("$dir"/zeth2pas-*-win64.zip)
  [[ ${#zips[@]} -eq 1 && -f ${zips[0]} ]] || fail "expected one zeth2pas-*-win64.zip in $dir"
  local zip=${zips[0]} top
  top=$(basename "$zip" .zip)

  local unpacked=$dir/unpacked
  rm -rf "$unpacked"
  mkdir -p "$unpacked"
  (cd "$unpacked" && cmake -E tar xf "$zip")

  local examples=(Makefile host/host.pas host/nodetree.pas host/partshost.pas
    host/unicodehost.pas host/unicodetree.pas my_outline.zeth split_tree.sh)
  local want=("$top/LICENSE" "$top/README.md" "$top/zeth2pas-manual.txt" "$top/zeth2pas.exe"
    "${examples[@]/#/$top/examples/}")
  local files
  files=$(cd "$unpacked" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  [[ $files == "$(printf '%s\n' "${want[@]}" | LC_ALL=C sort)" ]] ||
    fail "$zip holds:"$'\n'"$files"$'\n'"instead of:"$'\n'"$(printf '%s\n' "${want[@]}" | LC_ALL=C sort)"

  local doc
  for doc in README.md LICENSE "${examples[@]/#/examples/}"; do
    cmp -s "$unpacked/$top/$doc" "$source/$doc" || fail "$doc differs from the source"
  done
  grep -q '^NAME$' "$unpacked/$top/zeth2pas-manual.txt" || fail "the manual has no NAME section"
  if grep -q $'\b' "$unpacked/$top/zeth2pas-manual.txt"; then
    fail "the manual holds terminal overstrikes"
  fi

  # Nothing to ship beside it: it imports only DLLs that every Windows has.
  local imports
  imports=$(x86_64-w64-mingw32-objdump -p "$unpacked/$top/zeth2pas.exe" |
    sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort)
  [[ -n $imports ]] || fail "cannot read the imports of zeth2pas.exe"
  local dll
  for dll in $imports; do
    case $dll in
      kernel32.dll | msvcrt.dll | shell32.dll) ;;
      *) fail "zeth2pas.exe needs $dll, which Windows does not have" ;;
    esac
  done

  local out=$dir/out
  wine "$unpacked/$top/zeth2pas.exe" "$source/examples/my_outline.zeth" >"$out" ||
    fail "zeth2pas.exe from the zip failed"
  cmp "$out" "$source/tests/fixtures/worked_example.expected" ||
    fail "zeth2pas.exe from the zip converts the example differently"
  echo "zip_test: $zip checked"
}

case ${1:-} in
  build) shift && build "$@" ;;
  check) shift && check "$@" ;;
  *) fail "usage: zip_test.sh build CPACK CPACK_CONFIG DIR | check DIR PREFIX SOURCE_DIR" ;;
esac
