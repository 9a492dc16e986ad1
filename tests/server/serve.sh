#!/usr/bin/env bash
# tools/serve.sh (the README's first command) with a given program and a
# temporary site: it prints the address and the two paths of the first
# installation, serves the board with them, runs the board as www-data
# when started as root, and keeps the board's data over a restart.
source "$(dirname "$0")/lib/server.bash"
CGI=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SRC=$(cd "$2" && pwd)
PATH=$PATH:/usr/sbin
need server lighttpd curl iconv

WORK=$(mktemp -d "${TMPDIR:-/tmp}/board-serve.XXXXXX")
chmod 0755 "$WORK"
trap cleanup EXIT
SITE=$WORK/site

start_serve() {
  local try i
  for try in 1 2 3 4 5 6 7 8; do
    PORT=$(pick_port)
    port_in_use "$PORT" && continue
    PORT=$PORT BOARD_SITE=$SITE BOARD_CGI=$CGI bash "$SRC/tools/serve.sh" >"$WORK/serve.out" 2>&1 &
    SERVER_PID=$!
    for i in $(seq 1 150); do
      kill -0 "$SERVER_PID" 2>/dev/null || break
      port_in_use "$PORT" && break
      sleep 0.1
    done
    if kill -0 "$SERVER_PID" 2>/dev/null && port_in_use "$PORT"; then
      BASE=http://127.0.0.1:$PORT
      BOARD=$BASE/board/board.cgi
      return 0
    fi
    stop_server
  done
  cat "$WORK/serve.out" >&2
  fail "serve.sh did not start lighttpd"
}

start_serve
out=$(cat "$WORK/serve.out")
contains "$out" "Board:  $BOARD" "serve.sh address"
cgi_line=$(printf '%s\n' "$out" | grep 'CGI path' | awk '{print $NF}')
data_line=$(printf '%s\n' "$out" | grep 'Data path' | awk '{print $NF}')
[ "$cgi_line" = "$SITE/www/board/board.cgi" ] || fail "printed CGI path: $cgi_line"
[ "$data_line" = "$SITE/www/board" ] || fail "printed data path: $data_line"
[ -x "$cgi_line" ] || fail "no program at the printed CGI path"
DATA=$data_line

page=$(get /board/board.cgi)
contains "$page" 'name="datapath"' "first-installation page through serve.sh"
install_board
post_message '서버 스크립트로 띄운 게시판' '첫 글' >/dev/null
contains "$(get /board/board.cgi)" '서버 스크립트로 띄운 게시판' "list page through serve.sh"
[ "$(status /board/board.cfg)" = 403 ] || fail "board.cfg not denied through serve.sh"
[ "$(status /img/place.gif)" = 200 ] || fail "img/place.gif not beside the board's directory"
[ "$(status /favicon.ico)" = 200 ] || fail "no favicon.ico at the site's root"

if [ "$(id -u)" -eq 0 ] && id www-data >/dev/null 2>&1; then
  [ "$(stat -c %U "$DATA")" = www-data ] || fail "data directory not owned by www-data"
  [ "$(stat -c %U "$DATA/board.cfg")" = www-data ] || fail "board.cfg not written by www-data"
  [ "$(stat -c %U "$DATA/board.cgi")" = root ] || fail "the program is owned by $(stat -c %U "$DATA/board.cgi")"
  [ "$(stat -c %U "$DATA/ICON/list.gif")" = root ] || fail "the pictures are owned by the CGI user"
fi

# A restart lays the program out again and keeps the board.
stop_server
start_serve
contains "$(get /board/board.cgi)" '서버 스크립트로 띄운 게시판' "list page after a restart"
echo "serve: ok"
