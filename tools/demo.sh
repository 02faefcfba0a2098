#!/usr/bin/env bash
# Creates the demo database (once) and runs the demo program on it.
set -euo pipefail
BUILD="$1"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DB="$BUILD/demo/demo.db"
mkdir -p "$BUILD/demo"
if [ -x "$BUILD/bin/qordemo" ]; then
  exec "$BUILD/bin/qordemo" "$DB" "$ROOT/tools/demo.sql" "$BUILD/lib"
else
  echo "quor demo: the demo program is not built yet"
fi
