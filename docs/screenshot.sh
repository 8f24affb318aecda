#!/usr/bin/env bash
# Pictures of the window mid-run, a song in every state the list shows,
# against the local fake service of the tests (tests/app/ScreenshotTest.cpp),
# on the offscreen platform: light, dark, and at scale 2 on a 1280×800 screen.
#   docs/screenshot.sh [build dir] [output folder]
# The build must have the tests (-DTIVREL_BUILD_TESTS=ON). Look at each
# picture before keeping it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(realpath "${1:-build}")
out=$(realpath -m "${2:-$here}")
test_app=$build/tests/test_app
[ -x "$test_app" ] || { echo "no $test_app: build with -DTIVREL_BUILD_TESTS=ON" >&2; exit 1; }
mkdir -p "$out"
screen=$here/../tests/app/screen-1280x800.json
# name | scale | dark
while IFS='|' read -r name scale dark; do
    env QT_QPA_PLATFORM="offscreen:configfile=$screen" QT_SCALE_FACTOR="$scale" \
        TIVREL_SCREENSHOT_DIR="$out" TIVREL_SCREENSHOT_NAME="$name" TIVREL_SCREENSHOT_DARK="$dark" \
        "$test_app" --gtest_filter=ScreenshotTest.ARunWithASongInEveryState >"$out/$name.log" 2>&1 ||
        { cat "$out/$name.log" >&2; exit 1; }
    rm -f "$out/$name.log"
    echo "$out/$name"
done <<'SHOTS'
window-light.png|1|0
window-dark.png|1|1
window-scale2.png|2|0
SHOTS
