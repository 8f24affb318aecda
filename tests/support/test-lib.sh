# Helpers of the shell tests, sourced by them. Exit code 77 is a skip for
# ctest (a tool missing), which the message explains.
skip() {
    echo "SKIPPED: $*"
    exit 77
}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# True once process $1 runs the program $2 (a shell forked to start it
# catches SIGTERM too while it has not exec'ed yet, when the script traps EXIT)
# and has a handler of SIGTERM (bit 15 of SigCgt).
catches_term_now() {
    local mask exe
    exe=$(readlink "/proc/$1/exe" 2>/dev/null) && [ "$exe" = "$(readlink -f "$2")" ] || return 1
    mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null) && [ -n "$mask" ] &&
        (((16#$mask >> 14) & 1))
}
# Twice, 50 ms apart: while the kernel carries out the exec, /proc shows the
# program's file already and still the forked shell's caught signals (its
# EXIT trap catches SIGTERM) until it drops them; the program's own handler
# holds at both readings.
catches_term() {
    catches_term_now "$1" "$2" && sleep 0.05 && catches_term_now "$1" "$2"
}

# Sends SIGTERM to the program $3 running as process $1 and expects the
# process $2 (the one waited for) to end with 0 and the log $4 to be written;
# the program's output in $5 is shown when it does not.
end_with_term() {
    local pid=$1 runner=$2 exe=$3 log=$4 out=$5 rc=0
    catches_term "$pid" "$exe" || { cat "$out" >&2; fail "the program never caught SIGTERM"; }
    kill -TERM "$pid"
    wait "$runner" || rc=$?
    [ "$rc" -eq 0 ] || { cat "$out" >&2; fail "exit code $rc after SIGTERM"; }
    [ -s "$log" ] || fail "no log at $log"
}

# The log file $1 (UTF-16LE) as UTF-8 lines.
log_text() { iconv -f UTF-16LE -t UTF-8 "$1" | tr -d '\r'; }

# The playlist link kept in the settings file $1.
stored_link() { sed -n 's/^歌单地址=//p' "$1"; }
