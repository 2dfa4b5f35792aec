#!/usr/bin/env bash
# Builds the Debian packages from this build tree, or checks built ones: the
# main package holds exactly the two stripped programs, zeth2pas and
# zethcheck, run by all and loading no shared library but the C library's,
# their manual pages, copyright and changelog, read by all, and the example
# host as in the source tree, readable by all and run by none; the converter
# converts the bundled example byte for byte, and zethcheck checks it as the
# build's zethcheck does; the -dbgsym package holds the debug information of
# both, and with it unpacked beside them addr2line names the function in a
# run-time error report (LOCATIONS code-offsets; a build whose reports hold
# bare addresses skips that, with status 77); their code is byte for byte
# that of the build's executables; and lintian finds no error and no
# warning. Without the tools for that package, packaging stops and names
# them.
#   deb_test.sh build CPACK CPACK_CONFIG DIR
#   deb_test.sh check DIR EXAMPLE EXPECTED MAN_PAGE COPYRIGHT LIBRARIES LOCATIONS ZETHCHECK CHECK_MAN_PAGE
#   deb_test.sh same-code DIR PROGRAM...
#   deb_test.sh lintian DIR
#   deb_test.sh refuse CPACK CPACK_CONFIG DIR
# LIBRARIES is c-library-only where the build links the C++ run-time in,
# any where it stays shared (the sanitizer builds). ZETHCHECK is the build's
# zethcheck; PROGRAM, each executable of the build that the package holds.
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
  local built_check=$8 check_man_page=$9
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
./usr/bin/zethcheck
./usr/share/doc/zeth2pas/changelog.gz
./usr/share/doc/zeth2pas/copyright
./usr/share/doc/zeth2pas/examples/Makefile
./usr/share/doc/zeth2pas/examples/host/host.pas
./usr/share/doc/zeth2pas/examples/host/nodetree.pas
./usr/share/doc/zeth2pas/examples/host/partshost.pas
./usr/share/doc/zeth2pas/examples/host/unicodehost.pas
./usr/share/doc/zeth2pas/examples/host/unicodetree.pas
./usr/share/doc/zeth2pas/examples/lazarus/notes.zeth
./usr/share/doc/zeth2pas/examples/lazarus/zethhost.lpi
./usr/share/doc/zeth2pas/examples/lazarus/zethhost.lpr
./usr/share/doc/zeth2pas/examples/my_outline.zeth
./usr/share/doc/zeth2pas/examples/split_tree.sh
./usr/share/man/man1/zeth2pas.1.gz
./usr/share/man/man1/zethcheck.1.gz'
  [[ $files == "$want" ]] || fail "$deb holds:"$'\n'"$files"$'\n'"instead of:"$'\n'"$want"
  # The programs run by all, the pages and documents read by all.
  local modes
  modes=$(dpkg-deb --contents "$deb" | awk '$1 ~ /^-/ && $6 !~ /\/examples\// &&
    $1 != ($6 ~ /^\.\/usr\/bin\// ? "-rwxr-xr-x" : "-rw-r--r--") { print $1, $6 }')
  [[ -z $modes ]] || fail "files of $deb with the wrong mode:"$'\n'"$modes"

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

  # zethcheck gives the example its notes, the summary last, and no warning:
  # what the build's own zethcheck writes.
  local checker=$root/usr/bin/zethcheck
  [[ -x $checker ]] || fail "the installed zethcheck is not executable"
  status=0
  "$checker" "$example" >"$root/check.out" 2>"$root/err" || status=$?
  [[ $status -eq 0 ]] || fail "the installed zethcheck exited with $status on the example: $(cat "$root/err")"
  [[ ! -s $root/err ]] || fail "the installed zethcheck wrote to standard error: $(cat "$root/err")"
  [[ $(tail -n 1 "$root/check.out") == "$example: note: "*" nodes, "*" statements, deepest nesting "* ]] ||
    fail "the installed zethcheck ends without its summary:"$'\n'"$(cat "$root/check.out")"
  "$built_check" "$example" | cmp - "$root/check.out" ||
    fail "the installed zethcheck checks the example otherwise than $built_check"

  gzip -dc "$root/usr/share/man/man1/zeth2pas.1.gz" | cmp - "$man_page" ||
    fail "the installed manual page differs from $man_page"
  gzip -dc "$root/usr/share/man/man1/zethcheck.1.gz" | cmp - "$check_man_page" ||
    fail "the installed manual page of zethcheck differs from $check_man_page"
  cmp "$root/usr/share/doc/zeth2pas/copyright" "$copyright" ||
    fail "the installed copyright file differs from $copyright"
  [[ $(gzip -dc "$root/usr/share/doc/zeth2pas/changelog.gz" | head -n 1) == "zeth2pas ($version) "* ]] ||
    fail "the changelog's latest entry is not for version $version"
  check_examples "$deb" "$root/usr/share/doc/zeth2pas/examples" "$(dirname "$example")"

  # Each program is stripped, and its debug information is where a debugger
  # and addr2line look for it: under its build ID in the -dbgsym package.
  local sections build_id debug_files=() installed
  for installed in "$program" "$checker"; do
    sections=$(readelf -S -W "$installed")
    [[ $sections != *" .debug_info "* && $sections != *" .symtab "* ]] ||
      fail "the installed $installed still has its symbols or debug information"
    # Start-up is most of a run on a small outline, and loading the shared
    # C++ run-time took longer than cat's whole run on one: only the C
    # library's.
    if [[ $libraries == c-library-only ]]; then
      local needed
      needed=$(readelf -d -W "$installed" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' |
        grep -v -x -E 'lib[cm]\.so\.[0-9.]+|ld-linux[-a-z0-9_.]*\.so\.[0-9]+' || true)
      [[ -z $needed ]] ||
        fail "the installed $installed loads shared libraries beyond the C library's: ${needed//$'\n'/ }"
    fi
    build_id=$(readelf -n "$installed" | sed -n 's/^ *Build ID: *//p')
    [[ -n $build_id ]] || fail "the installed $installed has no build ID"
    debug_files+=("./usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug")
  done
  local want_debug
  want_debug=$(printf '%s\n' "${debug_files[@]}" | LC_ALL=C sort)
  [[ $(files_of "$dbgsym") == "$want_debug" ]] ||
    fail "$dbgsym holds:"$'\n'"$(files_of "$dbgsym")"$'\n'"instead of the debug files:"$'\n'"$want_debug"

  # A write failure's report, resolved as the README says, for each program
  # with its own debug file.
  local i location named
  local programs=("$program" "$checker")
  for i in 0 1; do
    status=0
    "${programs[i]}" "$example" >/dev/full 2>"$root/err" || status=$?
    [[ $status -eq 101 ]] ||
      fail "${programs[i]} writing to /dev/full: exit status $status, not 101: $(cat "$root/err")"
    location=$(sed -n '1s/^Runtime error 101 at \$\([0-9A-F]\{8\}\)$/\1/p' "$root/err")
    [[ -n $location ]] ||
      fail "${programs[i]} writing to /dev/full: no run-time error report:"$'\n'"$(cat "$root/err")"
    if [[ $locations == addresses ]]; then
      echo "deb_test: skipped naming \$$location with addr2line: the locations are addresses," \
        "not code offsets (built without dl_iterate_phdr)"
      exit 77
    fi
    named=$(addr2line -f -i -C -e "$root/${debug_files[i]#./}" "0x$location")
    [[ $named == *zeth2pas::OutputWriter::Flush* ]] ||
      fail "with the -dbgsym package, addr2line names ${programs[i]}'s \$$location as:"$'\n'"$named"
  done
}

# Each packaged program carries exactly the code of the build's executable
# of its name: stripping moved the debug information out and left every
# byte of code.
same_code() {
  local dir=$1
  shift
  require_tools dpkg-deb binutils
  find_packages "$dir"
  unpacked=$(mktemp -d)  # global: the EXIT trap runs after this function returns
  trap 'rm -rf "$unpacked"' EXIT
  dpkg-deb -x "$deb" "$unpacked"
  code_sections() { readelf -S -W "$1" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) .* [A-Z]*X[A-Z]* .*/\1/p'; }
  local built program sections section
  for built in "$@"; do
    program=$unpacked/usr/bin/$(basename "$built")
    [[ -f $program ]] || fail "the package holds no $program"
    sections=$(code_sections "$built")
    [[ -n $sections && $sections == *.text* ]] || fail "no code sections found in $built"
    [[ $(code_sections "$program") == "$sections" ]] ||
      fail "the packaged $program's code sections differ from the build's:"$'\n'"$sections"
    for section in $sections; do
      objcopy -O binary --only-section="$section" "$built" "$unpacked/built.code"
      objcopy -O binary --only-section="$section" "$program" "$unpacked/packaged.code"
      cmp -s "$unpacked/built.code" "$unpacked/packaged.code" ||
        fail "the packaged $program's $section differs from that of $built"
    done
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
    "LIBRARIES LOCATIONS ZETHCHECK CHECK_MAN_PAGE | same-code DIR PROGRAM... | lintian DIR" ;;
esac
