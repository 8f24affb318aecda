#!/usr/bin/env bash
# The manual page: man formats it without a warning (the check lintian makes),
# it has the sections a reader looks for, and it names every option the
# program's --help and its sub-commands' --help list.
#   manpage-test.sh <program> <manual page>
set -euo pipefail
exe=$1
page=$2
source "$(dirname "${BASH_SOURCE[0]}")/../support/test-lib.sh"
command -v man >/dev/null || skip "man is missing (scripts/install-deps --test installs man-db)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" >/dev/null 2>"$work/warnings" ||
    fail "man could not format $page: $(cat "$work/warnings")"
[ ! -s "$work/warnings" ] || fail "man warns about $page:
$(cat "$work/warnings")"

# The page as a reader sees it.
LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null | col -b >"$work/text"
for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
    grep -qx "$section" "$work/text" || fail "no section $section"
done
for text in TIVREL_PROXY_PASSWORD '~/.config/tivrel/tivrel.ini' '~/.local/share/tivrel/Logs/tivrel.log' \
    '~/Music/Tivrel/' 自动保存目录/ "用法见 tivrel --help" 歌名 "歌手 - 歌名"; do
    grep -qF -- "$text" "$work/text" || fail "the page does not mention $text"
done

env -u DISPLAY -u WAYLAND_DISPLAY "$exe" --help >"$work/help"
env -u DISPLAY -u WAYLAND_DISPLAY "$exe" list --help >>"$work/help"
env -u DISPLAY -u WAYLAND_DISPLAY "$exe" download --help >>"$work/help"
options=$(grep -oE -- '(^|[ ,[])--?[a-z][a-z-]*' "$work/help" | grep -oE -- '--?[a-z][a-z-]*' | sort -u)
[ "$(wc -l <<<"$options")" -ge 13 ] || fail "too few options read from --help: $options"
for option in $options; do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" "$work/text" || fail "the page does not describe $option"
done
echo "manual page test passed: $(wc -l <<<"$options") options"
