#!/usr/bin/env bash
# The program's only calls into the system are in platform/OsCalls.cpp; its
# Windows branch is compiled here by mingw-w64 (syntax only: nothing is built
# or run for Windows), and no other source includes a POSIX header.
#   windows-syntax.sh <source folder>
set -euo pipefail
src=$1
cxx=x86_64-w64-mingw32-g++
command -v "$cxx" >/dev/null || {
    echo "SKIPPED: $cxx is missing (scripts/install-deps installs g++-mingw-w64-x86-64)"
    exit 77
}
"$cxx" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I "$src" "$src/platform/OsCalls.cpp"
found=$(cd "$src" && grep -rlE '#include <(unistd|fcntl|pthread|poll|dirent|signal)\.h>|#include <sys/|#include <csignal>' \
    --include='*.cpp' --include='*.h' platform net client settings app | grep -v '^platform/OsCalls\.cpp$' || true)
if [ -n "$found" ]; then
    echo "FAIL: POSIX headers outside platform/OsCalls.cpp: $found" >&2
    exit 1
fi
echo "OsCalls.cpp compiles for Windows (syntax only)"
