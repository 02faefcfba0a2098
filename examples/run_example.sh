#!/bin/sh
# run_example.sh QORINIT EXAMPLE: runs one example on a fresh database in a temporary folder.
set -eu
init="$1"; example="$2"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
"$init" "$dir/example.db" --iterations 1000 >/dev/null
case "$(basename "$example")" in
  example_backup_progress) "$example" "$dir/example.db" "$dir/backup" ;;
  *) "$example" "$dir/example.db" ;;
esac
