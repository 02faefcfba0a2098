#!/usr/bin/env bash
# install_test.sh SOURCE BUILD CMAKE CXX [SANITIZE_FLAGS]
# Installs BUILD into a temporary prefix, checks what is there (and what is not), then builds
# and runs the examples against the prefix with find_package and with pkg-config.
set -euo pipefail
src="$1"; build="$2"; cmake="$3"; cxx="$4"; san="${5:-}"
tmp="$(mktemp -d /tmp/qor-install-XXXXXX)"
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
unset LD_LIBRARY_PATH
fail() { echo "install test: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "install failed"; }
libdir="$prefix/lib"
[ -d "$libdir" ] || libdir="$(dirname "$(find "$prefix" -name libQorSa.so -print -quit)")"

# Headers keep their folders, so the tree's includes work unchanged.
for h in asa/QorAsa.h asa/QorAsaDS.h asa/AsaErrors.h base/QorBase.h dataset/QorBasDS.h host/Classes.h dblib/dblib.h; do
  [ -f "$prefix/include/quorbase/$h" ] || fail "missing header $h"
done
[ ! -e "$prefix/include/quorbase/dblib/Engine.h" ] || fail "the engine's internal headers are installed"
# Test doubles never travel.
if find "$prefix" -name '*fake*' | grep -q .; then fail "test doubles installed: $(find "$prefix" -name '*fake*')"; fi
# Versioned SONAMEs; DBLIB under the name the driver loads.
for l in QorHost QorPack QorSa; do
  soname="$(readelf -d "$libdir/lib$l.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
  [ "$soname" = "lib$l.so.1" ] || fail "lib$l.so has SONAME '$soname'"
  [ -f "$libdir/lib$l.so.1" ] || fail "lib$l.so.1 missing"
done
[ -f "$libdir/libdblib7.so" ] || fail "libdblib7.so missing"
# No build folder recorded anywhere.
for f in "$libdir"/lib*.so* "$prefix"/bin/*; do
  [ -f "$f" ] || continue
  if readelf -d "$f" 2>/dev/null | grep -E 'R(UN)?PATH' | grep -q "$build"; then fail "$f has a build RUNPATH"; fi
done
[ -x "$prefix/bin/qorinit" ] || fail "qorinit missing"
[ -f "$libdir/cmake/Quorbase/QuorbaseConfig.cmake" ] || fail "QuorbaseConfig.cmake missing"
[ -f "$libdir/pkgconfig/quorbase.pc" ] || fail "quorbase.pc missing"

# run PROGRAM...: each example on a database made by the installed qorinit.
run_examples() {
  local dir="$1"
  rm -rf "$tmp/db"; mkdir -p "$tmp/db"
  "$prefix/bin/qorinit" "$tmp/db/ex.db" --iterations 1000 >/dev/null
  "$dir/example_connect_query" "$tmp/db/ex.db" >"$tmp/out.txt" || { cat "$tmp/out.txt"; fail "$dir: connect_query failed"; }
  grep -q "^2 rows" "$tmp/out.txt" || { cat "$tmp/out.txt"; fail "$dir: unexpected output"; }
  "$dir/example_backup_progress" "$tmp/db/ex.db" "$tmp/db/backup" >"$tmp/out.txt" ||
    { cat "$tmp/out.txt"; fail "$dir: backup_progress failed"; }
  [ -f "$tmp/db/backup/ex.db" ] || fail "$dir: no backup copy"
  "$dir/example_dataset_master_detail" "$tmp/db/ex.db" >"$tmp/out.txt" ||
    { cat "$tmp/out.txt"; fail "$dir: dataset_master_detail failed"; }
}

# 1. find_package(Quorbase)
"$cmake" -S "$src/examples" -B "$tmp/fp" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$san" -DCMAKE_EXE_LINKER_FLAGS="$san" >"$tmp/fp.log" 2>&1 || { cat "$tmp/fp.log"; fail "configure with find_package failed"; }
"$cmake" --build "$tmp/fp" -j 4 >>"$tmp/fp.log" 2>&1 || { cat "$tmp/fp.log"; fail "build with find_package failed"; }
grep -q -- "-std=c++20\|-std=gnu++20" "$tmp/fp/compile_commands.json" 2>/dev/null ||
  grep -rq -- "-std=c++20\|-std=gnu++20" "$tmp/fp/CMakeFiles" || fail "the C++20 requirement did not travel"
run_examples "$tmp/fp"

# 1b. Quorbase::QorQt, when the library was built with Qt: the package finds Qt for it.
if [ -f "$libdir/libQorQt.so" ]; then
  mkdir -p "$tmp/qtsrc"
  cat >"$tmp/qtsrc/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(QuorbaseQtConsumer LANGUAGES CXX)
find_package(Quorbase 1 REQUIRED)
if(NOT TARGET Quorbase::QorQt)
  message(FATAL_ERROR "the package offers no Quorbase::QorQt")
endif()
add_executable(qt_consumer main.cpp)
target_link_libraries(qt_consumer PRIVATE Quorbase::QorQt)
CMAKE
  cat >"$tmp/qtsrc/main.cpp" <<'CPP'
#include "qt/QorDatasetModel.h"
int main() {
  qor::TQuorDatasetModel model;
  return model.rowCount() == 0 ? 0 : 1;
}
CPP
  "$cmake" -S "$tmp/qtsrc" -B "$tmp/qt" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="$san" -DCMAKE_EXE_LINKER_FLAGS="$san" >"$tmp/qt.log" 2>&1 || { cat "$tmp/qt.log"; fail "configure with Quorbase::QorQt failed"; }
  "$cmake" --build "$tmp/qt" -j 4 >>"$tmp/qt.log" 2>&1 || { cat "$tmp/qt.log"; fail "build with Quorbase::QorQt failed"; }
  QT_QPA_PLATFORM=offscreen "$tmp/qt/qt_consumer" || fail "the Quorbase::QorQt program failed"
fi

# 2. pkg-config
mkdir -p "$tmp/pc"
flags="$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs quorbase)" || fail "pkg-config does not know quorbase"
for ex in connect_query backup_progress dataset_master_detail; do
  # shellcheck disable=SC2086
  "$cxx" -std=c++20 $san "$src/examples/$ex.cpp" -o "$tmp/pc/example_$ex" $flags -Wl,-rpath,"$libdir" ||
    fail "build of $ex with pkg-config failed"
done
run_examples "$tmp/pc"

# 3. The README's usage example, as a user would paste it.
awk '/^## Using it/ {on = 1} on && /^```cpp$/ {copy = 1; next} copy && /^```$/ {exit} copy {print}' \
  "$src/README.md" >"$tmp/readme.cpp"
[ -s "$tmp/readme.cpp" ] || fail "no C++ example in the README"
# shellcheck disable=SC2086
"$cxx" -std=c++20 $san "$tmp/readme.cpp" -o "$tmp/pc/readme" $flags -Wl,-rpath,"$libdir" || fail "the README's example does not compile"
"$tmp/pc/readme" "$tmp/db/ex.db" sql >"$tmp/out.txt" || { cat "$tmp/out.txt"; fail "the README's example failed"; }
grep -q "^Ada$" "$tmp/out.txt" || { cat "$tmp/out.txt"; fail "the README's example printed no row"; }
echo "install test: prefix, find_package, pkg-config and the README example all work"
