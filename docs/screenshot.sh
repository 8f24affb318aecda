#!/usr/bin/env bash
# Pictures of the window mid-run, a song in every state the list shows,
# against the local fake service of the tests (tests/app/ScreenshotTest.cpp),
# on the offscreen platform: light, dark, and at scale 2 on a 1280×800 screen
# (also with an 11 pt font); then the window at its smallest size there with
# an 11 pt font, a run's progress and status line shown, in both languages
# (tests/app/WindowFitTest.cpp).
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
# name | scale | dark | font size (0: the platform's)
while IFS='|' read -r name scale dark points; do
    env QT_QPA_PLATFORM="offscreen:configfile=$screen" QT_SCALE_FACTOR="$scale" \
        TIVREL_SCREENSHOT_DIR="$out" TIVREL_SCREENSHOT_NAME="$name" TIVREL_SCREENSHOT_DARK="$dark" \
        TIVREL_SCREENSHOT_FONT_PT="$points" \
        "$test_app" --gtest_filter=ScreenshotTest.ARunWithASongInEveryState >"$out/$name.log" 2>&1 ||
        { cat "$out/$name.log" >&2; exit 1; }
    rm -f "$out/$name.log"
    echo "$out/$name"
done <<'SHOTS'
window-light.png|1|0|0
window-dark.png|1|1|0
window-scale2.png|2|0|0
window-scale2-11pt.png|2|0|11
SHOTS
fit=$(mktemp -d)
trap 'rm -rf "$fit"' EXIT
env QT_QPA_PLATFORM="offscreen:configfile=$screen" QT_SCALE_FACTOR=2 TIVREL_SCREENSHOT_DIR="$fit" \
    "$test_app" --gtest_filter='*TextFitTest.*Font11pt*' >"$fit/fit.log" 2>&1 || { cat "$fit/fit.log" >&2; exit 1; }
for language in Chinese English; do
    cp "$fit/fit-Font11pt$language-run.png" "$out/window-min-11pt-$language.png"
    echo "$out/window-min-11pt-$language.png"
done
