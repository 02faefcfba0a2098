#!/usr/bin/env bash
# subproject_test.sh SOURCE BUILD CMAKE CXX [SANITIZE_FLAGS]
# Builds a project of its own that takes the tree in with add_subdirectory and links
# Quorbase::QorSa, then runs its program.
set -euo pipefail
src="$1"; build="$2"; cmake="$3"; cxx="$4"; san="${5:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tmp="$(mktemp -d /tmp/qor-subproject-XXXXXX)"
trap 'rm -rf "$tmp"' EXIT
unset LD_LIBRARY_PATH
# Sanitizer flags, when the tree under test uses them, go to the whole consumer build: its own
# program must carry the runtime too.
"$cmake" -S "$here/subproject" -B "$tmp/b" -DQUORBASE_TREE="$src" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$san" -DCMAKE_EXE_LINKER_FLAGS="$san" -DCMAKE_SHARED_LINKER_FLAGS="$san" \
  >"$tmp/log" 2>&1 || { cat "$tmp/log"; exit 1; }
"$cmake" --build "$tmp/b" -j "$(nproc)" --target consumer qorinit >>"$tmp/log" 2>&1 || { tail -50 "$tmp/log"; exit 1; }
if find "$tmp/b" -name 'libfakedblib*' | grep -q .; then echo "the tree's tests were built into the subproject" >&2; exit 1; fi
"$(find "$tmp/b" -name qorinit -type f -perm -u+x -print -quit)" "$tmp/ex.db" --iterations 1000 >/dev/null
"$tmp/b/consumer" "$tmp/ex.db" | tee "$tmp/out.txt"
grep -q "^2 rows" "$tmp/out.txt"
