#!/usr/bin/env bash
# wine_prefix.sh on prefixes and programs that cannot work, one case a step:
# each ends the set-up with status 1 and names on standard error the step
# that failed and that step's own output.
#   wine_prefix_test.sh WINE_PREFIX_SH EXE
set -uo pipefail
script=$1 exe=$2
work=$(mktemp -d)
started=()
cleanup() {
  local prefix
  for prefix in "${started[@]}"; do bash "$script" stop "$prefix"; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0 passes=0

: >"$work/file"
mkdir -p "$work/theirs" "$work/unreadable_registry/system.reg"
printf 'not a Windows program\n' >"$work/not_a_program.exe"
# name | prefix | program | the step named | what that step said (a regular
# expression: the Windows program's first run in a new prefix goes through
# Wine's start, in an older one straight to the loader)
cases=(
  "prefix inside a file|$work/file/prefix|$exe|making the prefix's folder|Not a directory"
  "prefix of another user|$work/theirs|$exe|ending the server left|is not owned by you"
  "registry that cannot be read|$work/unreadable_registry|$exe|wineboot -i|is a 32-bit installation"
  "no Windows program|$work/fresh|$work/not_a_program.exe|the first run of|could not be started|failed to open"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name prefix program step words <<<"$row"
  if [[ $name == "prefix of another user" ]]; then
    # Only root can give a folder away, and CI runs as root.
    if ((EUID != 0)); then
      echo "SKIPPED: $name: needs root"
      continue
    fi
    chown nobody "$prefix"
  fi
  started+=("$prefix")
  status=0
  bash "$script" start "$prefix" "$program" >"$work/out" 2>"$work/err" || status=$?
  if [[ $status -eq 1 ]] && grep -qF "wine_prefix.sh: $step" "$work/err" &&
    grep -qE "^  .*($words)" "$work/err"; then
    passes=$((passes + 1))
  else
    echo "FAILED: $name: status $status (want 1), standard error not naming" \
      "'$step' with its output ('$words'):" >&2
    cat "$work/err" >&2
    failures=$((failures + 1))
  fi
done

echo "$passes passed, $failures failed"
[[ $failures -eq 0 ]]
