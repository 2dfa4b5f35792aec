#!/usr/bin/env bash
# The same source built in two folders gives the same Windows programs and
# zip: `record` notes the SHA-256 of zeth2pas.exe, zethcheck.exe and the
# zip that the tests built in one windows build tree, so that the tree can
# go; `compare` takes those of another tree, prints both folders' digests
# and fails naming each file that differs. Both trees must have run the
# windows workflow, whose tests build the zip.
#   reproducible_check.sh record BUILD_DIR LIST
#   reproducible_check.sh compare BUILD_DIR LIST
set -euo pipefail

fail() {
  echo "reproducible_check: $*" >&2
  exit 1
}

# Prints "SHA-256  path" for each file, the path relative to the build tree.
digests() {
  local dir=$1 file sum
  local zips=("$dir"/tests/windows/zip/zeth2pas-*-win64.zip)
  [[ ${#zips[@]} -eq 1 && -f ${zips[0]} ]] ||
    fail "expected one zeth2pas-*-win64.zip in $dir/tests/windows/zip: run the windows workflow there"
  for file in zeth2pas.exe zethcheck.exe "${zips[0]#"$dir"/}"; do
    [[ -f $dir/$file ]] || fail "$dir has no $file"
    sum=$(sha256sum <"$dir/$file")
    echo "${sum%% *}  $file"
  done
}

[[ $# -eq 3 ]] || fail "usage: reproducible_check.sh record|compare BUILD_DIR LIST"
mode=$1 dir=$2 list=$3
case $mode in
  record)
    # The first line names the folder, which is gone when they are compared.
    { echo "$dir"; digests "$dir"; } >"$list"
    ;;
  compare)
    [[ -s $list ]] || fail "$list holds no recorded digests"
    { read -r there; mapfile -t theirs; } <"$list"
    mapfile -t ours < <(digests "$dir")
    [[ ${#ours[@]} -eq ${#theirs[@]} ]] || fail "$list records ${#theirs[@]} files, $dir has ${#ours[@]}"
    status=0
    for i in "${!ours[@]}"; do
      file=${ours[i]#*  }
      [[ ${theirs[i]#*  } == "$file" ]] || fail "$list records ${theirs[i]#*  } where $dir has $file"
      echo "${ours[i]%%  *}  $dir/$file"
      echo "${theirs[i]%%  *}  $there/$file"
      if [[ ${ours[i]} != "${theirs[i]}" ]]; then
        echo "reproducible_check: $file differs between the two folders" >&2
        status=1
      fi
    done
    exit "$status"
    ;;
  *) fail "no mode $mode: record or compare" ;;
esac
