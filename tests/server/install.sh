#!/usr/bin/env bash
# Through lighttpd: the first-installation settings page, the installation
# by the request that page posts, and the board's list page afterwards.
source "$(dirname "$0")/lib/server.bash"
server_start "$1" "$2"

# Before installation every address of the board shows the settings page.
headers=$(curl -sS -D - -o "$WORK/first.html" "$BOARD")
contains "$headers" "200 OK" "first-installation page status"
contains "$headers" "text/html" "first-installation page type"
# The server names the pages' charset in the header: the program's own
# header says only "text/html", and a page after an upload has no charset
# line of its own.
grep -qi '^content-type: *text/html; *charset=euc-kr' <<<"$headers" || fail "the program's pages are not sent as EUC-KR: $headers"
page=$(utf < "$WORK/first.html")
contains "$page" 'charset=euc-kr' "first-installation page charset"
contains "$page" 'name="cgipath"' "first-installation page"
contains "$page" 'name="datapath"' "first-installation page"
contains "$page" 'CGI경로' "first-installation page labels"
contains "$page" '<form method="post" action="board.cgi">' "first-installation form"
[ ! -e "$DATA/board.cfg" ] || fail "showing the page wrote settings"

# The front page of the site leads to the board.
loc=$(curl -sS -o /dev/null -w '%{http_code} %{redirect_url}' "$BASE/")
[ "$loc" = "301 $BOARD" ] || fail "front page redirect: $loc"

install_board
mode=$(stat -c %a "$DATA/board.cfg")
[ "$mode" = 600 ] || [ "$mode" = 644 ] || [ "$mode" = 640 ] || fail "board.cfg mode $mode"

# Installed: the list page with the board's title, and the write form.
list=$(get /board/board.cgi)
contains "$list" '<TITLE> 서버 시험 게시판 </TITLE>' "list page title"
contains "$list" 'ICON/writer.gif' "list page write button"
lacks "$list" 'name="datapath"' "list page after installation"
write=$(get "/board/board.cgi?db=&page=0&wboard=1")
contains "$write" "enctype='multipart/form-data'" "write form"
contains "$write" 'name="file"' "write form attachment field"

# A second installation request changes nothing without the password.
again=$(curl -sS --data-urlencode resaved=resaved --data-urlencode "datapath=$WORK" \
  --data-urlencode "cgipath=$DATA/board.cgi" --data-urlencode bbspasswd=wrongpw "$BOARD" | utf)
contains "$again" '!!비밀번호가 맞지 않습니다.' "settings save with a wrong password"
list=$(get /board/board.cgi)
contains "$list" '서버 시험 게시판' "list page after a refused save"
echo "install: ok"
