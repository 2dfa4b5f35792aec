#!/usr/bin/env bash
# tools/setup against a PATH that lacks the build tools and holds a stand-in
# apt-get and apt-cache (and sudo) for an archive the test makes up: it names
# what is missing, chooses the package this release offers for each need,
# installs only that, with one update and without recommends, as root or
# through sudo, names what the archive lacks, and does nothing once all is
# there.
#   setup_test.sh TOOLS_SETUP
set -euo pipefail

setup=$1
if [[ ! -r /etc/debian_version ]]; then
  [[ ${CI:-} == true ]] && { echo "CI runs on Debian, and this is not Debian" >&2; exit 1; }
  echo "not Debian: tools/setup would only name the packages; skipped" >&2
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
bin=$work/bin
log=$work/log
# The made-up archive: a line per package, "package version brings...", each
# thing it brings a command, or a path that the test puts under $work/root.
archive=$work/archive
mkdir "$bin" "$work/root"
for tool in bash env grep awk sort tr; do ln -s "$(command -v "$tool")" "$bin/"; done
# make_thing THING VERSION: a command that prints VERSION (as clang++
# -dumpversion does), or an empty file under $work/root.
cat >"$work/make_thing" <<EOF
#!$BASH
if [[ \$1 == /* ]]; then
  $(command -v mkdir) -p "$work/root\${1%/*}" && : >"$work/root\$1"
else
  printf '#!$BASH\necho %s\n' "\$2" >"$bin/\$1" && $(command -v chmod) 755 "$bin/\$1"
fi
EOF
# apt-cache answers `policy PACKAGE` from the archive.
cat >"$bin/apt-cache" <<EOF
#!$BASH
while read -r package version brings; do
  [[ \$package == "\$2" ]] && printf '%s:\n  Installed: (none)\n  Candidate: %s\n' "\$package" "\$version"
done <"$archive"
exit 0
EOF
# apt-get logs its calls, and "installs" a package of the archive by making
# what it brings, each command printing the package's upstream version.
cat >"$bin/apt-get" <<EOF
#!$BASH
echo "\$($(command -v id) -u) apt-get \$*" >>"$log"
[[ \$1 == install ]] || exit 0
for arg in "\${@:2}"; do
  [[ \$arg == -* ]] && continue
  while read -r package version brings; do
    [[ \$package == "\$arg" ]] || continue
    version=\${version#*:}
    for thing in \$brings; do "$work/make_thing" "\$thing" "\${version%%-*}"; done
    continue 2
  done <"$archive"
  echo "E: Unable to locate package \$arg" >&2
  exit 100
done
EOF
cat >"$work/sudo" <<EOF
#!$BASH
echo "sudo \$*" >>"$log"
exec "\$@"
EOF
chmod 755 "$work/make_thing" "$bin/apt-get" "$bin/apt-cache" "$work/sudo"
touch "$log" "$archive"
chmod 666 "$log" "$archive"
# A copy, which another user can read wherever the tree is, whose table
# looks for its files under $work/root.
awk -v root="$work/root" '
  /^read -r -d .. table/ { in_table = 1 }
  /^EOF$/ { in_table = 0 }
  in_table { gsub(/ \/usr\//, " " root "/usr/") }
  { print }' "$setup" >"$work/setup"
chmod 755 "$work/setup"
setup=$work/setup

# The machine is x86_64 unless a case says otherwise (uname=MACHINE).
"$work/make_thing" uname x86_64

# offers ENTRY...: the archive holds these packages and no others.
offers() { printf '%s\n' "$@" >"$archive"; }

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# expect_run STATUS OUTPUT_PATTERN COMMAND...: runs COMMAND with the bare
# PATH; checks its exit status and that its output matches the pattern.
expect_run() {
  local want_status=$1 pattern=$2 status=0 output
  shift 2
  : >"$log"
  output=$(env PATH="$bin" "$@" 2>&1) || status=$?
  [[ $status -eq $want_status ]] || fail "$*: exit status $status, not $want_status; said: $output"
  [[ $output =~ $pattern ]] || fail "$*: said \"$output\", which does not match /$pattern/"
}

expect_log() {
  local want=$1 what=$2
  [[ $(cat "$log") == "$want" ]] || fail "$what: apt-get calls were:"$'\n'"$(cat "$log")"$'\n'"not:"$'\n'"$want"
}

# Checking names the missing tool, its package and the group, once for all
# the rows that need it; an unknown name or group is an error, not a missing
# tool.
# fpc's rows: one message, no colon in between, with the reasons of two rows.
fpc_missing="^tools/setup: missing fpc, needed for [^:]*\(Free Pascal\); [^:]*\(Free Pascal\)\
: install the Debian package fp-compiler, or run tools/setup [a-z]+\$"
expect_run 1 "$fpc_missing" "$setup" --check fpc
expect_run 1 "$fpc_missing" "$setup" --check fp-compiler
expect_run 1 "^tools/setup: missing libclang_rt.fuzzer-x86_64.a, needed for fuzz/run" \
  "$setup" --check 'libclang_rt.fuzzer-{arch}.a'
expect_run 2 "'no-such-tool' is in no group" "$setup" --check no-such-tool
expect_run 2 "unknown group 'no-such-group'; the groups are: bench build ci" "$setup" no-such-group
expect_log "" "checking"

uid=$(id -u)
build_archive=("g++ 4:12.2.0-3 g++" "make 4.3-4.1 make" "cmake 3.25.1-1 cmake" "gzip 1.12-1 gzip")
offers "${build_archive[@]}"
expect_run 0 "installing 4 Debian packages.*g\+\+ +for compiling the converter" "$setup" build
expect_log "$uid apt-get update -qq
$uid apt-get install -y -qq --no-install-recommends g++ make cmake gzip" "installing as root"
expect_run 0 "^$" "$setup" build
expect_log "" "all present"

# Choosing among what a release offers. Each case: what is there already
# (a command=its version, or a path), the archive (entries split by ", "),
# the groups asked for, tools/setup's exit status, the packages it installs
# (- for no install) and a pattern its output matches (where `.` matches a
# line end too). The build group's
# tools are there throughout; the machine is x86_64 unless uname says not.
read -r -d '' choices <<'EOF' || true
- | clang 1:19.0-63 clang++, libclang-rt-19-dev 1:19.1.7-3 /usr/lib/llvm-19/lib/clang/19/lib/linux/libclang_rt.fuzzer-x86_64.a, llvm-19 1:19.1.7-3 /usr/lib/llvm-19/bin/llvm-symbolizer | fuzz | 0 | clang libclang-rt-19-dev llvm-19 | libclang-rt-19-dev +for fuzz/run.*llvm-19 +for fuzz/run's reports naming functions and lines
- | clang 1:19.0-63 clang++, libclang-rt-19-dev 1:19.1.7-3 /usr/lib/llvm-19/lib/clang/19/lib/linux/libclang_rt.fuzzer-x86_64.a | fuzz | 1 | - | installing nothing.*llvm-symbolizer \(for fuzz/run's reports naming functions and lines \(llvm-symbolizer\)\): this release offers no llvm-19$
- | clang 1:14.0-55.7 clang++, libclang-rt-14-dev 1:14.0.6-12 /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a, libclang-rt-19-dev 1:19.1.7-3 /usr/lib/llvm-19/lib/clang/19/lib/linux/libclang_rt.fuzzer-x86_64.a, llvm-14 1:14.0.6-12 /usr/lib/llvm-14/bin/llvm-symbolizer, llvm-19 1:19.1.7-3 /usr/lib/llvm-19/bin/llvm-symbolizer | fuzz | 0 | clang libclang-rt-14-dev llvm-14 | libclang-rt-14-dev +for fuzz/run
clang++=16.0.6 | clang 1:19.0-63 clang++, libclang-rt-16-dev 1:16.0.6-27 /usr/lib/llvm-16/lib/clang/16/lib/linux/libclang_rt.fuzzer-x86_64.a, libclang-rt-19-dev 1:19.1.7-3 /usr/lib/llvm-19/lib/clang/19/lib/linux/libclang_rt.fuzzer-x86_64.a, llvm-16 1:16.0.6-27 /usr/lib/llvm-16/bin/llvm-symbolizer, llvm-19 1:19.1.7-3 /usr/lib/llvm-19/bin/llvm-symbolizer | fuzz | 0 | libclang-rt-16-dev llvm-16 | installing 2 Debian packages
- | clang 1:19.0-63 clang++, llvm-19 1:19.1.7-3 /usr/lib/llvm-19/bin/llvm-symbolizer | fuzz | 1 | - | installing nothing.*libclang_rt.fuzzer-x86_64.a \(for fuzz/run \(libFuzzer's runtime\)\): this release offers no libclang-rt-19-dev
- | libclang-rt-19-dev 1:19.1.7-3 /usr/lib/llvm-19/lib/clang/19/lib/linux/libclang_rt.fuzzer-x86_64.a | fuzz | 1 | - | clang\+\+ \(for fuzz/run and the clang build\): this release offers no clang.*offers no libclang-rt-N-dev \(N: clang's major version\).*offers no llvm-N \(N: clang's major version\)$
- | fp-compiler 3.2.2+dfsg-20 fpc, man-db 2.11.2-2 man, file 1:5.44-3 file | host | 0 | fp-compiler man-db file | fp-compiler +for compiling a host program
uname=aarch64 | clang 1:19.0-63 clang++, libclang-rt-19-dev 1:19.1.7-3 /usr/lib/llvm-19/lib/clang/19/lib/linux/libclang_rt.fuzzer-aarch64.a, llvm-19 1:19.1.7-3 /usr/lib/llvm-19/bin/llvm-symbolizer | fuzz | 0 | clang libclang-rt-19-dev llvm-19 | libclang-rt-19-dev +for fuzz/run
uname=aarch64 | clang 1:19.0-63 clang++, libclang-rt-19-dev 1:19.1.7-3 /usr/lib/llvm-19/lib/clang/19/lib/linux/libclang_rt.fuzzer-x86_64.a, llvm-19 1:19.1.7-3 /usr/lib/llvm-19/bin/llvm-symbolizer | fuzz | 1 | clang libclang-rt-19-dev llvm-19 | still missing after the install:.*libclang_rt.fuzzer-aarch64.a from libclang-rt-19-dev
uname=i686 | clang 1:19.0-63 clang++, libclang-rt-19-dev 1:19.1.7-3 /usr/lib/llvm-19/lib/clang/19/lib/linux/libclang_rt.fuzzer-i386.a, llvm-19 1:19.1.7-3 /usr/lib/llvm-19/bin/llvm-symbolizer | fuzz | 0 | clang libclang-rt-19-dev llvm-19 | libclang-rt-19-dev +for fuzz/run
/usr/include/gtest/gtest.h strace=6.1 prlimit=2.38 addr2line=2.40 nm=2.40 dpkg-deb=1.21 dpkg-shlibdeps=1.21 file=5.44 lintian=2.116 /usr/bin/time python3=3.11 aarch64-linux-gnu-g++=12 s390x-linux-gnu-g++=12 qemu-aarch64=7.2 qemu-s390x=7.2 /usr/src/googletest/CMakeLists.txt | fp-compiler 3.2.2+dfsg-3 fpc, groff-base 1.22.4-10 groff | test cross | 0 | fp-compiler groff-base | ^tools/setup: installing 2 Debian packages and what they depend on:.  fp-compiler +for the round-trip tests \(Free Pascal\); the cross builds' round-trip tests \(Free Pascal\).  groff-base +for the manual page test; the cross builds' manual page test.tools/setup: done$
x86_64-w64-mingw32-g++-posix=12 x86_64-w64-mingw32-addr2line=2.40 x86_64-w64-mingw32-windres=2.40 wine=10.0 groff=1.23 script=2.41 prlimit=2.41 /usr/bin/time /usr/src/googletest/CMakeLists.txt | wine64 10.0~repack-6 /usr/lib/wine/wine64 | windows | 0 | wine64 | wine64 +for running 64-bit programs under Wine
x86_64-w64-mingw32-g++-posix=12 x86_64-w64-mingw32-addr2line=2.40 x86_64-w64-mingw32-windres=2.40 wine=10.0 groff=1.23 script=2.41 prlimit=2.41 /usr/bin/time /usr/src/googletest/CMakeLists.txt | wine 10.0~repack-6 wine | windows | 1 | - | wine64 \(for running 64-bit programs under Wine\): this release offers no wine64
EOF
trim() {
  local text=$1
  text=${text#"${text%%[! ]*}"}
  echo "${text%"${text##*[! ]}"}"
}
while IFS='|' read -r there entries group status installs pattern; do
  there=$(trim "$there") entries=$(trim "$entries") group=$(trim "$group")
  status=$(trim "$status") installs=$(trim "$installs") pattern=$(trim "$pattern")
  rm -rf "${work:?}/root/usr"
  for made in "$bin"/*; do
    case ${made##*/} in bash | env | grep | awk | sort | tr | apt-get | apt-cache | g++ | make | cmake | gzip) ;; *) rm "$made" ;; esac
  done
  "$work/make_thing" uname x86_64
  [[ $there == - ]] || for thing in $there; do "$work/make_thing" "${thing%%=*}" "${thing#*=}"; done
  mapfile -t archive_entries <<<"${entries//, /$'\n'}"
  offers "${archive_entries[@]}"
  read -r -a groups <<<"$group"
  expect_run "$status" "$pattern" "$setup" "${groups[@]}"
  want_log="$uid apt-get update -qq"
  [[ $installs == - ]] || want_log+=$'\n'"$uid apt-get install -y -qq --no-install-recommends $installs"
  expect_log "$want_log" "$group with $there there, from an archive of $entries"
done <<<"$choices"

if ((uid == 0)) && command -v setpriv >/dev/null; then
  rm "$bin"/{g++,make,cmake,gzip}
  offers "${build_archive[@]}"
  chmod 777 "$bin"
  as_nobody=("$(command -v setpriv)" --reuid=65534 --regid=65534 --clear-groups)
  expect_run 1 "needs root, and sudo is not installed" "${as_nobody[@]}" "$setup" build
  expect_log "" "no sudo"
  mv "$work/sudo" "$bin/sudo"
  expect_run 0 "installing 4 Debian packages" "${as_nobody[@]}" "$setup" build
  # The stand-in sudo cannot make its caller root.
  expect_log "sudo apt-get update -qq
65534 apt-get update -qq
sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends g++ make cmake gzip
65534 apt-get install -y -qq --no-install-recommends g++ make cmake gzip" "installing through sudo"
elif [[ ${CI:-} == true ]]; then
  fail "the sudo cases need root and setpriv (Debian's package util-linux), and CI runs them all"
else
  echo "not root, or no setpriv (Debian's package util-linux): the sudo cases are not run" >&2
fi

((failures == 0)) || exit 1
echo "tools/setup: all cases hold"
