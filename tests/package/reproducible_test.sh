#!/usr/bin/env bash
# The same source built in two folders gives the same bytes: builds the
# package preset here (build/package) and in a copy of this source tree in
# another folder, its files' times those of the copy, and compares both
# programs, as built and as packaged, and both packages. Prints every file's
# SHA-256 in both folders; fails naming each file that differs.
#   reproducible_test.sh [SOURCE_DIR]
set -euo pipefail

here=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
# Another file system than the source's where one is at hand: what a build
# could read of its file system (a directory's size, say) must not reach
# what it makes.
if [[ -d /dev/shm && -w /dev/shm && $(stat -c %d /dev/shm) != $(stat -c %d "$here") ]]; then
  work=$(mktemp -d -p /dev/shm)
else
  work=$(mktemp -d)
fi
trap 'rm -rf "$work"' EXIT
# Another path, of another length, than the first.
there=$work/zeth2pas-built-elsewhere
mkdir "$there"
# The source as it is, edits included; -m: the copy's files get the time of
# copying, not the originals' times.
(cd "$here" && tar -c --exclude=./build --exclude=./.git .) | tar -x -m -C "$there"

for dir in "$here" "$there"; do
  (cd "$dir" && cmake --workflow --preset package) >"$work/build.log" 2>&1 || {
    cat "$work/build.log" >&2
    echo "reproducible_test: the package workflow failed in $dir" >&2
    exit 1
  }
done

# The programs and every package the workflow made, by name.
files=(zeth2pas zethcheck)
while IFS= read -r file; do files+=("$file"); done < <(cd "$here/build/package" && ls -- *.deb *.ddeb)
[[ ${#files[@]} -ge 4 ]] || { echo "reproducible_test: no packages in $here/build/package" >&2; exit 1; }
status=0
for file in "${files[@]}"; do
  for dir in "$here" "$there"; do
    [[ -f $dir/build/package/$file ]] || { echo "reproducible_test: $dir/build/package has no $file" >&2; exit 1; }
  done
  ours=$(sha256sum <"$here/build/package/$file")
  theirs=$(sha256sum <"$there/build/package/$file")
  echo "${ours%% *}  $here/build/package/$file"
  echo "${theirs%% *}  $there/build/package/$file"
  if [[ $ours != "$theirs" ]]; then
    echo "reproducible_test: $file differs between the two folders" >&2
    status=1
  fi
done
exit "$status"
