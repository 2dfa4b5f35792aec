#!/usr/bin/env bash
# The build hooks that the README tells users to copy, run with real make and
# fpc: examples/Makefile builds a host that prints the example's tree, a
# failed conversion leaves no tree.inc behind for the next make to build
# on, an empty OUTLINE is refused, zethcheck's warning stops the build until
# CHECK=no; the README's check before converting does the same; the README's
# awk and zethcheck's summary give the deepest nesting, which is exactly the
# size NodeStack needs; split_tree.sh refuses statements whose line ends were
# changed, either way, before it writes anything. Quick edits rebuild the
# right tree; the routes a user types, with apostrophes in every path, build
# both hosts, and names that make cannot take are refused with a message.
# The README's and the manual page's hosts, built as printed, print the tree.
#   examples_test.sh ZETH2PAS ZETHCHECK SOURCE_DIR [EMULATOR...]
# EMULATOR, one argument a word, runs a cross build's programs.
set -euo pipefail

source_dir=$3
examples=$source_dir/examples

source "$source_dir/tests/package/require_tools.sh"
require_tools make fpc

fail() {
  echo "examples_test: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The programs are run through a path that holds a blank, so that every use
# below shows it is kept whole: the emulator's words, then that one path.
mkdir "$work/the programs"
ln -s "$(realpath "$1")" "$work/the programs/zeth2pas"
ln -s "$(realpath "$2")" "$work/the programs/zethcheck"
zeth2pas=("${@:4}" "$work/the programs/zeth2pas")
zethcheck=("${@:4}" "$work/the programs/zethcheck")
# The same command lines for make's shell: each word in single quotes.
quoted=
for word in "${zeth2pas[@]}"; do quoted+=" '${word//\'/\'\\\'\'}'"; done
quoted_check=
for word in "${zethcheck[@]}"; do quoted_check+=" '${word//\'/\'\\\'\'}'"; done

# The same programs on PATH under their own names, for the commands run as
# a user types them.
mkdir "$work/bin"
printf '#!/bin/sh\nexec %s "$@"\n' "${quoted# }" >"$work/bin/zeth2pas"
printf '#!/bin/sh\nexec %s "$@"\n' "${quoted_check# }" >"$work/bin/zethcheck"
chmod +x "$work/bin/zeth2pas" "$work/bin/zethcheck"

# Runs the Makefile in directory $1 from that directory, as a user who copied
# it would, with everything made going to $work/$2.
run_make_in() {
  local dir=$1 out=$2
  shift 2
  make -C "$dir" --no-print-directory ZETH2PAS="${quoted# }" ZETHCHECK="${quoted_check# }" \
    O="$work/$out" "$@" >"$work/make.out" 2>&1
}
run_make() { run_make_in "$examples" "$@"; }

# The example outline, built by make, prints its tree; a second make has
# nothing to do; the sources are left as they were. Its check ran, and the
# notes it gave (the top-level text, the summary) did not stop the build.
before=$(cd "$examples" && find . | sort)
run_make ok || fail "make failed:"$'\n'"$(cat "$work/make.out")"
grep -q '^my_outline.zeth: note: 2 nodes, ' "$work/make.out" ||
  fail "make did not show zethcheck's summary:"$'\n'"$(cat "$work/make.out")"
want=$'0 normal 0 1 1 \n1 tickable 1 0 0 Shopping\n1 normal 0 0 0 Don\'t forget'
[[ $("$work/ok/partshost") == "$want" ]] ||
  fail "the host built by make prints:"$'\n'"$("$work/ok/partshost")"
run_make ok || fail "make failed the second time"
grep -q 'Nothing to be done' "$work/make.out" || fail "a second make rebuilt:"$'\n'"$(cat "$work/make.out")"
[[ $(cd "$examples" && find . | sort) == "$before" ]] || fail "make wrote into $examples"

# Edits made at once, each followed by a make, as a script or a watch build
# does: fpc tells a changed part from an unchanged one only by the second, so
# each of these lands in the second the part before was compiled. The
# outline's folder has an apostrophe in its name, which the recipe must
# quote.
quick=$work/"it's"
mkdir "$quick"
for edit in 1 2 3 4; do
  printf 'NODE\r\nNODE edit %s\r\nDONE\r\n' "$edit" >"$quick/notes.zeth"
  run_make quick OUTLINE="$quick/notes.zeth" || fail "make failed after edit $edit:"$'\n'"$(cat "$work/make.out")"
  got=$("$work/quick/partshost")
  [[ $got == $'0 normal 0 0 0 \n1 normal 0 0 0 edit '"$edit" ]] ||
    fail "after edit $edit the host built by make prints:"$'\n'"$got"
done

# The Makefile's routes as a user types them, with the programs on PATH: an
# outline and an output folder named with apostrophes, the Makefile run with
# -f from outside its folder, whose name holds an apostrophe, and the
# Unicode host built into the same folder after the AnsiString one.
routes=$work/routes
mkdir "$routes"
cp -r "$examples" "$routes/Mum's"
cp "$examples/my_outline.zeth" "$routes/Mum's/notes.zeth"
cp "$examples/my_outline.zeth" "$routes/Mum's/mum's.zeth"
while IFS='|' read -r dir command program; do
  (cd "$routes/$dir" && PATH=$work/bin:$PATH sh -c "$command") >"$work/make.out" 2>&1 ||
    fail "in $dir, $command failed:"$'\n'"$(cat "$work/make.out")"
  got=$("$routes/$dir/$program") || fail "$program, built by $command, failed"
  [[ $got == "$want" ]] || fail "$program, built by $command, prints:"$'\n'"$got"
done <<'EOF'
Mum's|make OUTLINE="mum's.zeth" O="build's"|build's/partshost
.|make -f "Mum's/Makefile" OUTLINE="Mum's/notes.zeth" O=bf2|bf2/partshost
.|make -f "Mum's/Makefile" OUTLINE="Mum's/notes.zeth" O=bf2 HOST=unicodehost|bf2/unicodehost
EOF

# Names that make cannot take, and an outline that is not there, are
# refused before anything is made, each with a message that says why.
cp -r "$examples" "$routes/My host"
cp "$examples/my_outline.zeth" "$routes/my notes.zeth"
made_before=$(cd "$routes" && find . | sort)
while IFS='|' read -r command message; do
  if (cd "$routes" && PATH=$work/bin:$PATH sh -c "$command") >"$work/make.out" 2>&1; then
    fail "$command succeeded:"$'\n'"$(cat "$work/make.out")"
  fi
  grep -qF "$message" "$work/make.out" || fail "$command gave:"$'\n'"$(cat "$work/make.out")"
  [[ $(cd "$routes" && find . | sort) == "$made_before" ]] || fail "$command, refused, still made files"
done <<'EOF'
make -f "Mum's/Makefile" OUTLINE="my notes.zeth"|OUTLINE 'my notes.zeth' holds a blank, and make cannot take such a file name
make -f "Mum's/Makefile" OUTLINE="Mum's/notes.zeth" O="my build"|O 'my build' holds a blank, and make cannot take such a file name
make -f "My host/Makefile" OUTLINE="Mum's/notes.zeth"|make cannot take a path with a blank
make -f "Mum's/Makefile" OUTLINE=notes.zeth|the outline 'notes.zeth' does not exist: write it first
make -f "Mum's/Makefile" OUTLINE="Mum's/notes.zeth" HOST=delphi|HOST is 'delphi'
EOF

# Both hosts get every byte of a text whose literal breaks inside a UTF-8
# character, under -FcUTF8, built one after the other into one folder: each
# links the parts written for its own unit.
ascii=$(printf 'a%.0s' $(seq 78))
printf 'NODE\nNODE %s\xc3\xa9\nDONE\nDONE\n' "$ascii" >"$work/utf8.zeth"
for program in partshost unicodehost partshost; do
  run_make utf8 OUTLINE="$work/utf8.zeth" HOST=$program FPCFLAGS=-FcUTF8 ||
    fail "make HOST=$program failed on a UTF-8 outline:"$'\n'"$(cat "$work/make.out")"
  got=$("$work/utf8/$program")
  [[ $got == $'0 normal 0 0 0 \n1 normal 0 0 0 '"$ascii"'\xC3\xA9' ]] ||
    fail "$program built by make HOST=$program FPCFLAGS=-FcUTF8 prints:"$'\n'"$got"
done

# The README's steps that build a host by hand, each block run as printed
# in a folder where build/release/zeth2pas is the converter under test and
# examples/ the source tree's: each prints the example's tree.
readme_blocks() {
  awk '/^```sh$/ { block = ""; on = 1; next } on && /^```$/ { on = 0; if (block ~ /^mkdir -p build\//) { printf "%s%c", block, 0 } next }
    on { block = block $0 "\n" }' "$source_dir/README.md"
}
mkdir -p "$work/byhand/build/release"
printf '#!/bin/sh\nexec %s "$@"\n' "${quoted# }" >"$work/byhand/build/release/zeth2pas"
printf '#!/bin/sh\nexec %s "$@"\n' "${quoted_check# }" >"$work/byhand/build/release/zethcheck"
chmod +x "$work/byhand/build/release/zeth2pas" "$work/byhand/build/release/zethcheck"
ln -s "$examples" "$work/byhand/examples"
blocks=0
while IFS= read -r -d '' block; do
  blocks=$((blocks + 1))
  printed=$(cd "$work/byhand" && sh -e -c "$block" 2>"$work/byhand.err") ||
    fail "the README's block failed:"$'\n'"$block"$'\n'"$(cat "$work/byhand.err")"
  [[ $(tail -n 3 <<<"$printed") == "$want" ]] ||
    fail "the README's block"$'\n'"$block"$'\n'"printed"$'\n'"$printed"
done < <(readme_blocks)
[[ $blocks == 2 ]] || fail "the README shows $blocks blocks that build a host by hand, not 2"

# The README's make steps, each block run as printed in a folder that holds
# notes.zeth beside the copy: the installed examples' path stands for the
# source tree's, and build/release holds the programs under test, which are
# on PATH only for the installed copy's block. Every host they build prints
# the example's tree, and depth prints the nesting.
make_blocks() {
  awk '/^```sh$/ { block = ""; on = 1; next } on && /^```$/ { on = 0; if (block ~ /^cp -r [^\n]*examples myhost && cd myhost\n/) { printf "%s%c", block, 0 } next }
    on { block = block $0 "\n" }' "$source_dir/README.md"
}
blocks=0
while IFS= read -r -d '' block; do
  blocks=$((blocks + 1))
  dir=$work/readme-make-$blocks
  mkdir -p "$dir/build"
  cp -r "$examples" "$dir/examples"
  cp -r "$work/byhand/build/release" "$dir/build/release"
  cp "$examples/my_outline.zeth" "$dir/notes.zeth"
  # Only the installed copy's block finds the programs on PATH.
  path=$PATH
  [[ $block != "cp -r /usr/share/doc/"* ]] || path=$work/bin:$PATH
  # The installed folder is stood for by the folder's own copy, named
  # relative to it, so that no path is pasted into the shell's command.
  printed=$(cd "$dir" && PATH=$path sh -e -c "${block//\/usr\/share\/doc\/zeth2pas\/examples/examples}" 2>&1) ||
    fail "the README's block failed:"$'\n'"$block"$'\n'"$printed"
  programs=0
  for program in partshost unicodehost; do
    [[ -e $dir/myhost/build/$program ]] || continue
    programs=$((programs + 1))
    [[ $("$dir/myhost/build/$program") == "$want" ]] ||
      fail "$program, built by the README's block"$'\n'"$block"$'\n'"prints:"$'\n'"$("$dir/myhost/build/$program")"
  done
  [[ $programs -gt 0 ]] || fail "the README's block built no host:"$'\n'"$block"
  [[ $block != *" depth "* || $(tail -n 1 <<<"$printed") == 1 ]] ||
    fail "the README's block"$'\n'"$block"$'\n'"gave the depth as: $(tail -n 1 <<<"$printed")"
done < <(make_blocks)
[[ $blocks == 2 ]] || fail "the README shows $blocks blocks that build with make, not 2"

# The README's check from the source tree, before the install, run where
# the README's first line built it; the manual page it names is there.
checked_here=$(sed -n 's/^    \(build\/release\/zethcheck notes\.zeth\)$/\1/p' "$source_dir/README.md")
[[ -n $checked_here ]] || fail "the README shows no check with build/release/zethcheck"
printf 'NODE\nNODE Milk\nTICK\nnode Bread\nDONE\nDONE\nSTOP\n' >"$work/byhand/notes.zeth"
status=0
(cd "$work/byhand" && sh -c "$checked_here") >"$work/checked_here.out" 2>&1 || status=$?
if [[ $status != 1 ]] || ! grep -q "^notes\.zeth:4:1: warning: keyword 'node'" "$work/checked_here.out"; then
  fail "$checked_here gave status $status:"$'\n'"$(cat "$work/checked_here.out")"
fi
rm "$work/byhand/notes.zeth"
# shellcheck disable=SC2016 # the README's backquotes, matched as they are
man_page=$(grep -o '`man -l [^`]*`' "$source_dir/README.md" | sed 's/^`man -l //; s/`$//') ||
  fail "the README shows no man -l"
for page in $man_page; do
  if [[ ! -f $source_dir/$page ]] || ! grep -q '^\.TH ' "$source_dir/$page"; then
    fail "the README's man -l $page names no manual page of the source tree"
  fi
done

# More than one file name converts the first only, as the README warns; its
# loop converts each into a file of its own.
loop=$(sed -n 's/^    \(for f in \*\.zeth; do .* done\)$/\1/p' "$source_dir/README.md")
[[ -n $loop ]] ||
  fail "the README shows no loop over *.zeth"
mkdir -p "$work/loop/bin"
cp "$work/byhand/build/release/zeth2pas" "$work/loop/bin/"
cp "$examples/my_outline.zeth" "$work/loop/a.zeth"
printf 'NODE\nNODE b\nDONE\n' >"$work/loop/b.zeth"
(cd "$work/loop" && "${zeth2pas[@]}" a.zeth >a.want && "${zeth2pas[@]}" b.zeth >b.want &&
  "${zeth2pas[@]}" a.zeth b.zeth >both.out) || fail "zeth2pas failed on a.zeth and b.zeth"
cmp -s "$work/loop/both.out" "$work/loop/a.want" || fail "zeth2pas a.zeth b.zeth is not a.zeth's conversion"
(cd "$work/loop" && PATH=$work/loop/bin:$PATH sh -c "$loop") || fail "the README's loop failed: $loop"
for f in a b; do
  cmp -s "$work/loop/$f.inc" "$work/loop/$f.want" || fail "the README's loop made a wrong $f.inc"
done

# A failed conversion: the outline becomes something zeth2pas cannot open,
# newer than the tree.inc made before. make must fail, and fail again on the
# next run instead of compiling what the failed run left. The check, which
# would stop the build first, is left out (ZETHCHECK=true) to reach the
# conversion.
mkdir "$work/outline.d"
touch -d '-1 minute' "$work/outline.d"
# The same rules without .DELETE_ON_ERROR show what the line guards.
cp -r "$examples" "$work/without"
sed -i '/^\.DELETE_ON_ERROR:/d' "$work/without/Makefile"
for dir in "$examples" "$work/without"; do
  rm -rf "$work/failed"
  run_make_in "$dir" failed || fail "make failed on the example: $(cat "$work/make.out")"
  touch -d '-2 minutes' "$work/failed/tree.inc"
  if run_make_in "$dir" failed OUTLINE="$work/outline.d" ZETHCHECK=true; then
    fail "make succeeded although the outline cannot be opened"
  fi
  grep -q "Failed to open $work/outline.d for input" "$work/make.out" ||
    fail "make did not show zeth2pas's message:"$'\n'"$(cat "$work/make.out")"
  if [[ $dir == "$examples" ]]; then
    [[ ! -e $work/failed/tree.inc ]] || fail "a failed conversion left tree.inc behind"
    if run_make_in "$dir" failed OUTLINE="$work/outline.d" ZETHCHECK=true; then
      fail "the make after a failed conversion succeeded"
    fi
  else
    [[ -e $work/failed/tree.inc && ! -s $work/failed/tree.inc ]] ||
      fail "without .DELETE_ON_ERROR the failed conversion should leave an empty tree.inc"
    run_make_in "$dir" failed OUTLINE="$work/outline.d" ZETHCHECK=true ||
      fail "without .DELETE_ON_ERROR the next make should succeed on the empty tree.inc"
  fi
done

# An empty OUTLINE would make zeth2pas read make's standard input.
if run_make empty OUTLINE=; then fail "make accepted an empty OUTLINE"; fi
grep -q 'OUTLINE is empty' "$work/make.out" || fail "an empty OUTLINE gave:"$'\n'"$(cat "$work/make.out")"
[[ ! -e $work/empty/tree.inc ]] || fail "an empty OUTLINE still wrote tree.inc"

# zethcheck runs before each conversion: its warning stops the build, shown
# with the way round it, and no tree.inc is written; CHECK=no builds the same
# outline, the warning still shown; make check runs the check alone. An
# outline that cannot be opened stops the build even with CHECK=no.
printf 'NODE\nNODE Milk\nTICK\nnode Bread\nDONE\nDONE\nSTOP\n' >"$work/warned.zeth"
warning="$work/warned.zeth:4:1: warning: keyword 'node' in the wrong case, line passed over (keywords are upper case: 'NODE')"
if run_make warned OUTLINE="$work/warned.zeth"; then
  fail "make built an outline that zethcheck warns about"
fi
grep -qxF "$warning" "$work/make.out" || fail "make did not show the warning:"$'\n'"$(cat "$work/make.out")"
grep -q 'build anyway with CHECK=no' "$work/make.out" ||
  fail "make did not say how to build anyway:"$'\n'"$(cat "$work/make.out")"
[[ ! -e $work/warned/tree.inc ]] || fail "a warning still let make write tree.inc"
run_make warned OUTLINE="$work/warned.zeth" CHECK=no ||
  fail "make CHECK=no failed:"$'\n'"$(cat "$work/make.out")"
grep -qxF "$warning" "$work/make.out" || fail "make CHECK=no did not show the warning"
[[ $("$work/warned/partshost") == $'0 normal 0 0 0 \n1 normal 1 0 0 Milk' ]] ||
  fail "the host built with CHECK=no prints:"$'\n'"$("$work/warned/partshost")"
if run_make warned OUTLINE="$work/warned.zeth" check; then fail "make check passed a warning"; fi
grep -qxF "$warning" "$work/make.out" || fail "make check did not show the warning"
run_make ok check || fail "make check failed on the example:"$'\n'"$(cat "$work/make.out")"
if run_make warned OUTLINE="$work/warned.zeth" CHECK=maybe; then fail "make accepted CHECK=maybe"; fi
grep -q "CHECK is 'maybe'" "$work/make.out" || fail "CHECK=maybe gave:"$'\n'"$(cat "$work/make.out")"
rm -rf "$work/unopened"
if run_make unopened OUTLINE="$work/outline.d" CHECK=no; then
  fail "make CHECK=no went on with an outline that cannot be opened"
fi
grep -qxF "zethcheck: cannot open $work/outline.d for input: Is a directory" "$work/make.out" ||
  fail "an outline that cannot be opened gave:"$'\n'"$(cat "$work/make.out")"
[[ ! -e $work/unopened/tree.inc ]] || fail "an outline that cannot be opened still gave a tree.inc"
# The same for a check that fails otherwise (here with status 2, on a
# command line it refuses) on an outline that converts well.
if run_make refused ZETHCHECK="${quoted_check# } --no-such-option" CHECK=no; then
  fail "make CHECK=no went on after zethcheck refused its command line"
fi
grep -q "zethcheck: unknown option '--no-such-option'" "$work/make.out" ||
  fail "a refused zethcheck command line gave:"$'\n'"$(cat "$work/make.out")"
[[ ! -e $work/refused/tree.inc ]] || fail "a failed check still gave a tree.inc"

# The README's line that checks before it converts, run as printed: no
# tree.inc for an outline with a warning, the statements for a clean one.
before_converting=$(sed -n 's/^    \(zethcheck notes\.zeth && zeth2pas notes\.zeth > tree\.inc\)$/\1/p' \
  "$source_dir/README.md")
[[ -n $before_converting ]] || fail "the README shows no check before the conversion"
mkdir "$work/checked"
cp "$work/warned.zeth" "$work/checked/notes.zeth"
if (cd "$work/checked" && PATH=$work/bin:$PATH sh -c "$before_converting" >/dev/null); then
  fail "the README's check before converting passed a warning"
fi
[[ ! -e $work/checked/tree.inc ]] || fail "the README's check before converting wrote tree.inc after a warning"
cp "$examples/my_outline.zeth" "$work/checked/notes.zeth"
(cd "$work/checked" && PATH=$work/bin:$PATH sh -c "$before_converting" >/dev/null) ||
  fail "the README's check before converting failed on the example"
cmp -s "$work/checked/tree.inc" "$source_dir/tests/fixtures/worked_example.expected" ||
  fail "the README's check before converting did not convert the example"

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

# The manual page's small host, saved as it says and built and run with its
# commands as printed, prints the example's tree.
mkdir "$work/manhost"
man_roff() { sed 's/\\(aq/'"'"'/g; s/\\-/-/g; s/\\e/\\/g' "$source_dir/man/zeth2pas.1"; }
# Each awk reads to the end: one that stops early would leave sed writing
# into a closed pipe.
man_roff | awk 'index($0, "program host;") == 1 && !done { on = 1 } on { print } on && /^end\.$/ { on = 0; done = 1 }' \
  >"$work/manhost/host.pas"
# shellcheck disable=SC2016 # Pascal's {$I}, matched as it is
grep -q '^  {\$I outline.inc}$' "$work/manhost/host.pas" || fail "the manual page shows no host that includes outline.inc"
man_build=$(man_roff | awk '/it is built and run with$/ { on = 1; next } on && /^\.EE$/ { on = 0 } on && !/^\./')
[[ $man_build == *"fpc host.pas"* ]] || fail "the manual page shows no command that builds its host:"$'\n'"$man_build"
cp "$examples/my_outline.zeth" "$work/manhost/notes.zeth"
printed=$(cd "$work/manhost" && PATH=$work/bin:$PATH sh -e -c "$man_build" 2>"$work/manhost.err") ||
  fail "the manual page's host build failed:"$'\n'"$man_build"$'\n'"$printed$(cat "$work/manhost.err")"
[[ $(tail -n 3 <<<"$printed") == "$want" ]] ||
  fail "the manual page's host prints:"$'\n'"$printed"

run_make deep OUTLINE="$work/deep.zeth" CHECK=no depth || fail "make depth failed: $(cat "$work/make.out")"
[[ $(tail -n 1 "$work/make.out") == 41 ]] || fail "make depth gives $(cat "$work/make.out"), not 41"

# zethcheck's summary names the same size.
summary=$("${zethcheck[@]}" "$work/deep.zeth" | tail -n 1) || true
[[ $summary == *", deepest nesting 41 (the NodeStack needs 41 slots)" ]] ||
  fail "zethcheck's summary for an output 41 levels deep: $summary"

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

# Statements whose line ends a checkout converted cannot be split safely,
# either way: CR LFs made LFs, or the bare LFs inside long literals made CR
# LFs (git's core.autocrlf on Windows). Each is refused before any part is
# written; so is a file cut short inside a literal.
grep -q $'\' + $' "$work/deep.inc" || fail "deep.inc holds no literal long enough to be broken"
tr -d '\r' <"$work/deep.inc" >"$work/lf.inc"
sed 's/$/\r/; s/\r\r$/\r/' "$work/deep.inc" >"$work/crlf.inc"
sed -n "1,/' + \$/p" "$work/deep.inc" >"$work/cut.inc"
for case in 'lf:a statement ends in a bare LF' 'crlf:a literal is broken by CR LF instead of a bare LF' \
  'cut:does not end with CR LF: it was cut short inside a literal'; do
  name=${case%%:*} message=${case#*:}
  if sh "$examples/split_tree.sh" "$work/$name.inc" "$work/$name.pas" 2>"$work/split.err"; then
    fail "split_tree.sh accepted $name.inc"
  fi
  grep -qF "$message" "$work/split.err" || fail "split_tree.sh said for $name.inc: $(cat "$work/split.err")"
  written=$(cd "$work" && find . -maxdepth 1 -name "${name}*" ! -name "$name.inc")
  [[ -z $written ]] || fail "split_tree.sh refused $name.inc but wrote:"$'\n'"$written"
done
echo "examples_test: passed"
