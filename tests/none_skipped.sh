#!/usr/bin/env bash
# Fails if a ctest run left a test out: reads what ctest printed, and for
# each test under "The following tests did not run" (skipped, or disabled)
# names it and prints its own output from the run's LastTest.log, where a
# skipped test says what it lacks and which package brings it.
#   none_skipped.sh CTEST_OUTPUT BUILD_DIR
set -euo pipefail

output=$1
log=$2/Testing/Temporary/LastTest.log
[[ -f $output ]] || { echo "none_skipped: no ctest output $output" >&2; exit 1; }
grep -q 'tests passed' "$output" || { echo "none_skipped: $output holds no ctest summary" >&2; exit 1; }

# The lines after the heading, "<tab> 58 - name (Skipped)", up to the next
# line that is not one of them.
not_run=$(awk '/^The following tests did not run:/ { listing = 1; next }
  listing && /^\t *[0-9]+ - / { sub(/^\t *[0-9]+ - /, ""); print; next }
  { listing = 0 }' "$output")
[[ -n $not_run ]] || { echo "none_skipped: every test ran"; exit 0; }

while IFS= read -r line; do
  name=${line% (*}
  echo "none_skipped: $name did not run (${line##* (}; what it printed:" >&2
  # Its section of LastTest.log: from its "N/M Test: name" line to the end of
  # its output.
  awk -v name="$name" '$0 ~ /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); within = ($0 == name); next }
    within && /^<end of output>$/ { within = 0 }
    within && printing { print "    " $0 }
    within && /^Output:$/ { getline; printing = 1; next }
    !within { printing = 0 }' "$log" >&2
done <<<"$not_run"
echo "none_skipped: the README's test command ran with tests left out; run tools/setup test" >&2
exit 1
