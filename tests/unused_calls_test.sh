#!/usr/bin/env bash
# A build that goes without some of Linux's extensions calls none of them:
# no program of it, the tests' own included, takes one of those functions
# from the C library.
#   unused_calls_test.sh FUNCTIONS PROGRAM...
# FUNCTIONS: the functions' names, separated by commas.
set -euo pipefail

source "$(dirname "$0")/package/require_tools.sh"
require_tools nm

IFS=, read -r -a functions <<<"$1"
shift
status=0
for program in "$@"; do
  imported=$(nm -D --undefined-only "$program" | awk '{ sub(/@.*/, "", $2); print $2 }')
  for function in "${functions[@]}"; do
    if grep -qxF "$function" <<<"$imported"; then
      echo "unused_calls_test: $program calls $function, which this build goes without" >&2
      status=1
    fi
  done
done
[[ $status -eq 0 ]] && echo "unused_calls_test: none of ${functions[*]} is called by $# programs"
exit "$status"
