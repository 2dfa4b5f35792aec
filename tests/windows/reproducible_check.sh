#!/usr/bin/env bash
# The same source built in two folders gives the same Windows programs:
# `record` notes the SHA-256 of zeth2pas.exe and zethcheck.exe in one
# windows build tree, so that the tree can go; `compare` takes those of
# another tree, prints both folders' digests and fails naming each file
# that differs. (The zip is left out: built from the same files it comes
# out the same on one file system, but not from a tree on ext4 against one
# on tmpfs, most likely because its entries follow the order in which the
# file system lists the staged files.)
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
  for file in zeth2pas.exe zethcheck.exe; do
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
