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
for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
        org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Service string:Collections \
        2>/dev/null | grep -q collection/login; then
        break
    fi
    sleep 0.1
done
out=$("$test_app" --gtest_filter='ControlsTest.TheProxyPasswordComesBackFromTheSecretStore' 2>&1) || {
    echo "$out"
    cat "$home/keyring.log"
    exit 1
}
echo "$out"
# A skipped test proves nothing here.
grep -q '^\[  PASSED  \] 1 test' <<<"$out" && ! grep -q SKIPPED <<<"$out"
