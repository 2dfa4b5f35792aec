#!/usr/bin/env bash
# Runs the install and package tests of a build tree together, all at once,
# RUNS times (default 50), and fails if a run fails or if anything under
# /usr or /usr/local has changed since the start: a file or folder there
# made, removed, resized or rewritten. Those tests install only into their
# scratch folders and stage the package in theirs, whatever the order in
# which they run; this shows it. Nothing else may install or remove
# packages on this machine meanwhile. Prints each run's status and time.
#   parallel_install_check.sh BUILD_DIR [RUNS]
set -euo pipefail

build=$1
runs=${2:-50}
tests='^(install_and_uninstall_leave_nothing_behind|cmake_install_uninstalls_cleanly|deb_package.*|deb_packages_pass_lintian)$'

fail() {
  echo "parallel_install_check: $*" >&2
  exit 1
}

work=$(mktemp -d)
# Every file and folder under /usr and /usr/local with its size and time.
listing() {
  find /usr /usr/local -printf '%p\t%y\t%s\t%T@\n' 2>/dev/null | LC_ALL=C sort -u >"$1"
}
# Checked again on any way out, an interrupted run included.
check_usr() {
  listing "$work/after"
  if ! cmp -s "$work/before" "$work/after"; then
    echo "parallel_install_check: /usr or /usr/local changed (path, type, size, time):" >&2
    diff "$work/before" "$work/after" | head -50 >&2
    return 1
  fi
}
finish() {
  local status=$?
  check_usr || status=1
  rm -rf "$work"
  exit "$status"
}
listing "$work/before"
trap finish EXIT

count=$(ctest --test-dir "$build" -N -R "$tests" | awk '/^Total Tests:/ { print $3 }')
[[ $count -ge 4 ]] || fail "$build has only ${count:-no} install and package tests matching $tests"
for run in $(seq "$runs"); do
  start=$(date +%s.%N)
  if ! ctest --test-dir "$build" -R "$tests" -j "$((count + 2))" --output-on-failure >"$work/run.log" 2>&1; then
    cat "$work/run.log" >&2
    fail "run $run of $runs failed"
  fi
  grep -q 'tests passed, 0 tests failed' "$work/run.log" || fail "run $run: no ctest summary"
  ! grep -q 'did not run' "$work/run.log" || fail "run $run skipped a test: $(cat "$work/run.log")"
  check_usr || fail "after run $run"
  awk -v run="$run" -v runs="$runs" -v start="$start" -v end="$(date +%s.%N)" \
    'BEGIN { printf "run %d of %d: passed in %.1f s\n", run, runs, end - start }'
done
echo "parallel_install_check: $runs runs of $count tests, their fixtures included, all passed; /usr and /usr/local unchanged"
