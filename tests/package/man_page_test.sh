#!/usr/bin/env bash
# The manual page must render without a single groff warning and keep every
# section that users are promised.
#   man_page_test.sh PAGE SECTION...
set -euo pipefail

page=$1
shift

source "$(dirname "$0")/require_tools.sh"
require_tools groff

warnings=$(groff -man -ww -z "$page" 2>&1)
if [[ -n $warnings ]]; then
  printf 'groff warns about %s:\n%s\n' "$page" "$warnings" >&2
  exit 1
fi

status=0
for section in "$@"; do
  if ! grep -qx "\\.SH \"\\?$section\"\\?" "$page"; then
    echo "$page has no $section section" >&2
    status=1
  fi
done
exit "$status"
