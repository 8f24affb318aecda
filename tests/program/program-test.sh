#!/usr/bin/env bash
# The built program as a user meets it: --help (in the language asked or the
# system's) and --version with no display, a wrong command line, and the
# window ended by SIGTERM, which stores the link
# and the log where the chosen layout says (--data-dir, --portable, a copy in
# a folder of its own); a restart shows the link the settings file holds.
#   program-test.sh <program> <default link>
set -euo pipefail
exe=$1
default_link=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/../support/test-lib.sh"

# Without a display: a program that made its window here would abort.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
while IFS='|' read -r args want; do
    out=$("${nodisplay[@]}" "$exe" $args) || fail "$args: exit code $?"
    [[ $out == "$want"* ]] || fail "$args printed: $out"
done <<'CASES'
--help|用法：tivrel [选项] [list|download <链接>]
-h|用法：tivrel [选项] [list|download <链接>]
list --help|用法：tivrel list <链接> [选项]
download -h|用法：tivrel download <链接> [选项]
--version|Tivrel工具 
-v|Tivrel工具 
--lang en --help|Usage: tivrel [options] [list|download <link>]
download --lang=en -h|Usage: tivrel download <link> [options]
CASES

# The system's language when --lang is not given: English for an English
# desktop, Chinese for C.
locale=("${nodisplay[@]}" -u LANGUAGE -u LC_ALL -u LC_MESSAGES)
[[ $("${locale[@]}" LANGUAGE=en_US LANG=en_US.UTF-8 "$exe" --help) == "Usage: tivrel "* ]] ||
    fail "an English desktop gets no English help"
[[ $("${locale[@]}" LANG=C.UTF-8 "$exe" --help) == "用法：tivrel "* ]] || fail "C gets no Chinese help"
[ "$("${locale[@]}" LANGUAGE=en_US LANG=en_US.UTF-8 "$exe" --lang fr 2>&1 >/dev/null)" = \
    $'--lang takes zh or en: fr.\nFor the usage, see tivrel --help' ] || fail "--lang fr is not told in English"

# A usage error: exactly two lines on stderr, what is wrong and where the
# usage is.
while IFS='|' read -r args want; do
    rc=0
    "${nodisplay[@]}" "$exe" $args >"$work/out" 2>"$work/err" || rc=$?
    [ "$rc" -eq 2 ] || fail "$args: exit code $rc, not 2"
    [ ! -s "$work/out" ] || fail "$args: wrote to stdout: $(cat "$work/out")"
    [ "$(wc -l <"$work/err")" -eq 2 ] || fail "$args: not two lines on stderr: $(cat "$work/err")"
    head -n 1 "$work/err" | grep -qF -- "$want" || fail "$args: first line: $(head -n 1 "$work/err")"
    [ "$(sed -n 2p "$work/err")" = "用法见 tivrel --help" ] || fail "$args: second line: $(sed -n 2p "$work/err")"
done <<'CASES'
--frobnicate|不认识的选项：--frobnicate。
--data-dir|命令行有误。
https://example.com/x|多余的参数：https://example.com/x。
download|download 后面要跟歌单分享链接。
list x --jobs 3|--jobs 只用于 download。
CASES

# Starts the window offscreen, sends SIGTERM once the program catches it (a
# signal that comes before the window then waits for it) and expects a clean
# exit with the log written.   window <log file> <program> [options...]
window() {
    local log=$1
    shift
    QT_QPA_PLATFORM=offscreen "$@" >"$work/run.out" 2>&1 &
    local pid=$!
    for ((i = 0; i < 600; i++)); do
        catches_term "$pid" "$1" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    end_with_term "$pid" "$pid" "$1" "$log" "$work/run.out"
}

mkdir -p "$work/copy" "$work/alone"
cp "$exe" "$work/copy/tivrel"
cp "$exe" "$work/alone/tivrel"
# name | folder the files go to | program and options
while IFS='|' read -r name dir cmd; do
    dir=$work/$dir
    cmd=${cmd//@/$work}
    window "$dir/Logs/tivrel.log" $cmd
    [ "$(stored_link "$dir/tivrel.ini")" = "$default_link" ] || fail "$name: stored link: $(cat "$dir/tivrel.ini")"
    [ -d "$dir/自动保存目录" ] || fail "$name: no save folder in $dir"
    log_text "$dir/Logs/tivrel.log" | grep -q "收到结束信号，关闭窗口" || fail "$name: the log does not say why it closed"
    if log_text "$dir/Logs/tivrel.log" | grep -q "错误框："; then fail "$name: an error box was shown"; fi

    # A restart shows the link the settings file holds and keeps it.
    sed -i "s|^歌单地址=.*|歌单地址=https://example.com/$name/歌单|" "$dir/tivrel.ini"
    window "$dir/Logs/tivrel.log" $cmd
    [ "$(stored_link "$dir/tivrel.ini")" = "https://example.com/$name/歌单" ] ||
        fail "$name: after a restart: $(cat "$dir/tivrel.ini")"
    ls "$dir"/Logs/tivrel_*.log* >/dev/null 2>&1 || fail "$name: the first run's log was not rotated"
done <<CASES
data-dir|data|$exe --data-dir @/data
portable|copy|@/copy/tivrel --portable
copy|alone|@/alone/tivrel
CASES
echo "program test passed"
