#!/usr/bin/env bash
# Builds the Debian packages from this build tree, or checks built ones: the
# main package holds exactly the stripped program, which loads no shared
# library but the C library's, its manual page, copyright and changelog, and
# the example host as in the source tree, readable by all and run by none;
# and converts the bundled example byte for byte; with the -dbgsym package
# unpacked beside it, addr2line names the function in a run-time error
# report (LOCATIONS code-offsets; a build whose reports hold bare addresses
# skips that, with status 77); its code is byte for byte that of the
# build's executable; and lintian finds no error and no warning. Without the
# tools for that package, packaging stops and names them.
#   deb_test.sh build CPACK CPACK_CONFIG DIR
#   deb_test.sh check DIR EXAMPLE EXPECTED MAN_PAGE COPYRIGHT LIBRARIES LOCATIONS
#   deb_test.sh same-code DIR PROGRAM
#   deb_test.sh lintian DIR
#   deb_test.sh refuse CPACK CPACK_CONFIG DIR
# LIBRARIES is c-library-only where the build links the C++ run-time in,
# any where it stays shared (the sanitizer builds).
set -euo pipefail

source "$(dirname "$0")/require_tools.sh"

fail() {
  echo "deb_test: $*" >&2
  exit 1
}

build() {
  local cpack=$1 config=$2 dir=$3
  require_tools file binutils dpkg-shlibdeps dpkg
  rm -rf "$dir"
  "$cpack" -G DEB --config "$config" -B "$dir"
}

# Sets `deb` and `dbgsym` to the two packages in `dir`.
find_packages() {
  local dir=$1
  local debs=("$dir"/zeth2pas_*.deb) dbgsyms=("$dir"/zeth2pas-dbgsym_*.*deb)
  [[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one zeth2pas_*.deb in $dir"
  [[ ${#dbgsyms[@]} -eq 1 && -f ${dbgsyms[0]} ]] ||
    fail "expected one zeth2pas-dbgsym package in $dir (CPack builds it only when file," \
      "objcopy and readelf are there when it runs)"
  deb=${debs[0]}
  dbgsym=${dbgsyms[0]}
}

# Directories and links aside, the files that `package` holds, sorted.
files_of() {
  dpkg-deb --contents "$1" | awk '$1 ~ /^-/ { print $6 }' | LC_ALL=C sort
}

# The examples in the package are the source tree's, byte for byte, and
# none is executable: the Makefile runs the split script through sh.
check_examples() {
  local deb=$1 shipped=$2 source=$3 file modes
  while IFS= read -r file; do
    cmp "$shipped/$file" "$source/$file" || fail "the shipped example $file differs from $source/$file"
  done < <(cd "$shipped" && find . -type f | sed 's|^\./||')
  modes=$(dpkg-deb --contents "$deb" | awk '$6 ~ /\/examples\/.*[^\/]$/ && $1 != "-rw-r--r--" { print $1, $6 }')
  [[ -z $modes ]] || fail "shipped examples not readable by all, or executable:"$'\n'"$modes"
}

check() {
  local dir=$1 example=$2 expected=$3 man_page=$4 copyright=$5 libraries=$6 locations=$7
  require_tools dpkg-deb binutils gzip
  find_packages "$dir"

  [[ $(dpkg-deb --field "$deb" Package) == zeth2pas ]] || fail "$deb: wrong Package field"
  [[ $(dpkg-deb --field "$deb" Section) == devel ]] || fail "$deb: Section is not devel"
  [[ -n $(dpkg-deb --field "$deb" Depends) ]] || fail "$deb: no Depends field"
  local version
  version=$(dpkg-deb --field "$deb" Version)
  [[ $(dpkg-deb --field "$dbgsym" Package) == zeth2pas-dbgsym ]] || fail "$dbgsym: wrong Package field"
  [[ $(dpkg-deb --field "$dbgsym" Depends) == "zeth2pas (= $version)" ]] ||
    fail "$dbgsym does not depend on exactly zeth2pas $version"

  local files want
  files=$(files_of "$deb")
  want=$'./usr/bin/zeth2pas
./usr/share/doc/zeth2pas/changelog.gz
./usr/share/doc/zeth2pas/copyright
./usr/share/doc/zeth2pas/examples/Makefile
./usr/share/doc/zeth2pas/examples/host/host.pas
./usr/share/doc/zeth2pas/examples/host/nodetree.pas
./usr/share/doc/zeth2pas/examples/host/partshost.pas
./usr/share/doc/zeth2pas/examples/host/unicodehost.pas
./usr/share/doc/zeth2pas/examples/host/unicodetree.pas
./usr/share/doc/zeth2pas/examples/my_outline.zeth
./usr/share/doc/zeth2pas/examples/split_tree.sh
./usr/share/man/man1/zeth2pas.1.gz'
  [[ $files == "$want" ]] || fail "$deb holds:"$'\n'"$files"$'\n'"instead of:"$'\n'"$want"

  root=$(mktemp -d)  # global: the EXIT trap runs after this function returns
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -x "$deb" "$root"
  dpkg-deb -x "$dbgsym" "$root"

  local program=$root/usr/bin/zeth2pas
  [[ -x $program ]] || fail "the installed program is not executable"
  local status=0
  "$program" "$example" >"$root/out" 2>"$root/err" || status=$?
  [[ $status -eq 0 ]] || fail "the installed program exited with $status: $(cat "$root/err")"
  [[ ! -s $root/err ]] || fail "the installed program wrote to standard error: $(cat "$root/err")"
  cmp "$root/out" "$expected" || fail "the installed program's output differs from $expected"

  gzip -dc "$root/usr/share/man/man1/zeth2pas.1.gz" | cmp - "$man_page" ||
    fail "the installed manual page differs from $man_page"
  cmp "$root/usr/share/doc/zeth2pas/copyright" "$copyright" ||
    fail "the installed copyright file differs from $copyright"
  [[ $(gzip -dc "$root/usr/share/doc/zeth2pas/changelog.gz" | head -n 1) == "zeth2pas ($version) "* ]] ||
    fail "the changelog's latest entry is not for version $version"
  check_examples "$deb" "$root/usr/share/doc/zeth2pas/examples" "$(dirname "$example")"

  # The program is stripped, and its debug information is where a debugger
  # and addr2line look for it: under its build ID in the -dbgsym package.
  local sections build_id debug_file
  sections=$(readelf -S -W "$program")
  [[ $sections != *" .debug_info "* && $sections != *" .symtab "* ]] ||
    fail "the installed program still has its symbols or debug information"
  # Start-up is most of a run on a small outline, and loading the shared C++
  # run-time took longer than cat's whole run on one: only the C library's.
  if [[ $libraries == c-library-only ]]; then
    local needed
    needed=$(readelf -d -W "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' |
      grep -v -x -E 'lib[cm]\.so\.[0-9.]+|ld-linux[-a-z0-9_.]*\.so\.[0-9]+' || true)
    [[ -z $needed ]] ||
      fail "the installed program loads shared libraries beyond the C library's: ${needed//$'\n'/ }"
  fi
  build_id=$(readelf -n "$program" | sed -n 's/^ *Build ID: *//p')
  [[ -n $build_id ]] || fail "the installed program has no build ID"
  debug_file=$root/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug
  [[ $(files_of "$dbgsym") == "./usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" ]] ||
    fail "$dbgsym holds:"$'\n'"$(files_of "$dbgsym")"$'\n'"instead of the debug file for build ID $build_id"

  # A write failure's report, resolved as the README says.
  status=0
  "$program" "$example" >/dev/full 2>"$root/err" || status=$?
  [[ $status -eq 101 ]] || fail "writing to /dev/full: exit status $status, not 101: $(cat "$root/err")"
  local location
  location=$(sed -n '1s/^Runtime error 101 at \$\([0-9A-F]\{8\}\)$/\1/p' "$root/err")
  [[ -n $location ]] || fail "writing to /dev/full: no run-time error report:"$'\n'"$(cat "$root/err")"
  if [[ $locations == addresses ]]; then
    echo "deb_test: skipped naming \$$location with addr2line: the locations are addresses," \
      "not code offsets (built without dl_iterate_phdr)"
    exit 77
  fi
  local named
  named=$(addr2line -f -i -C -e "$debug_file" "0x$location")
  [[ $named == *zeth2pas::OutputWriter::Flush* ]] ||
    fail "with the -dbgsym package, addr2line names \$$location as:"$'\n'"$named"
}

# The packaged program carries exactly the code of the build's executable:
# stripping moved the debug information out and left every byte of code.
same_code() {
  local dir=$1 built=$2
  require_tools dpkg-deb binutils
  find_packages "$dir"
  unpacked=$(mktemp -d)  # global: the EXIT trap runs after this function returns
  trap 'rm -rf "$unpacked"' EXIT
  dpkg-deb -x "$deb" "$unpacked"
  local program=$unpacked/usr/bin/zeth2pas
  code_sections() { readelf -S -W "$1" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) .* [A-Z]*X[A-Z]* .*/\1/p'; }
  local sections
  sections=$(code_sections "$built")
  [[ -n $sections && $sections == *.text* ]] || fail "no code sections found in $built"
  [[ $(code_sections "$program") == "$sections" ]] ||
    fail "the packaged program's code sections differ from the build's:"$'\n'"$sections"
  local section
  for section in $sections; do
    objcopy -O binary --only-section="$section" "$built" "$unpacked/built.code"
    objcopy -O binary --only-section="$section" "$program" "$unpacked/packaged.code"
    cmp -s "$unpacked/built.code" "$unpacked/packaged.code" ||
      fail "the packaged program's $section differs from that of $built"
  done
}

# Packaging with a PATH that holds none of the tools CPack needs for the
# package that ships stops, names each tool and its Debian package, and
# leaves no package behind.
refuse() {
  local cpack=$1 config=$2 dir=$3 tool
  rm -rf "$dir"
  mkdir -p "$dir/bin"
  for tool in sh bash cmake cpack tar gzip; do
    ln -s "$(command -v "$tool")" "$dir/bin/"
  done
  if PATH=$dir/bin "$cpack" -G DEB --config "$config" -B "$dir/out" >"$dir/cpack.out" 2>&1; then
    fail "cpack packaged without the tools:"$'\n'"$(cat "$dir/cpack.out")"
  fi
  local said
  said=$(tr -s ' \n' ' ' <"$dir/cpack.out")
  for tool in 'file (Debian package file)' 'objcopy (Debian package binutils)' \
    'readelf (Debian package binutils)' 'dpkg-shlibdeps (Debian package dpkg-dev)' \
    'dpkg (Debian package dpkg)'; do
    [[ $said == *"$tool"* ]] || fail "cpack did not name $tool:"$'\n'"$(cat "$dir/cpack.out")"
  done
  local made
  made=$(find "$dir" -name '*.deb' -o -name '*.ddeb')
  [[ -z $made ]] || fail "cpack refused, yet left:"$'\n'"$made"
}

lint() {
  local dir=$1
  require_tools lintian
  find_packages "$dir"
  # Errors and warnings fail; information tags are printed but pass.
  lintian --fail-on error,warning --info "$deb" "$dbgsym"
}

case ${1:-} in
  build) shift && build "$@" ;;
  check) shift && check "$@" ;;
  same-code) shift && same_code "$@" ;;
  lintian) shift && lint "$@" ;;
  refuse) shift && refuse "$@" ;;
  *) fail "usage: deb_test.sh build CPACK CONFIG DIR | refuse CPACK CONFIG DIR | check DIR EXAMPLE EXPECTED MAN_PAGE COPYRIGHT" \
    "LIBRARIES LOCATIONS | same-code DIR PROGRAM | lintian DIR" ;;
esac
