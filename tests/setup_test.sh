#!/usr/bin/env bash
# tools/setup against a PATH that lacks the build tools and holds a stand-in
# apt-get (and sudo) that logs its calls: it names what is missing, installs
# only that, with one update and without recommends, as root or through sudo,
# and does nothing once all is there.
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
mkdir "$bin"
for tool in bash env grep awk sort tr; do ln -s "$(command -v "$tool")" "$bin/"; done
# apt-get "installs" a package by putting a command of its name on PATH.
cat >"$bin/apt-get" <<EOF
#!$BASH
echo "\$($(command -v id) -u) apt-get \$*" >>"$log"
if [[ \$1 == install ]]; then
  for arg in "\${@:2}"; do [[ \$arg == -* ]] || $(command -v ln) -sf /bin/true "$bin/\$arg"; done
fi
EOF
cat >"$work/sudo" <<EOF
#!$BASH
echo "sudo \$*" >>"$log"
exec "\$@"
EOF
chmod 755 "$bin/apt-get" "$work/sudo"
touch "$log"
chmod 666 "$log"
# A copy, which another user can read wherever the tree is.
cp "$setup" "$work/setup"
setup=$work/setup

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

# Checking names the missing tool, its package and the group; an unknown
# name or group is an error, not a missing tool.
expect_run 1 "missing fpc, needed for .*fp-compiler, or run tools/setup test" "$setup" --check fpc
expect_run 1 "missing fpc" "$setup" --check fp-compiler
expect_run 2 "'no-such-tool' is in no group" "$setup" --check no-such-tool
expect_run 2 "unknown group 'no-such-group'; the groups are: bench build ci" "$setup" no-such-group
expect_log "" "checking"

uid=$(id -u)
expect_run 0 "installing 4 Debian packages.*g\+\+ +for compiling the converter" "$setup" build
expect_log "$uid apt-get update -qq
$uid apt-get install -y -qq --no-install-recommends g++ make cmake gzip" "installing as root"
expect_run 0 "^$" "$setup" build
expect_log "" "all present"

if ((uid == 0)) && command -v setpriv >/dev/null; then
  rm "$bin"/{g++,make,cmake,gzip}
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
