#!/usr/bin/env bash
# The English translations are whole and up to the sources: lupdate run over
# the sources into a copy of translations/tivrel_en.ts changes nothing (no text
# of the code is missing from it, none is left in it that the code no longer
# has), and lrelease finds no unfinished entry.
#   translations-test.sh <source dir> <lupdate> <lrelease> <lupdate options...>
set -euo pipefail
src=$1 lupdate=$2 lrelease=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ts=$src/translations/tivrel_en.ts
cp "$ts" "$work/tivrel_en.ts"
(cd "$src" && "$lupdate" "$@" app client net platform -ts "$work/tivrel_en.ts" >"$work/lupdate.out" 2>&1) ||
    { cat "$work/lupdate.out"; exit 1; }
if ! diff -u "$ts" "$work/tivrel_en.ts" >"$work/diff"; then
    echo "translations/tivrel_en.ts is not up to the sources (cmake --build <dir> --target tivrel_lupdate, then translate):"
    head -60 "$work/diff"
    exit 1
fi
"$lrelease" "$ts" -qm "$work/tivrel_en.qm" >"$work/lrelease.out" 2>&1 || { cat "$work/lrelease.out"; exit 1; }
cat "$work/lrelease.out"
grep -Eq '\(([0-9]+) finished and 0 unfinished\)' "$work/lrelease.out" ||
    { echo "unfinished translations:"; grep -B1 'type="unfinished"' "$ts" | grep '<source>' | head -40; exit 1; }
