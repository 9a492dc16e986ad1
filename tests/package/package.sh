#!/usr/bin/env bash
# The Debian package: cpack -G DEB of this build, unpacked with dpkg -x into
# a scratch root (the machine's own packages stay as they were), a board laid
# out from the unpacked files as docs/deploy.md says and served through
# lighttpd; the browser test's flows run against it (the server flows where
# Chromium or its driver is missing), and the package's board-tool checks
# and backs up what they left.
#
# Usage: package.sh CPACK BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/../server/lib/server.bash"
CPACK=$1
BUILD=$(cd "$2" && pwd)
SRC=$(cd "$3" && pwd)
command -v dpkg-deb >/dev/null && command -v readelf >/dev/null || skip "dpkg-deb or readelf missing"

PKG=$(mktemp -d "${TMPDIR:-/tmp}/board-package.XXXXXX")
trap 'rm -rf "$PKG"' EXIT
"$CPACK" -G DEB --config "$BUILD/CPackConfig.cmake" -B "$PKG/out" >"$PKG/cpack.log" 2>&1 ||
  { cat "$PKG/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$(ls "$PKG"/out/*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = board ] || fail "package name"

ROOT=$PKG/root
dpkg-deb -x "$deb" "$ROOT"
for f in usr/lib/board/board.cgi usr/bin/board-tool usr/share/board/ICON/list.gif usr/share/board/menu.gif \
  usr/share/board/write.htm usr/share/board/img/place.gif usr/share/board/favicon.ico \
  usr/share/doc/board/deploy.md usr/share/doc/board/examples/lighttpd-board.conf \
  usr/share/doc/board/examples/apache-board.conf usr/share/doc/board/examples/nginx-board.conf \
  usr/share/doc/board/examples/fail2ban-filter-board.conf usr/share/doc/board/examples/fail2ban-jail-board.conf; do
  [ -e "$ROOT/$f" ] || fail "the package has no /$f"
done
# Nothing else: no program under /usr/share, nothing outside /usr.
extra=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -vE '^\./usr/(bin/board-tool|lib/board/|share/board/|share/doc/board/|$|bin/$|lib/$|share/$|share/doc/$)' || true)
[ -z "$extra" ] || fail "unexpected files in the package: $extra"
for prog in usr/lib/board/board.cgi usr/bin/board-tool; do
  [ -x "$ROOT/$prog" ] || fail "/$prog is not executable"
  if readelf -d "$ROOT/$prog" | grep -q NEEDED || readelf -l "$ROOT/$prog" | grep -q 'program interpreter'; then
    fail "/$prog is not linked statically"
  fi
done
# The examples are the guide's own configurations.
guide=$(cat "$ROOT/usr/share/doc/board/deploy.md")
for ex in "$ROOT"/usr/share/doc/board/examples/*.conf; do
  body=$(sed '1,/^$/d' "$ex" | sed 's/^\(.\)/    \1/')
  case "$guide" in *"$body"*) ;; *) fail "$(basename "$ex") is not the configuration deploy.md shows" ;; esac
done

# The site takes its program and pictures from the unpacked package.
SHIM=$PKG/src
mkdir -p "$SHIM"
ln -s "$SRC/tools" "$SHIM/tools"
ln -s "$SRC/tests" "$SHIM/tests"
ln -s "$ROOT/usr/share/board" "$SHIM/install"
if [ -d "$SRC/node_modules" ]; then ln -s "$SRC/node_modules" "$SHIM/node_modules"; fi
server_start "$ROOT/usr/lib/board/board.cgi" "$SHIM"
trap 'keep=$?; rm -rf "$PKG"; (exit $keep); cleanup' EXIT
# As the guide lays it out: the program is the package's, by a link.
ln -sf "$ROOT/usr/lib/board/board.cgi" "$DATA/board.cgi"
cmp -s "$SITE/www/img/place.gif" "$ROOT/usr/share/board/img/place.gif" || fail "the site's pictures are not the package's"

# The Debian snippet for lighttpd is a valid configuration.
cat >"$PKG/lighttpd-check.conf" <<EOF
server.document-root = "$SITE/www"
server.port = 1
include "$ROOT/usr/share/doc/board/examples/lighttpd-board.conf"
EOF
lighttpd -t -f "$PKG/lighttpd-check.conf" >"$PKG/lighttpd-check.out" 2>&1 ||
  { cat "$PKG/lighttpd-check.out" >&2; fail "lighttpd refuses examples/lighttpd-board.conf"; }

CHROMIUM=${CHROMIUM:-/usr/bin/chromium}
if [ -x "$CHROMIUM" ] && command -v node >/dev/null 2>&1 && [ -f "$SRC/node_modules/playwright-core/package.json" ]; then
  SHOTS=${BOARD_TEST_OUTPUT:-$PKG}/package-browser
  BOARD_URL=$BOARD DATA_DIR=$DATA SHOTS=$SHOTS CHROMIUM=$CHROMIUM node "$SRC/tests/browser/board.mjs" ||
    fail "the browser flows failed against the package's board"
else
  echo "note: no Chromium or playwright-core: the server flows run instead of the browser's" >&2
  install_board
  printf 'attached text\n' >"$WORK/a.txt"
  page=$(post_message '패키지 글' '패키지에서 올린 글' "$WORK/a.txt")
  contains "$page" '파일 전송이 끝났습니다.' "posting with an attachment"
  list=$(get /board/board.cgi)
  contains "$list" '패키지 글' "list page"
  href=$(file_hrefs "$list" | head -n 1)
  [ -n "$href" ] || fail "no attachment link on the list"
  fetch_href "$href" "$WORK/got.txt"
  cmp -s "$WORK/a.txt" "$WORK/got.txt" || fail "the attachment came back changed"
  create_sub_board free
  POST_DB=free post_message '하위 게시판 글' '하위 게시판' >/dev/null
fi

# The package's board-tool on what the flows left.
TOOL=$ROOT/usr/bin/board-tool
out=$("$TOOL" check "$DATA") || fail "board-tool check found problems: $out"
contains "$out" "check: " "board-tool check"
"$TOOL" backup "$DATA" "$PKG/backup.tar" >/dev/null || fail "board-tool backup failed"
tar -tf "$PKG/backup.tar" | grep -qx 'board.dat' || fail "the backup holds no board.dat"
echo "package: ok"
