#!/usr/bin/env bash
# A test program that cannot make its scratch folder fails its test, saying
# which folder and why, instead of writing somewhere else.
#   scratch_dir_test.sh TEST_NAME [EMULATOR...] TEST_PROGRAM
# TEST_NAME is a test of TEST_PROGRAM that writes in the scratch folder;
# EMULATOR, one argument a word, runs a cross build's program.
set -uo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
missing=$work/missing

test_name=$1
shift
out=$(TMPDIR=$missing "$@" --gtest_filter="$test_name" 2>&1)
status=$?
if [[ $status -eq 0 ]]; then
  echo "scratch_dir_test: $test_name passed under a TMPDIR that does not exist:"$'\n'"$out" >&2
  exit 1
fi
if ! grep -qF "cannot make the scratch folder $missing/zeth2pas-test-" <<<"$out"; then
  echo "scratch_dir_test: $test_name failed (status $status) without naming the folder:"$'\n'"$out" >&2
  exit 1
fi
echo "scratch_dir_test: $test_name failed at its scratch folder, as it must"
