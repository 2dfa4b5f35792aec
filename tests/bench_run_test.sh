#!/usr/bin/env bash
# bench/run on a machine without binutils: it exits 69, its status for a
# missing tool, naming readelf and objcopy, before it configures or builds.
#   bench_run_test.sh BENCH_RUN
set -euo pipefail

bench_run=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "bench_run_test: $*" >&2
  exit 1
}

# A PATH with what bench/run and tools/setup run up to the check, and the
# tools of its other needs where this machine has them.
mkdir "$work/bin"
for tool in bash env dirname realpath grep awk sort tr uname cmake valgrind; do
  path=$(command -v "$tool") || continue
  ln -s "$path" "$work/bin/$tool"
done

status=0
env PATH="$work/bin" "$bench_run" --quick --untimed --build-dir "$work/build" \
  --data-dir "$work/data" >"$work/out" 2>&1 || status=$?
[[ $status -eq 69 ]] || fail "exit status $status, not 69:"$'\n'"$(cat "$work/out")"
for tool in readelf objcopy; do
  grep -q "missing $tool, needed for bench/run" "$work/out" ||
    fail "bench/run does not name $tool:"$'\n'"$(cat "$work/out")"
done
[[ ! -e $work/build ]] || fail "bench/run configured a build before it found its tools missing"
echo "bench_run_test: passed"
