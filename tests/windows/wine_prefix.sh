#!/usr/bin/env bash
# Gets the build's Wine prefix ready before tests run under Wine in parallel,
# or shuts its server down after them:
#   wine_prefix.sh start PREFIX EXE | wine_prefix.sh stop PREFIX
# The first program started in a new prefix also starts Wine's own services,
# which inherit its standard streams and keep them open; started here on
# /dev/null, they cannot hold a test's output pipe open.
set -euo pipefail
action=$1
export WINEPREFIX=$2 WINEDEBUG=-all LC_ALL=C.UTF-8

for tool in wine wineserver wineboot; do
  if ! command -v "$tool" >/dev/null; then
    echo "wine_prefix.sh: $tool is missing: run tools/setup windows" >&2
    exit 1
  fi
done

if [[ $action == stop ]]; then
  wineserver -k </dev/null >/dev/null 2>&1 || true
  exit 0
fi
# A server that outlives each program (60 s after the last) keeps the
# services alive between tests; it needs the prefix's folder to exist. One
# that is running already refuses to start again, and serves as well.
mkdir -p "$WINEPREFIX"
wineserver -p60 </dev/null >/dev/null 2>&1 || true
wineboot -i </dev/null >/dev/null 2>&1
# No argument: the usage line and status 0 show that the executable runs.
wine "$3" </dev/null >/dev/null 2>&1
