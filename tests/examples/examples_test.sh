#!/usr/bin/env bash
# The build hooks that the README tells users to copy, run with real make and
# fpc: examples/Makefile builds a host that prints the example's tree, a
# failed conversion leaves no tree.inc behind for the next make to build
# on, an empty OUTLINE is refused; the README's awk gives the deepest
# nesting, which is exactly the size NodeStack needs, and its check names the
# lines an outline passes over; split_tree.sh refuses statements whose line
# ends were changed.
#   examples_test.sh ZETH2PAS SOURCE_DIR
# ZETH2PAS is the converter's command, words separated by spaces: a cross
# build's behind its emulator.
set -euo pipefail

read -r -a zeth2pas <<<"$1"
source_dir=$2
examples=$source_dir/examples

source "$source_dir/tests/package/require_tools.sh"
require_tools make fpc

fail() {
  echo "examples_test: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the Makefile in directory $1 from that directory, as a user who copied
# it would, with everything made going to $work/$2.
run_make_in() {
  local dir=$1 out=$2
  shift 2
  make -C "$dir" --no-print-directory ZETH2PAS="${zeth2pas[*]}" O="$work/$out" "$@" \
    >"$work/make.out" 2>&1
}
run_make() { run_make_in "$examples" "$@"; }

# The example outline, built by make, prints its tree; a second make has
# nothing to do; the sources are left as they were.
before=$(cd "$examples" && find . | sort)
run_make ok || fail "make failed:"$'\n'"$(cat "$work/make.out")"
want=$'0 normal 0 1 1 \n1 tickable 1 0 0 Shopping\n1 normal 0 0 0 Don\'t forget'
[[ $("$work/ok/partshost") == "$want" ]] ||
  fail "the host built by make prints:"$'\n'"$("$work/ok/partshost")"
run_make ok || fail "make failed the second time"
grep -q 'Nothing to be done' "$work/make.out" || fail "a second make rebuilt:"$'\n'"$(cat "$work/make.out")"
[[ $(cd "$examples" && find . | sort) == "$before" ]] || fail "make wrote into $examples"

# A failed conversion: the outline becomes something zeth2pas cannot open,
# newer than the tree.inc made before. make must fail, and fail again on the
# next run instead of compiling what the failed run left.
mkdir "$work/outline.d"
touch -d '-1 minute' "$work/outline.d"
# The same rules without .DELETE_ON_ERROR show what the line guards.
cp -r "$examples" "$work/without"
sed -i '/^\.DELETE_ON_ERROR:/d' "$work/without/Makefile"
for dir in "$examples" "$work/without"; do
  rm -rf "$work/failed"
  run_make_in "$dir" failed || fail "make failed on the example: $(cat "$work/make.out")"
  touch -d '-2 minutes' "$work/failed/tree.inc"
  if run_make_in "$dir" failed OUTLINE="$work/outline.d"; then
    fail "make succeeded although the outline cannot be opened"
  fi
  grep -q "Failed to open $work/outline.d for input" "$work/make.out" ||
    fail "make did not show zeth2pas's message:"$'\n'"$(cat "$work/make.out")"
  if [[ $dir == "$examples" ]]; then
    [[ ! -e $work/failed/tree.inc ]] || fail "a failed conversion left tree.inc behind"
    if run_make_in "$dir" failed OUTLINE="$work/outline.d"; then
      fail "the make after a failed conversion succeeded"
    fi
  else
    [[ -e $work/failed/tree.inc && ! -s $work/failed/tree.inc ]] ||
      fail "without .DELETE_ON_ERROR the failed conversion should leave an empty tree.inc"
    run_make_in "$dir" failed OUTLINE="$work/outline.d" ||
      fail "without .DELETE_ON_ERROR the next make should succeed on the empty tree.inc"
  fi
done

# An empty OUTLINE would make zeth2pas read make's standard input.
if run_make empty OUTLINE=; then fail "make accepted an empty OUTLINE"; fi
grep -q 'OUTLINE is empty' "$work/make.out" || fail "an empty OUTLINE gave:"$'\n'"$(cat "$work/make.out")"
[[ ! -e $work/empty/tree.inc ]] || fail "an empty OUTLINE still wrote tree.inc"

# The deepest nesting: 40 levels in the first top-level body, a shallower
# second body, node texts that look like the stack statements, and a long
# text whose continuation lines must not count. The last body lacks its
# DONEs, which the end of the input makes up for.
{
  echo 'NODE'
  for level in $(seq 40); do echo "NODE Inc(NSP); level $level"; done
  echo "NODE $(printf '  Inc(NSP);%.0s' $(seq 30))"
  echo 'DONE'
  for _ in $(seq 40); do echo 'DONE'; done
  echo 'NODE'
  echo 'NODE   Dec(NSP);'
  echo 'NODE child'
} >"$work/deep.zeth"
"${zeth2pas[@]}" "$work/deep.zeth" >"$work/deep.inc"
depth_awk=$(grep -m 1 "^awk '.*Inc(NSP)" "$source_dir/README.md") ||
  fail "the README shows no awk over Inc(NSP)"
[[ $depth_awk == *" tree.inc" ]] || fail "the README's awk does not end in tree.inc: $depth_awk"
depth=$(cd "$work" && cp deep.inc tree.inc && sh -c "$depth_awk")
[[ $depth == 41 ]] || fail "the README's awk gives $depth for an output 41 levels deep"
# The manual page's copy, its roff escapes undone, says the same. man_awk
# START prints the example that starts with START, up to its file name.
man_awk() {
  first=$1 awk 'index($0, ENVIRON["first"]) == 1 { on = 1 } on { print } on && /\(aq [a-z]+\.[a-z]+$/ { exit }' \
    "$source_dir/man/zeth2pas.1" | sed 's/\\(aq/'"'"'/g; s/\\-/-/g; s/\\e/\\/g'
}
depth_man=$(man_awk 'awk \(aq{ sub(/\er$/, "") } $0 == "  Inc(NSP);"')
[[ $depth_man == *" outline.inc" ]] || fail "the manual page shows no awk over Inc(NSP):"$'\n'"$depth_man"
depth=$(cd "$work" && cp deep.inc outline.inc && sh -c "$depth_man")
[[ $depth == 41 ]] || fail "the manual page's awk gives $depth for an output 41 levels deep"
run_make deep OUTLINE="$work/deep.zeth" depth || fail "make depth failed: $(cat "$work/make.out")"
[[ $(tail -n 1 "$work/make.out") == 41 ]] || fail "make depth gives $(cat "$work/make.out"), not 41"

# A host with a fixed NodeStack of that size runs under range checks; one
# slot fewer fails with run-time error 201.
for size in 41 40; do
  mkdir -p "$work/fixed$size"
  cp "$work/deep.inc" "$work/fixed$size/tree.inc"
  cat >"$work/fixed$size/fixed.pas" <<EOF
program Fixed;
{\$mode objfpc}{\$H+}
type
  TNodeType = (ntNormal, ntTickable);
  TNode = class
    NodeType: TNodeType;
    Tick, Open, WasOpen: Boolean;
    function AddStr(const S: string): TNode;
  end;
function TNode.AddStr(const S: string): TNode;
begin
  Result := TNode.Create;
end;
var
  Node: TNode;
  NodeStack: array[0..$size - 1] of TNode;
  NSP: Integer = 0;
begin
  Node := TNode.Create;
  {\$I tree.inc}
end.
EOF
  (cd "$work/fixed$size" && fpc -Cr fixed.pas >fpc.out 2>&1) ||
    fail "fpc failed on the fixed-stack host:"$'\n'"$(cat "$work/fixed$size/fpc.out")"
  status=0
  "$work/fixed$size/fixed" >/dev/null 2>&1 || status=$?
  want_status=0
  [[ $size == 41 ]] || want_status=201
  [[ $status == "$want_status" ]] ||
    fail "a NodeStack of $size slots for 41 levels: status $status, not $want_status"
done

# The README's check for lines that zeth2pas passes over names each silent
# mistake of an outline, in a CR LF file and a byte-order-marked one, and
# nothing in the example.
lint_awk=$(sed -n "s/^    \(awk '.*FNR.*\) notes\.zeth\$/\1/p" "$source_dir/README.md")
[[ -n $lint_awk ]] || fail "the README shows no awk that lists the lines passed over"
printf '%s\r\n' 'NODE' '  NODE indented' 'node lower case' 'TYPE tickable' 'TYPE NORMAL ' \
  'TYPE TICKABLE' 'NODE x' 'TICK' 'OPEN' 'DONE' 'DONE' 'STOP' >"$work/mistakes.zeth"
printf '\xEF\xBB\xBFNODE\nDONE\n' >"$work/bom.zeth"
listed=$(cd "$work" && sh -c "$lint_awk mistakes.zeth bom.zeth $examples/my_outline.zeth")
want=$'mistakes.zeth:2:   NODE indented\nmistakes.zeth:3: node lower case
mistakes.zeth:4: TYPE tickable\nmistakes.zeth:5: TYPE NORMAL \nbom.zeth:1: \xEF\xBB\xBFNODE'
[[ $listed == "$want" ]] || fail "the README's awk lists:"$'\n'"$listed"$'\n'"instead of:"$'\n'"$want"
lint_man=$(man_awk 'awk \(aq{ sub(/\er$/, "") } !/^(NODE')
[[ $lint_man == *" notes.zeth" ]] || fail "the manual page shows no awk that lists lines passed over"
listed=$(cd "$work" && sh -c "${lint_man% notes.zeth} mistakes.zeth bom.zeth $examples/my_outline.zeth")
[[ $listed == "$want" ]] || fail "the manual page's awk lists:"$'\n'"$listed"$'\n'"instead of:"$'\n'"$want"

# Statements whose CR LFs became LFs (a checkout that converted them, say)
# cannot be split safely: refused, and no unit written.
tr -d '\r' <"$work/deep.inc" >"$work/lf.inc"
if sh "$examples/split_tree.sh" "$work/lf.inc" "$work/lf.pas" 2>"$work/split.err"; then
  fail "split_tree.sh accepted statements without CR LF"
fi
grep -q 'does not end with CR LF' "$work/split.err" || fail "split_tree.sh said: $(cat "$work/split.err")"
[[ ! -e $work/lf.pas ]] || fail "split_tree.sh wrote a unit for statements it refused"
echo "examples_test: passed"
