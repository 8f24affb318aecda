#!/usr/bin/env bash
# The Debian package of this build: cpack makes it, its dependencies resolve,
# it holds the program and its desktop files, and the program unpacked from
# it, started by a user who cannot write there (nobody, with a home of its
# own), keeps its settings, log and songs in that user's folders, ends
# cleanly on SIGTERM and shows the stored link again after a restart.
# lintian finds nothing to say against it: no error, no warning, no
# hardening note.
#   package-test.sh <cpack> <build folder> <install prefix> <app id> <default link> <sanitize ON|OFF>
#                   <Debian build flags ON|OFF> <version>
set -euo pipefail
cpack=$1
build=$2
prefix=$3
id=$4
default_link=$5
sanitize=$6
debian_flags=$7
version=$8
source "$(dirname "${BASH_SOURCE[0]}")/../support/test-lib.sh"
case "$sanitize" in
ON | on | TRUE | true | 1) skip "the package is made from the normal build only (this build has TIVREL_SANITIZE on)" ;;
esac
case "$debian_flags" in
ON | on | TRUE | true | 1) ;;
*) skip "the package is made from a build with Debian's build flags (-DTIVREL_DEBIAN_FLAGS=ON; scripts/test makes one)" ;;
esac
[ "$prefix" = /usr ] ||
    skip "the package is made from a build for /usr, not $prefix (-DCMAKE_INSTALL_PREFIX=/usr; scripts/test makes one)"
for tool in dpkg dpkg-deb dpkg-shlibdeps apt-get runuser iconv lintian zcat; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps installs it)"
done
[ "$(id -u)" -eq 0 ] || skip "starting the program as the user nobody needs root"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work" # nobody must reach the unpacked program

# Every compilation of the build had Debian's flags (the fortify override in
# dist/debian/lintian-overrides rests on it).
commands=$build/compile_commands.json
[ -s "$commands" ] || fail "no $commands"
unflagged=$(grep '"command"' "$commands" | grep -v -- '-D_FORTIFY_SOURCE=2 .*-fstack-protector-strong' || true)
[ -z "$unflagged" ] || fail "compiled without Debian's flags: $unflagged"
grep -q '"command"' "$commands" || fail "$commands lists no compilation"

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    fail "cpack -G DEB"
}
debs=("$work"/pkg/tivrel_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single tivrel_*.deb: ${debs[*]}"
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libcurl4 zlib1g; do
    [[ $depends == *"$lib "* || $depends == *"$lib," || $depends == *"$lib" ]] ||
        fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = "fonts-noto-cjk | fonts-wqy-microhei, qt6-translations-l10n" ] ||
    fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version: $(dpkg-deb -f "$deb" Version), not $version"
apt-get install -s "$deb" >"$work/apt.log" 2>&1 || {
    cat "$work/apt.log" >&2
    fail "apt-get install -s: the dependencies do not resolve"
}

# lintian: every error and warning fails, and so do the hardening notes
# (information only to lintian). An override, if one is ever needed, goes in
# the package's overrides file with its reason.
rc=0
lintian --display-info --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || rc=$?
cat "$work/lintian.log"
if grep -E '^[EW]: |^I: [^ ]+: hardening-' "$work/lintian.log" >"$work/lintian.bad"; then
    fail "lintian reports errors, warnings or hardening notes:
$(cat "$work/lintian.bad")"
fi
[ "$rc" -eq 0 ] || fail "lintian ended with exit code $rc"

stage=$work/stage
dpkg -x "$deb" "$stage"
# The changelog's newest entry is this version.
zcat "$stage$prefix/share/doc/tivrel/changelog.gz" | head -n 1 | grep -qF "tivrel ($version) " ||
    fail "the changelog's newest entry is not $version: $(zcat "$stage$prefix/share/doc/tivrel/changelog.gz" | head -n 1)"
root=$stage$prefix
for f in bin/tivrel share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
    share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/256x256/apps/$id.png \
    share/doc/tivrel/README.md share/doc/tivrel/LICENSE share/doc/tivrel/copyright share/doc/tivrel/changelog.gz \
    share/man/man1/tivrel.1.gz share/man/zh_CN/man1/tivrel.1.gz share/bash-completion/completions/tivrel; do
    [ -f "$root/$f" ] || fail "the package lacks $prefix/$f"
done
exe=$root/bin/tivrel

home=$work/home
mkdir -p "$home"
chown nobody "$home"
as_nobody() {
    runuser -u nobody -- env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
}

out=$(as_nobody "$exe" --version) || fail "--version: exit code $?"
[[ $out == "Tivrel工具 "* ]] || fail "--version printed: $out"

ini=$home/.config/tivrel/tivrel.ini
log=$home/.local/share/tivrel/Logs/tivrel.log
songs=$home/Music/Tivrel

# Starts the window offscreen as nobody, sends SIGTERM to the program itself
# once it catches it (a signal that comes before the window then waits for
# it) and expects a clean exit with the log written.
window() {
    rm -f "$home/pid"
    as_nobody QT_QPA_PLATFORM=offscreen sh -c 'echo $$ >"$HOME/pid"; exec "$0"' "$exe" >"$work/run.out" 2>&1 &
    local runner=$! pid=
    for ((i = 0; i < 600; i++)); do
        [ -s "$home/pid" ] && pid=$(cat "$home/pid") && catches_term "$pid" "$exe" && break
        kill -0 "$runner" 2>/dev/null || break
        sleep 0.1
    done
    end_with_term "$pid" "$runner" "$exe" "$log" "$work/run.out"
}

window
[ "$(stored_link "$ini")" = "$default_link" ] || fail "stored link: $(cat "$ini" 2>&1)"
[ -d "$songs" ] || fail "no save folder at $songs"
log_text "$log" | grep -q "收到结束信号，关闭窗口" || fail "the log does not say why the window closed"
if log_text "$log" | grep -q "错误框："; then fail "an error box was shown: $(log_text "$log" | grep "错误框：")"; fi
for f in "$ini" "$log" "$songs"; do
    [ "$(stat -c %U "$f")" = nobody ] || fail "$f does not belong to nobody"
done
leftovers=$(cd "$stage" && find . -newer "$deb" ! -type d)
[ -z "$leftovers" ] || fail "the program wrote beside itself: $leftovers"

# A restart shows the link the settings file holds, and keeps it.
link="https://example.com/歌单/nobody"
sed -i "s|^歌单地址=.*|歌单地址=$link|" "$ini"
window
[ "$(stored_link "$ini")" = "$link" ] || fail "after a restart: $(cat "$ini")"
echo "package test passed: $(basename "$deb"), Depends: $depends"
