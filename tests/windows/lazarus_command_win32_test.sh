#!/usr/bin/env bash
# The README's Windows form of the Lazarus "Execute before" command, run as
# printed by Wine's cmd in a project folder whose name holds a blank and an
# apostrophe, the two programs beside the outline: a clean outline gives the
# statements in tree.inc; a warning and a check that cannot open the outline
# each end with status 1 and leave no tree.inc, the one of the build before
# included, and the warning is in FPC's form.
#   lazarus_command_win32_test.sh WINEPREFIX ZETH2PAS_EXE ZETHCHECK_EXE SOURCE_DIR
set -euo pipefail
export WINEPREFIX=$1 WINEDEBUG=-all
source_dir=$4

fail() {
  echo "lazarus_command_win32_test: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

command=$(sed -n 's/^    \(cmd \/c "zethcheck\.exe .*"\)$/\1/p' "$source_dir/README.md")
[[ -n $command ]] || fail "the README shows no Windows command that checks before it converts"
inner=${command#cmd /c \"}
inner=${inner%\"}

project="$work/Mum's project"
mkdir "$project"
cp "$2" "$3" "$project/"

# Runs the command in the project's folder, as Lazarus does, into files:
# Wine's services, started by the first program, hold a pipe open.
run() {
  status=0
  (cd "$project" && wine cmd /c "$inner") </dev/null >"$work/out" 2>&1 || status=$?
}

cp "$source_dir/examples/my_outline.zeth" "$project/notes.zeth"
run
[[ $status == 0 ]] || fail "the command failed on the example, status $status:"$'\n'"$(cat "$work/out")"
cmp -s "$project/tree.inc" "$source_dir/tests/fixtures/worked_example.expected" ||
  fail "the command did not convert the example"

# Each case starts with the tree.inc of a build before in place.
while IFS='|' read -r outline shown; do
  cp "$source_dir/tests/fixtures/worked_example.expected" "$project/tree.inc"
  rm -rf "$project/notes.zeth"
  case $outline in
    warned) printf 'NODE\r\nNODE Milk\r\nTICK\r\nnode Bread\r\nDONE\r\nDONE\r\nSTOP\r\n' >"$project/notes.zeth" ;;
    folder) mkdir "$project/notes.zeth" ;;
  esac
  run
  [[ $status == 1 ]] || fail "for the $outline outline the command gave status $status:"$'\n'"$(cat "$work/out")"
  grep -qE "$shown" "$work/out" || fail "for the $outline outline the command wrote:"$'\n'"$(cat "$work/out")"
  [[ ! -e $project/tree.inc ]] || fail "for the $outline outline the command left tree.inc behind"
done <<'EOF'
warned|^notes\.zeth\(4(,[0-9]+)?\) Warning: keyword 'node' in the wrong case
folder|zethcheck: cannot open notes\.zeth
EOF
echo "lazarus_command_win32_test: passed"
