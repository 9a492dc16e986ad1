#!/usr/bin/env bash
# `cmake --install BUILD --prefix DIR` lays out the board the way the site
# of tools/lighttpd-site.sh has it: the program and the installation files
# in DIR, the colour picker's img/ beside DIR (the pages address it as
# ../img/ from the program) and the site's favicon.ico there too.
set -euo pipefail
build=$(cd "$(dirname "$1")" && pwd)
src=$(cd "$2" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
# Nothing is served here: the FastCGI pass has nothing to add.
[ "${BOARD_MODE:-cgi}" = cgi ] || { echo "SKIP: starts no server" >&2; exit 77; }
[ -f "$build/cmake_install.cmake" ] || { echo "SKIP: $build is no CMake build directory" >&2; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/board-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/www/board

cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/board.cgi" ] || fail "no program in the prefix"
(cd "$src/install" && find . -type f ! -path './img/*') | while read -r f; do
  cmp -s "$src/install/$f" "$prefix/$f" || fail "$f not installed in the prefix"
done
(cd "$src/install/img" && find . -type f) | while read -r f; do
  cmp -s "$src/install/img/$f" "$work/www/img/$f" || fail "img/$f not installed beside the prefix"
done
[ ! -e "$prefix/img" ] || fail "img/ installed inside the prefix"
cmp -s "$src/install/favicon.ico" "$work/www/favicon.ico" || fail "favicon.ico not installed beside the prefix"
# Every ../img/ picture the program names is found from the prefix.
grep -rhoE '\.\./img/[A-Za-z0-9_]+\.gif' "$src/src" | sort -u | while read -r ref; do
  [ -f "$prefix/$ref" ] || fail "$ref not found from the program's directory"
done
echo "install-rule: ok"
