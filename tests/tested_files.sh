#!/usr/bin/env bash
# The programs a test run tests stay the files it started with: noted before
# the first test (size, modification time to the nanosecond, SHA-256), and
# compared after the last, so that a test which rebuilds or relinks one (a
# packaging step that builds before it installs, say) fails the run instead
# of changing the program under the other tests.
#   tested_files.sh record STATE FILE...
#   tested_files.sh compare STATE
set -euo pipefail

fail() {
  echo "tested_files: $*" >&2
  exit 1
}

# One line per file: its path, size, time and digest, apart by tabs.
describe() {
  local file
  for file in "$@"; do
    [[ -f $file ]] || fail "$file is not there: build before testing"
    printf '%s\t%s\t%s\n' "$file" "$(stat -c '%s %y' -- "$file")" \
      "$(sha256sum -- "$file" | cut -d ' ' -f 1)"
  done
}

record() {
  local state=$1
  shift
  (($# > 0)) || fail "no files to record"
  describe "$@" >"$state.new"
  mv "$state.new" "$state"
}

compare() {
  local state=$1 files now
  [[ -s $state ]] || fail "nothing recorded in $state"
  files=$(cut -f 1 "$state")
  mapfile -t files <<<"$files"
  now=$(describe "${files[@]}")
  [[ $now == "$(cat "$state")" ]] ||
    fail "the tested programs changed during the run; before:"$'\n'"$(cat "$state")"$'\n'"after:"$'\n'"$now"
  echo "tested_files: ${#files[@]} programs unchanged"
}

case ${1:-} in
  record) shift && record "$@" ;;
  compare) shift && compare "$@" ;;
  *) fail "usage: tested_files.sh record STATE FILE... | compare STATE" ;;
esac
