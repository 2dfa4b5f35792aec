#!/usr/bin/env bash
# Builds the Windows zip from this build tree, or checks a built one: it
# holds the two programs, zeth2pas.exe and zethcheck.exe, static, the
# README, the licence, their manuals as text and the example host as in the
# source tree; under Wine, the converter it holds converts the bundled
# example byte for byte, and its zethcheck names a warning in an outline.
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
    host/unicodehost.pas host/unicodetree.pas lazarus/notes.zeth lazarus/zethhost.lpi
    lazarus/zethhost.lpr my_outline.zeth split_tree.sh)
  local want=("$top/LICENSE" "$top/README.md" "$top/zeth2pas-manual.txt" "$top/zeth2pas.exe"
    "$top/zethcheck-manual.txt" "$top/zethcheck.exe" "${examples[@]/#/$top/examples/}")
  local files
  files=$(cd "$unpacked" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  [[ $files == "$(printf '%s\n' "${want[@]}" | LC_ALL=C sort)" ]] ||
    fail "$zip holds:"$'\n'"$files"$'\n'"instead of:"$'\n'"$(printf '%s\n' "${want[@]}" | LC_ALL=C sort)"

  local doc
  for doc in README.md LICENSE "${examples[@]/#/examples/}"; do
    cmp -s "$unpacked/$top/$doc" "$source/$doc" || fail "$doc differs from the source"
  done
  local program manual
  for program in zeth2pas zethcheck; do
    manual=$unpacked/$top/$program-manual.txt
    grep -q '^NAME$' "$manual" || fail "the manual $program-manual.txt has no NAME section"
    grep -q "^ *$program  *- " "$manual" || fail "$program-manual.txt is not the manual of $program"
    if grep -q $'\b' "$manual"; then
      fail "the manual $program-manual.txt holds terminal overstrikes"
    fi

    # Nothing to ship beside it: it imports only DLLs that every Windows has.
    local imports
    imports=$(x86_64-w64-mingw32-objdump -p "$unpacked/$top/$program.exe" |
      sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort)
    [[ -n $imports ]] || fail "cannot read the imports of $program.exe"
    local dll
    for dll in $imports; do
      case $dll in
        kernel32.dll | msvcrt.dll | shell32.dll) ;;
        *) fail "$program.exe needs $dll, which Windows does not have" ;;
      esac
    done
  done

  local out=$dir/out
  wine "$unpacked/$top/zeth2pas.exe" "$source/examples/my_outline.zeth" >"$out" ||
    fail "zeth2pas.exe from the zip failed"
  cmp "$out" "$source/tests/fixtures/worked_example.expected" ||
    fail "zeth2pas.exe from the zip converts the example differently"

  # zethcheck.exe passes the example (notes only, status 0) and stops at a
  # lower-case keyword with status 1, naming its line.
  local status=0
  (cd "$source/examples" && wine "$unpacked/$top/zethcheck.exe" my_outline.zeth) >"$out" ||
    status=$?
  [[ $status -eq 0 ]] || fail "zethcheck.exe from the zip exited with $status on the example"
  grep -q '^my_outline.zeth: note: 2 nodes, ' "$out" ||
    fail "zethcheck.exe from the zip wrote no summary for the example:"$'\n'"$(cat "$out")"
  printf 'NODE\r\nnode Milk\r\nDONE\r\nSTOP\r\n' >"$dir/warned.zeth"
  status=0
  (cd "$dir" && wine "$unpacked/$top/zethcheck.exe" warned.zeth) >"$out" || status=$?
  [[ $status -eq 1 ]] || fail "zethcheck.exe from the zip exited with $status on a warning, not 1"
  grep -qxF "warned.zeth:2:1: warning: keyword 'node' in the wrong case, line passed over (keywords are upper case: 'NODE')" "$out" ||
    fail "zethcheck.exe from the zip wrote for a lower-case keyword:"$'\n'"$(cat "$out")"
  echo "zip_test: $zip checked"
}

case ${1:-} in
  build) shift && build "$@" ;;
  check) shift && check "$@" ;;
  *) fail "usage: zip_test.sh build CPACK CPACK_CONFIG DIR | check DIR PREFIX SOURCE_DIR" ;;
esac
