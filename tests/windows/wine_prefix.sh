#!/usr/bin/env bash
# Gets the build's Wine prefix ready before tests run under Wine in parallel,
# or shuts its server down after them:
#   wine_prefix.sh start PREFIX EXE | wine_prefix.sh stop PREFIX
# Each step runs on its own, its output kept in a file; a step that fails is
# named on standard error with its status and that output, and ends the
# set-up with status 1.
set -euo pipefail
action=$1
export WINEPREFIX=$2 WINEDEBUG=-all LC_ALL=C.UTF-8

say() { echo "wine_prefix.sh: $*" >&2; }

for tool in wine wineserver wineboot; do
  if ! command -v "$tool" >/dev/null; then
    say "$tool is missing: run tools/setup windows"
    exit 1
  fi
done

if [[ $action == stop ]]; then
  wineserver -k </dev/null >/dev/null 2>&1 || true
  exit 0
fi
exe=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# run STEP COMMAND...: runs COMMAND on /dev/null, its output into a file,
# and leaves its status in $status. A file, not a pipe: the first program
# in a new prefix starts Wine's own services, which inherit its standard
# streams and keep them open long after it ends, so that a pipe from it
# would never close (and a test's output pipe held by them would hold ctest).
steps=0
run() {
  step=$1
  shift
  steps=$((steps + 1))
  step_output=$work/$steps
  status=0
  "$@" </dev/null >"$step_output" 2>&1 || status=$?
}
failed() {  # failed [WHY]: names the step, its status and its output
  say "$step failed${1:+ ($1)}, status $status; its output:"
  if [[ -s $step_output ]]; then sed 's/^/  /' "$step_output" >&2; else say "  (none)"; fi
  exit 1
}

run "making the prefix's folder ($WINEPREFIX)" mkdir -p "$WINEPREFIX"
((status == 0)) || failed

# A server that outlives each program (60 s after the last) keeps the
# services alive between tests; it needs the prefix's folder to exist. One
# that runs already for this prefix makes it stop with status 2, and serves
# as well. It returns once it listens.
run "starting wineserver -p60" wineserver -p60
((status == 0 || status == 2)) || failed

run "wineboot -i" wineboot -i
((status == 0)) || failed

# No argument: the usage line and status 0 show that the executable runs.
run "the first run of $exe" wine "$exe"
((status == 0)) || failed
