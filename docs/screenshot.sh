#!/usr/bin/env bash
# Takes a screenshot of the main window on a virtual X server.
#   docs/screenshot.sh [build dir] [output png]
# Needs xvfb, imagemagick (import) and a CJK font (fonts-wqy-microhei).
set -euo pipefail
build=$(realpath "${1:-build}")
out=$(realpath -m "${2:-shot.png}")
# A copy of the program in a scratch folder: its settings file, Logs/ and
# save folder go there, not into the build tree.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$build/app/tivrel" "$tmp/tivrel"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$1" & pid=$!
  sleep 3
  import -window root "$2"
  kill "$pid"; wait "$pid" || true
' _ "$tmp/tivrel" "$out"
echo "$out"
