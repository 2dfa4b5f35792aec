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
  # Status 1 when no server runs, which is as good.
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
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
failed() {  # names the step, its status and its output
  say "$step failed, status $status; its output:"
  if [[ -s $step_output ]]; then sed 's/^/  /' "$step_output" >&2; else say "  (none)"; fi
  exit 1
}

run "making the prefix's folder ($WINEPREFIX)" mkdir -p "$WINEPREFIX"
((status == 0)) || failed

# A server left by an earlier run would end 60 s after its last program, at
# a moment this run does not choose: end it now, and wait until it has gone,
# so that every program from here on meets this run's own server. Where none
# runs, ending it is status 1 and says nothing.
run "ending the server left by an earlier run" wineserver -k
((status == 0)) || [[ $status -eq 1 && ! -s $step_output ]] || failed
run "waiting for that server to end" wineserver -w
((status == 0)) || failed
# This run's own server, which outlives each program (60 s after the last)
# and so keeps the services alive between tests; it needs the prefix's
# folder to exist, and returns once it listens. Status 2: another server
# for this prefix started meanwhile.
run "starting wineserver -p60" wineserver -p60
((status == 0)) || failed

run "wineboot -i" wineboot -i
((status == 0)) || failed

# No argument: the usage line and status 0 show that the executable runs.
run "the first run of $exe" wine "$exe"
((status == 0)) || failed
