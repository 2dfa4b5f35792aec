#!/usr/bin/env bash
# What the README says zethcheck prints is what it prints. Every pitfall in
# the README's Pitfalls has a row below: one or more small outlines that
# show it, or "-" for a pitfall that is not the outline's (zethcheck cannot
# see it, and the README then quotes no message). Each message the pitfall
# quotes (a code span starting "warning: " or "note: ") must be a finding
# that zethcheck writes for one of its outlines, word for word; the exit
# status is 1 exactly when a warning was written. Every finding written for
# these outlines, and for a few more that reach the limits, starts as one
# of the manual page's FINDINGS does, under its kind. The README's worked check under "Checking an outline", and the
# one in zethcheck's manual page, are run as shown, outline and output alike.
#   pitfalls_test.sh ZETHCHECK SOURCE_DIR [EMULATOR]
# EMULATOR, words separated by spaces, runs a cross build's program.
# The titles hold Markdown's backticks and the outlines are printf formats,
# both as meant.
# shellcheck disable=SC2016,SC2059
set -euo pipefail

read -r -a zethcheck <<<"${3:-} $1"
readme=$2/README.md
man_page=$2/man/zethcheck.1

fail() {
  echo "pitfalls_test: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf -v a77 'a%.0s' {1..77}
printf -v x300 'x%.0s' {1..300}
# Title (the pitfall's bold start) and its outlines as printf formats,
# separated by " | ".
rows=(
  'A UTF-8 byte order mark'
  '\xEF\xBB\xBFNODE\nNODE Milk\nDONE\nDONE\nSTOP\n'
  'A UTF-16 file'
  '\xFF\xFEN\0O\0D\0E\0\n\0D\0O\0N\0E\0\n\0'
  'Indented lines, or lower-case keywords.'
  'NODE\n  NODE x\nnode x\nMilk\nabc\nDONE\nSTOP\n'
  '`TYPE tickable`, `TYPE NORMAL ` (a blank after the kind) or `TYPE  NORMAL`'
  'NODE\nNODE a\nTYPE tickable\nTYPE NORMAL \nDONE\nDONE\nSTOP\n'
  'No blank after the keyword.'
  'NODE\nNODEShopping\nDONE\nDONE\nSTOP\n'
  'One `DONE` missing in the middle.'
  'NODE\nNODE a\nNODE b\nDONE\nNODE c\nNODE d\nDONE\nDONE\nSTOP\n | NODE\nNODE a\nDONE\n'
  'A `DONE` too many, or records after the root'"'"'s `DONE`.'
  'NODE\nDONE\nTICK\nDONE\nSTOP\n'
  'Two outlines joined'
  'NODE\nNODE a\nDONE\nDONE\nSTOP\nNODE\nNODE b\nDONE\nDONE\nSTOP\n | NODE\nNODE a\n\x1aDONE\nDONE\nSTOP\n'
  'No file name: `zeth2pas < notes.zeth`, or an empty make variable in `zeth2pas $(OUTLINE) > tree.inc`.'
  '-'
  'More than one file name: `zeth2pas a.zeth b.zeth`, or `zeth2pas *.zeth`.'
  '-'
  'The top-level `NODE`'"'"'s text is not used.'
  'NODE My outline\nNODE a\nDONE\nDONE\nNODE Second\nDONE\nSTOP\n'
  'UTF-8 code pages in fpc.'
  "NODE\\nNODE $a77\\xC3\\xA9\\nNODE Caf\\xC3\\xA9\\nDONE\\nNODE Caf\\xE9\\nDONE\\nDONE\\nSTOP\\n"
  'A NUL byte in a node text'
  'NODE\nNODE ab\0c\nDONE\nDONE\nSTOP\n'
  'Texts longer than 255 bytes'
  "NODE\\nNODE $x300\\nDONE\\nDONE\\nSTOP\\n"
)

# The Pitfalls section as one pitfall per line, "TITLE<tab>TEXT", each
# pitfall's lines joined by spaces as Markdown renders them; a title ends at
# the first "**" (it may hold a single "*", as in a glob).
pitfalls=$(awk '
  /^## / { on = ($0 == "## Pitfalls") ; next }
  !on { next }
  /^\*\*/ { if (p != "") print p; p = $0; next }
  p != "" { p = p " " $0 }
  END { if (p != "") print p }' "$readme" |
  sed -E 's/^\*\*(([^*]|\*[^*])*)\*\*/\1\t/')
[[ -n $pitfalls ]] || fail "no pitfalls found under ## Pitfalls in $readme"

# Each finding of zethcheck on the outline made from printf format $1, one
# per line without its "FILE:LINE:COLUMN: ", "FILE:LINE: " or "FILE: ", after a line with the
# exit status.
findings() {
  printf "$1" >"$work/notes.zeth"
  local status=0
  (cd "$work" && "${zethcheck[@]}" notes.zeth) >"$work/out" 2>"$work/err" || status=$?
  [[ ! -s $work/err ]] || fail "zethcheck wrote to standard error for $1: $(cat "$work/err")"
  echo "$status"
  sed -E 's/^notes\.zeth(:[0-9]+){0,2}: //' "$work/out"
}

declare -A row_used
every=
while IFS=$'\t' read -r title text; do
  outlines=
  for ((i = 0; i < ${#rows[@]}; i += 2)); do
    if [[ ${rows[i]} == "$title" ]]; then
      outlines=${rows[i + 1]}
      row_used[$i]=1
    fi
  done
  [[ -n $outlines ]] || fail "the pitfall \"$title\" has no row in this test: add outlines that show it"
  mapfile -t quoted < <(grep -o '`\(warning\|note\): [^`]*`' <<<"$text" | sed 's/^`//; s/`$//')
  if [[ $outlines == - ]]; then
    [[ ${#quoted[@]} -eq 0 ]] || fail "the pitfall \"$title\" quotes zethcheck but has no outline here"
    continue
  fi
  [[ ${#quoted[@]} -gt 0 ]] || fail "the pitfall \"$title\" names no zethcheck message"

  all=
  IFS='|' read -r -a formats <<<"$outlines"
  for format in "${formats[@]}"; do
    format=${format# }
    format=${format% }
    got=$(findings "$format")
    status=${got%%$'\n'*}
    lines=${got#*$'\n'}
    want_status=0
    [[ $lines != *"warning: "* ]] || want_status=1
    [[ $status == "$want_status" ]] ||
      fail "zethcheck exited with $status, not $want_status, for $format:"$'\n'"$lines"
    all+=$lines$'\n'
  done
  every+=$all
  for message in "${quoted[@]}"; do
    grep -qxF -- "$message" <<<"$all" ||
      fail "the pitfall \"$title\" quotes \"$message\", but zethcheck writes for its outlines:"$'\n'"$all"
  done
done <<<"$pitfalls"
for ((i = 0; i < ${#rows[@]}; i += 2)); do
  [[ -n ${row_used[$i]:-} ]] || fail "no pitfall in the README is called \"${rows[i]}\""
done

# Findings that no pitfall quotes: more open bodies than are named one by
# one, more texts not in UTF-8 than are named, more statements than fpc
# takes in one procedure.
printf -v open_bodies 'NODE x\\n%.0s' {1..300}
printf -v latin1_texts 'NODE \\xE9\\nDONE\\n%.0s' {1..105}
printf -v flat_nodes 'NODE x\\nDONE\\n%.0s' {1..6600}
for format in "NODE\\n$open_bodies" "NODE\\n${latin1_texts}NODE \\xC3\\xA9\\nDONE\\nDONE\\nSTOP\\n" \
  "NODE\\n${flat_nodes}DONE\\nSTOP\\n"; do
  got=$(findings "$format")
  every+=${got#*$'\n'}$'\n'
done
for limit in ' more nodes inside it have no DONE either; ' ' more texts are not valid UTF-8 either$' \
  ' statements are more than fpc takes in one procedure '; do
  grep -q -- "$limit" <<<"$every" || fail "no outline here reaches the limit of \"$limit\""
done

# The manual page's headings under FINDINGS, one extended regular expression
# each, for the kind $1 (Warnings or Notes): its roff escapes undone, each
# italic placeholder standing for any text.
headings() {
  awk -v kind="$1" '/^\.S[HS] / { on = ($0 == ".SS " kind); next }
    on && prev == ".TP" && /^\.B / { print substr($0, 4) } { prev = $0 }' "$man_page" |
    sed 's/\\(aq/'"'"'/g; s/\\-/-/g; s/\\fI[^\\]*\\fP/@@/g; s/[][\.()*+?{}|^$]/\\&/g; s/@@/.+/g; s/^/^/'
}
headings Warnings >"$work/warnings.ere"
headings Notes >"$work/notes.ere"
[[ -s $work/warnings.ere && -s $work/notes.ere ]] || fail "$man_page lists no Warnings or no Notes"
while IFS= read -r finding; do
  case $finding in
    "warning: "*) list=warnings ;;
    "note: "*) list=notes ;;
    *) continue ;;
  esac
  grep -qEf "$work/$list.ere" <<<"${finding#*: }" ||
    fail "$man_page lists no such finding among its ${list^}: $finding"
done <<<"$every"

# The worked check: the outline in the first fenced block under "Checking an
# outline", and the output shown after "$ zethcheck notes.zeth".
section=$(awk '/^## / { on = ($0 == "## Checking an outline"); next } on' "$readme")
awk '/^```/ { n++; next } n == 1' <<<"$section" >"$work/notes.zeth"
[[ -s $work/notes.zeth ]] || fail "\"Checking an outline\" shows no outline"
want=$(awk '/^    \$ zethcheck notes\.zeth$/ { on = 1; next } on && !/^    / { exit } on { print substr($0, 5) }' \
  <<<"$section")
[[ -n $want ]] || fail "\"Checking an outline\" shows no run of zethcheck notes.zeth"
# Runs zethcheck on $work/notes.zeth as the document $1 shows it, and
# compares with $want.
check_worked() {
  local status=0 got want_status=0
  got=$(cd "$work" && "${zethcheck[@]}" notes.zeth) || status=$?
  [[ $got == "$want" ]] || fail "$1 shows:"$'\n'"$want"$'\n'"but zethcheck writes:"$'\n'"$got"
  [[ $got != *": warning: "* ]] || want_status=1
  [[ $status == "$want_status" ]] || fail "zethcheck exited with $status, not $want_status, on $1's example"
}
check_worked "the README"

# The manual page's: the two examples after "The outline below", its roff
# escapes undone.
examples=$(awk '/^\.SH / { on = ($0 == ".SH EXAMPLES"); next }
  on && /^The outline below/ { found = 1 }
  found && /^\.EX$/ { ex = 1; next } found && /^\.EE$/ { ex = 0; print "--"; next } ex' "$man_page" |
  sed 's/\\(aq/'"'"'/g; s/\\-/-/g; s/\\e/\\/g')
awk 'NR == 1, /^--$/ { if ($0 != "--") print }' <<<"$examples" >"$work/notes.zeth"
want=$(awk '/^--$/ { n++; next } n == 1' <<<"$examples")
[[ -s $work/notes.zeth && -n $want ]] || fail "$man_page shows no outline and its findings under EXAMPLES"
check_worked "the manual page"
echo "pitfalls_test: passed"
