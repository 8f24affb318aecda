#!/usr/bin/env bash
# The manual pages (English, and Chinese for zh_CN): man formats each without
# a warning (the check lintian makes), each has the sections a reader looks
# for and names every option the program's --help and its sub-commands' --help
# list.
#   manpage-test.sh <program> <manual page> [<manual page of zh_CN>]
set -euo pipefail
# man, col and grep read the pages' Chinese as UTF-8 whatever the caller's
# locale (none on a minimal system).
export LC_ALL=C.UTF-8
exe=$1
shift
source "$(dirname "${BASH_SOURCE[0]}")/../support/test-lib.sh"
command -v man >/dev/null || skip "man is missing (scripts/install-deps --test installs man-db)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

env -u DISPLAY -u WAYLAND_DISPLAY "$exe" --help >"$work/help"
env -u DISPLAY -u WAYLAND_DISPLAY "$exe" list --help >>"$work/help"
env -u DISPLAY -u WAYLAND_DISPLAY "$exe" download --help >>"$work/help"
options=$(grep -oE -- '(^|[ ,[])--?[a-z][a-z-]*' "$work/help" | grep -oE -- '--?[a-z][a-z-]*' | sort -u)
[ "$(wc -l <<<"$options")" -ge 13 ] || fail "too few options read from --help: $options"

for page in "$@"; do
    MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" >/dev/null \
        2>"$work/warnings" || fail "man could not format $page: $(cat "$work/warnings")"
    [ ! -s "$work/warnings" ] || fail "man warns about $page:
$(cat "$work/warnings")"

    # The page as a reader sees it.
    MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null | col -b >"$work/text"
    case $page in
    *.zh_CN.1) sections=(名称 用法 说明 子命令 选项 环境变量 文件 退出码 示例) ;;
    *) sections=(NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES) ;;
    esac
    for section in "${sections[@]}"; do
        grep -qx "$section" "$work/text" || fail "$page: no section $section"
    done
    for text in TIVREL_PROXY_PASSWORD '~/.config/tivrel/tivrel.ini' '~/.local/share/tivrel/Logs/tivrel.log' \
        '~/Music/Tivrel/' 自动保存目录/ "用法见 tivrel --help" 歌名 "歌手 - 歌名"; do
        grep -qF -- "$text" "$work/text" || fail "$page does not mention $text"
    done
    for option in $options; do
        grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" "$work/text" || fail "$page does not describe $option"
    done
done
echo "manual page test passed: $# pages, $(wc -l <<<"$options") options"
