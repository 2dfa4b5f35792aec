#!/usr/bin/env bash
# The Lazarus example project, built by lazbuild as the IDE builds it: its
# "Execute before" checks notes.zeth and converts it, the program prints the
# outline's tree, an edited outline is converted again on the next build,
# and a zethcheck warning stops the build with the warning, in FPC's message
# form, in lazbuild's output and no tree.inc left behind. The README's
# Lazarus step is the project's own setting, word for word. The project sits
# in a folder whose name holds a blank and an apostrophe.
#   lazarus_test.sh ZETH2PAS ZETHCHECK SOURCE_DIR
set -euo pipefail

source_dir=$3
examples=$source_dir/examples

source "$source_dir/tests/package/require_tools.sh"
require_tools lazbuild lcl-units fpc

fail() {
  echo "lazarus_test: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The command Lazarus runs before each build, as the .lpi holds it, its XML
# escapes undone.
lpi=$examples/lazarus/zethhost.lpi
command=$(awk '/<ExecuteBefore>/ { on = 1 } on && /<Command Value="/ { print; exit }' "$lpi" |
  sed 's/^ *<Command Value="//; s/"\/>$//; s/&quot;/"/g; s/&lt;/</g; s/&gt;/>/g; s/&apos;/'"'"'/g; s/&amp;/\&/g')
[[ $command == *zethcheck*zeth2pas* ]] || fail "zethhost.lpi runs no check and conversion before the build: $command"
[[ $command == *"zethcheck --format=fpc "* ]] ||
  fail "zethhost.lpi's check does not write FPC's message form, which Lazarus reads: $command"
grep -qxF "    $command" "$source_dir/README.md" ||
  fail "the README does not quote zethhost.lpi's Execute before command as it stands:"$'\n'"$command"

# The project's shipped outline is the example's.
cmp -s "$examples/lazarus/notes.zeth" "$examples/my_outline.zeth" ||
  fail "examples/lazarus/notes.zeth is not the example outline"

project="$work/Mum's project"
mkdir "$project"
cp -r "$examples/lazarus" "$examples/host" "$project/"
mkdir "$work/bin"
ln -s "$(realpath "$1")" "$work/bin/zeth2pas"
ln -s "$(realpath "$2")" "$work/bin/zethcheck"

# lazbuild keeps its settings in the scratch folder, not in $HOME; it is run
# from elsewhere, as the IDE runs a project's tools in the project's folder.
build() {
  (cd "$work" && PATH=$work/bin:$PATH timeout 240 lazbuild --primary-config-path="$work/config" \
    "$project/lazarus/zethhost.lpi") >"$work/lazbuild.out" 2>&1
}

build || fail "lazbuild failed on the example project:"$'\n'"$(cat "$work/lazbuild.out")"
want=$'0 normal 0 1 1 \n1 tickable 1 0 0 Shopping\n1 normal 0 0 0 Don\'t forget'
got=$("$project/lazarus/zethhost") || fail "the program lazbuild built failed"
[[ $got == "$want" ]] || fail "the program lazbuild built prints:"$'\n'"$got"
grep -q '^notes\.zeth(1\(,[0-9]*\)\?) Note: ' "$work/lazbuild.out" ||
  fail "lazbuild's output holds no note of zethcheck's in FPC's form:"$'\n'"$(cat "$work/lazbuild.out")"

# An edit is converted on the next build, not taken from the last tree.inc.
printf 'NODE\r\nNODE Edited\r\nTICK\r\nDONE\r\nDONE\r\nSTOP\r\n' >"$project/lazarus/notes.zeth"
build || fail "lazbuild failed on the edited outline:"$'\n'"$(cat "$work/lazbuild.out")"
got=$("$project/lazarus/zethhost")
[[ $got == $'0 normal 0 0 0 \n1 normal 1 0 0 Edited' ]] ||
  fail "after an edit, the program lazbuild built prints:"$'\n'"$got"

# A warning stops the build before the conversion: lazbuild fails, shows
# the warning where Lazarus's Messages window reads it, and the tree.inc of
# the build before is gone.
printf 'NODE\nNODE Milk\nTICK\nnode Bread\nDONE\nDONE\nSTOP\n' >"$project/lazarus/notes.zeth"
[[ -e $project/lazarus/tree.inc ]] || fail "the build before left no tree.inc"
if build; then fail "lazbuild built an outline that zethcheck warns about"; fi
grep -q "^notes\.zeth(4\(,[0-9]*\)\?) Warning: keyword 'node' in the wrong case" "$work/lazbuild.out" ||
  fail "lazbuild's output lacks zethcheck's warning in FPC's form:"$'\n'"$(cat "$work/lazbuild.out")"
[[ ! -e $project/lazarus/tree.inc ]] || fail "a warning left the build before's tree.inc behind"
echo "lazarus_test: passed"
