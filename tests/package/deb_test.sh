#!/usr/bin/env bash
# Builds the Debian package from this build tree, or checks a built one: it
# holds exactly the program and its manual page, and the program it installs
# converts the bundled example byte for byte.
#   deb_test.sh build CPACK CPACK_CONFIG DIR
#   deb_test.sh check DIR EXAMPLE EXPECTED MAN_PAGE
set -euo pipefail

fail() {
  echo "deb_test: $*" >&2
  exit 1
}

build() {
  local cpack=$1 config=$2 dir=$3
  rm -rf "$dir"
  "$cpack" -G DEB --config "$config" -B "$dir"
}

check() {
  local dir=$1 example=$2 expected=$3 man_page=$4

  if ! command -v dpkg-deb >/dev/null; then
    [[ ${CI:-} == true ]] && fail "dpkg-deb is not installed, and CI must check the package"
    echo "dpkg-deb is not installed; skipping" >&2
    exit 77
  fi

  local debs=("$dir"/zeth2pas_*.deb)
  [[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one zeth2pas_*.deb in $dir"
  local deb=${debs[0]}

  [[ $(dpkg-deb --field "$deb" Package) == zeth2pas ]] || fail "$deb: wrong Package field"
  [[ -n $(dpkg-deb --field "$deb" Depends) ]] || fail "$deb: no Depends field"

  # Directories aside, the package holds these two files and nothing else.
  local files
  files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
  local want=$'./usr/bin/zeth2pas\n./usr/share/man/man1/zeth2pas.1'
  [[ $files == "$want" ]] || fail "$deb holds:"$'\n'"$files"$'\n'"instead of:"$'\n'"$want"

  root=$(mktemp -d)  # global: the EXIT trap runs after this function returns
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -x "$deb" "$root"

  local program=$root/usr/bin/zeth2pas
  [[ -x $program ]] || fail "the installed program is not executable"
  local status=0
  "$program" "$example" >"$root/out" 2>"$root/err" || status=$?
  [[ $status -eq 0 ]] || fail "the installed program exited with $status: $(cat "$root/err")"
  [[ ! -s $root/err ]] || fail "the installed program wrote to standard error: $(cat "$root/err")"
  cmp "$root/out" "$expected" || fail "the installed program's output differs from $expected"

  cmp "$root/usr/share/man/man1/zeth2pas.1" "$man_page" ||
    fail "the installed manual page differs from $man_page"
}

case ${1:-} in
  build) shift && build "$@" ;;
  check) shift && check "$@" ;;
  *) fail "usage: deb_test.sh build CPACK CONFIG DIR | check DIR EXAMPLE EXPECTED MAN_PAGE" ;;
esac
