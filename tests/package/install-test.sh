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
for tool in desktop-file-validate appstreamcli od gzip zcat; do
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
share/bash-completion/completions/tivrel
share/doc/tivrel/LICENSE
share/doc/tivrel/README.md
share/doc/tivrel/changelog.gz
share/doc/tivrel/copyright
share/doc/tivrel/docs/ARCHITECTURE.md
share/doc/tivrel/docs/BUILDING.md
share/doc/tivrel/docs/COMMAND-LINE.md
share/doc/tivrel/docs/SERVICE.md
share/doc/tivrel/docs/WINDOW.md
share/doc/tivrel/docs/song-states.svg
share/doc/tivrel/docs/window-light.png
share/icons/hicolor/256x256/apps/$id.png
share/icons/hicolor/scalable/apps/$id.svg
share/lintian/overrides/tivrel
share/man/man1/tivrel.1.gz
share/man/zh_CN/man1/tivrel.1.gz
share/metainfo/$id.metainfo.xml"
got=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "installed files:
$got
expected:
$expected"
[ -x "$prefix/bin/tivrel" ] || fail "the program is not executable"

# The README's links to its pages and pictures lead to installed files.
doc=$prefix/share/doc/tivrel
for link in $(grep -oE '\]\(docs/[^)#]+' "$doc/README.md" | sed 's/^](//' | LC_ALL=C sort -u); do
    [ -f "$doc/$link" ] || fail "the installed README links to $link, which is not installed"
done

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"

# The names the files give each other.
desktop=$prefix/share/applications/$id.desktop
grep -qx "Exec=tivrel" "$desktop" || fail "Exec is not the installed program"
grep -qx "Icon=$id" "$desktop" || fail "Icon is not the installed icon's name"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$prefix/share/metainfo/$id.metainfo.xml" ||
    fail "the metainfo does not launch the desktop entry"
grep -qF "<id>$id</id>" "$prefix/share/metainfo/$id.metainfo.xml" || fail "the metainfo's id"

# English first, the Chinese texts beside it.
for key in Name GenericName Comment Keywords; do
    grep -q "^$key=[[:alnum:]]" "$desktop" || fail "no English $key"
    grep -q "^$key\[zh_CN\]=" "$desktop" || fail "no $key[zh_CN]"
done
grep -qx "Name\[zh_CN\]=Tivrel工具" "$desktop" || fail "the Chinese name"
metainfo=$prefix/share/metainfo/$id.metainfo.xml
for tag in name summary; do
    grep -q "^  <$tag>[A-Za-z]" "$metainfo" || fail "no English <$tag>"
    grep -q "^  <$tag xml:lang=\"zh_CN\">" "$metainfo" || fail "no <$tag> for zh_CN"
done
[ "$(grep -c '<p>' "$metainfo")" = "$(grep -c '<p xml:lang="zh_CN">' "$metainfo")" ] ||
    fail "not every paragraph of the description has its Chinese one"

# The compressed files: gzip -9 (byte 8 of the header, 2) without name and
# time stamp (byte 3, the flags, and bytes 4-7, the time: zero), the changelog
# in Debian's format.
for gz in share/man/man1/tivrel.1.gz share/man/zh_CN/man1/tivrel.1.gz share/doc/tivrel/changelog.gz; do
    gzip -t "$prefix/$gz" || fail "$gz is no gzip file"
    [ "$(od -An -tx1 -j3 -N5 "$prefix/$gz" | tr -d ' \n')" = "0000000000" ] || fail "$gz keeps a name or time stamp"
    [ "$(od -An -tx1 -j8 -N1 "$prefix/$gz" | tr -d ' \n')" = "02" ] || fail "$gz is not compressed with -9"
done
zcat "$prefix/share/doc/tivrel/changelog.gz" | head -n 1 | grep -qE '^tivrel \([0-9.]+\) [a-z]+; urgency=[a-z]+$' ||
    fail "the changelog's first line: $(zcat "$prefix/share/doc/tivrel/changelog.gz" | head -n 1)"
grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
    "$prefix/share/doc/tivrel/copyright" || fail "the copyright file is not in the machine-readable format"

# The PNG is 256 x 256: its header's width and height, big-endian.
png=$prefix/share/icons/hicolor/256x256/apps/$id.png
[ "$(od -An -tx1 -j1 -N3 "$png" | tr -d ' \n')" = "504e47" ] || fail "not a PNG"
[ "$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')" = "0000010000000100" ] || fail "the PNG is not 256 x 256"
grep -q "<svg" "$prefix/share/icons/hicolor/scalable/apps/$id.svg" || fail "the SVG icon"
echo "install test passed"
