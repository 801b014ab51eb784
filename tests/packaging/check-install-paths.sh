#!/usr/bin/env bash
# Checks that no installed program file points back at the machine it was
# built on: no ELF file holds the path of the build tree or of the source
# tree (as 8-bit or as UTF-16 text, which is how Qt keeps string literals),
# and none carries a run path (everything it links lies in the system's
# library folders). A path of the build tree in the program would have it
# load code from wherever that path exists on a user's machine.
#
# Usage: tests/packaging/check-install-paths.sh BUILD_DIR SOURCE_DIR [TREE]
# Without TREE, BUILD_DIR is installed into a temporary prefix, stripped as
# the .deb is, and that is checked; with TREE, the files under TREE are (an
# unpacked .deb, say). Needs binutils (strings, readelf) and cmake ($CMAKE).
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 BUILD_DIR SOURCE_DIR [TREE]" >&2
  exit 2
fi
build=$(realpath "$1")
source=$(realpath "$2")
tree=${3:-}

work=$(mktemp -d -t zivazedo-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
if [ -z "$tree" ]; then
  tree=$work/root
  if ! "${CMAKE:-cmake}" --install "$build" --prefix "$tree" --strip >"$work/install.log" 2>&1; then
    echo "FAIL: cmake --install $build did not complete:" >&2
    cat "$work/install.log" >&2
    exit 1
  fi
fi

failures=0
elves=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file")" = $'\x7fELF' ] || continue
  elves=$((elves + 1))
  name=${file#"$tree"/}
  for encoding in s l; do
    while IFS= read -r found; do
      echo "FAIL: $name holds \"$found\"" >&2
      failures=$((failures + 1))
    done < <(strings -a -e "$encoding" "$file" | grep -F -e "$build" -e "$source" || true)
  done
  while IFS= read -r entry; do
    echo "FAIL: $name has a run path:$entry" >&2
    failures=$((failures + 1))
  done < <(readelf -d "$file" | grep -E '\((RPATH|RUNPATH)\)' || true)
done < <(find "$tree" -type f -print0)

if [ $elves -eq 0 ]; then
  echo "FAIL: no ELF file under $tree" >&2
  exit 1
fi
if [ $failures -ne 0 ]; then
  echo "$failures finding(s) in $elves ELF file(s) (build tree $build, source tree $source)" >&2
  exit 1
fi
echo "ok: $elves ELF file(s) under $tree hold no path of $build or $source and no run path"
