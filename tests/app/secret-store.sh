#!/usr/bin/env bash
# The proxy password in a real secret store: run under dbus-run-session (a
# session bus of its own), with gnome-keyring's secret service on it and a
# fresh login keyring unlocked with a throw-away password; then the window
# tests that need a store. Exit 77 (skip) when a tool is missing.
set -euo pipefail
test_app=$1
source "$(dirname "${BASH_SOURCE[0]}")/../support/test-lib.sh"
for tool in dbus-run-session gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps)"
done
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${TIVREL_TEST_SECRET_BUS:-}" ]; then
    exec dbus-run-session -- env TIVREL_TEST_SECRET_BUS=1 bash "$0" "$@"
fi
home=$(mktemp -d)
trap 'kill "${keyring_pid:-0}" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME=$home XDG_RUNTIME_DIR=$home XDG_DATA_HOME=$home/.local/share
printf 'throw-away' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$home/keyring.log" 2>&1 &
keyring_pid=$!
# Ready once the keyring owns the service's name on the bus and holds the
# login collection. Asking whether the name has an owner starts nothing; a
# message sent to the name before then would make the bus start a second
# keyring (its .service file), which then waits for a password prompt.
# (Replies are read whole before grep looks at them: under pipefail, grep -q
# leaving early could fail the sender with SIGPIPE.)
name_owned() {
    local reply
    reply=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null) &&
        grep -q 'boolean true' <<<"$reply"
}
has_login_collection() {
    local reply
    reply=$(dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
        org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Service string:Collections \
        2>/dev/null) && grep -q collection/login <<<"$reply"
}
ready=
for _ in $(seq 200); do
    kill -0 "$keyring_pid" 2>/dev/null || { cat "$home/keyring.log"; fail "gnome-keyring-daemon ended"; }
    if name_owned && has_login_collection; then
        ready=1
        break
    fi
    sleep 0.1
done
[ -n "$ready" ] || { cat "$home/keyring.log"; fail "the keyring did not offer its login collection within 20 s"; }
out=$("$test_app" --gtest_filter='ControlsTest.TheProxyPasswordComesBackFromTheSecretStore' 2>&1) || {
    echo "$out"
    cat "$home/keyring.log"
    exit 1
}
echo "$out"
# A skipped test proves nothing here.
grep -q '^\[  PASSED  \] 1 test' <<<"$out" && ! grep -q SKIPPED <<<"$out"
