# Sourced by the package tests. require_tools NAME...: returns when every
# tool (or Debian package) named is there; otherwise prints which is missing
# and how to get it, then skips the test (exit 77), or fails it under CI=true.
# shellcheck shell=bash
require_tools() {
  local setup status=0 missing
  setup=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/tools/setup
  missing=$("$setup" --check "$@" 2>&1) || status=$?
  case $status in
    0) return 0 ;;
    1) ;;
    *) echo "$missing" >&2; exit 1 ;;
  esac
  echo "$missing" >&2
  if [[ ${CI:-} == true ]]; then
    echo "CI runs every test: failing instead of skipping" >&2
    exit 1
  fi
  echo "skipped" >&2
  exit 77
}
