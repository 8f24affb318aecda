#!/usr/bin/env bash
# cmake --install into a fresh prefix puts every file where the freedesktop
# and GNU conventions say, nothing else, and both validators accept the
# desktop entry and the metainfo.
#   install-test.sh <cmake> <build folder> <app id>
set -euo pipefail
cmake=$1
build=$2
id=$3
source "$(dirname "${BASH_SOURCE[0]}")/../support/test-lib.sh"
for tool in desktop-file-validate appstreamcli od; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps installs it)"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    fail "cmake --install"
}
expected="bin/tivrel
share/applications/$id.desktop
share/doc/tivrel/LICENSE
share/doc/tivrel/README.md
share/icons/hicolor/256x256/apps/$id.png
share/icons/hicolor/scalable/apps/$id.svg
share/metainfo/$id.metainfo.xml"
got=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "installed files:
$got
expected:
$expected"
[ -x "$prefix/bin/tivrel" ] || fail "the program is not executable"

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"

# The names the files give each other.
desktop=$prefix/share/applications/$id.desktop
grep -qx "Exec=tivrel" "$desktop" || fail "Exec is not the installed program"
grep -qx "Icon=$id" "$desktop" || fail "Icon is not the installed icon's name"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$prefix/share/metainfo/$id.metainfo.xml" ||
    fail "the metainfo does not launch the desktop entry"
grep -qF "<id>$id</id>" "$prefix/share/metainfo/$id.metainfo.xml" || fail "the metainfo's id"

# The PNG is 256 x 256: its header's width and height, big-endian.
png=$prefix/share/icons/hicolor/256x256/apps/$id.png
[ "$(od -An -tx1 -j1 -N3 "$png" | tr -d ' \n')" = "504e47" ] || fail "not a PNG"
[ "$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')" = "0000010000000100" ] || fail "the PNG is not 256 x 256"
grep -q "<svg" "$prefix/share/icons/hicolor/scalable/apps/$id.svg" || fail "the SVG icon"
echo "install test passed"
