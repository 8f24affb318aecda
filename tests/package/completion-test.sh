#!/usr/bin/env bash
# The bash completion, loaded into a bash of its own: what it offers for a
# table of command lines, and for each sub-command exactly the long options
# that sub-command's --help lists.
#   completion-test.sh <completion file> <program>
set -euo pipefail
completion=$(realpath "$1")
exe=$2
source "$(dirname "${BASH_SOURCE[0]}")/../support/test-lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/dir/music" "$work/dir/more" "$work/dir/歌单"
touch "$work/dir/file.txt"

# What the completion answers for the words of $1 (the last one being
# completed, empty after a trailing space), one answer a line, sorted.
answers() {
    (cd "$work/dir" && LC_ALL=C.UTF-8 bash --norc --noprofile -c '
        source "$1" || exit 3
        complete -p tivrel >/dev/null || exit 4
        read -ra COMP_WORDS <<<"$2"
        [[ $2 == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE=$2
        COMP_POINT=${#2}
        _tivrel tivrel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}"
    ' completion "$completion" "$1") | LC_ALL=C sort
}

# command line | the answers, separated by commas
while IFS='|' read -r line want; do
    got=$(answers "$line" | paste -sd,)
    [ "$got" = "$want" ] || fail "'$line': $got, expected: $want"
done <<'CASES'
tivrel |download,list
tivrel l|list
tivrel --portable d|download
tivrel --|--data-dir,--help,--lang,--portable,--print-service,--version
tivrel --lang |en,zh
tivrel --lang z|zh
tivrel --lang en d|download
tivrel list https://x --j|--json
tivrel download https://x --j|--jobs,--json
tivrel download https://x --no-p|--no-playlist,--no-progress
tivrel list https://x --q|--quiet
tivrel download https://x --p|--pattern,--portable,--proxy,--proxy-user
tivrel download https://x --jobs 1|1,10
tivrel download https://x --pattern |singer-title,title,歌名,歌手\ -\ 歌名
tivrel download https://x --pattern s|singer-title
tivrel download https://x --pattern 歌手|歌手\ -\ 歌名
tivrel download https://x --pattern '歌手|歌手\ -\ 歌名
tivrel download https://x --output m|more,music
tivrel --data-dir 歌|歌单
tivrel --data-dir list --|--data-dir,--help,--lang,--portable,--print-service,--version
tivrel list |
tivrel download https://x --proxy |
CASES

# Each sub-command's options are exactly the long ones its --help lists.
for sub in list download; do
    listed=$(env -u DISPLAY -u WAYLAND_DISPLAY "$exe" "$sub" --help | { grep -oE -- '--[a-z][a-z-]*' || true; } |
        LC_ALL=C sort -u | paste -sd,)
    [ -n "$listed" ] || fail "$sub --help lists no option"
    offered=$(answers "tivrel $sub https://x --" | paste -sd,)
    [ "$offered" = "$listed" ] || fail "$sub: the completion offers $offered, --help lists $listed"
done
echo "completion test passed"
