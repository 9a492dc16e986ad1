#!/usr/bin/env bash
# Through lighttpd: settings files, index files and message bodies of the
# main board and of the sub-boards (one named in EUC-KR), the password
# throttle's state file and the program's temporary files are never
# served; uploads are static files (an uploaded x.cgi is not run) with the
# nosniff and sandbox headers; only the board program itself runs.
source "$(dirname "$0")/lib/server.bash"
server_start "$1" "$2"
install_board
create_sub_board news
create_sub_board '소식'
korean=$(euc '소식')
kenc=$(printf '%s' "$korean" | od -An -tx1 -v | tr -d ' \n' | sed 's/../%&/g')

# An uploaded script, on the main board and on the sub-board.
script=$WORK/x.cgi
printf '#!/bin/sh\necho "Content-type: text/plain"\necho\necho RAN-AS-CGI\n' > "$script"
chmod 0755 "$script"
post_message '스크립트 첨부' '실행되면 안 됩니다' "$script" >/dev/null
POST_DB=news post_message '뉴스 글' '하위 게시판 글' "$script" >/dev/null
[ -f "$DATA/FileBank/x.cgi" ] || fail "main board upload missing"
[ -f "$DATA/news/FileBank/x.cgi" ] || fail "sub-board upload missing"
[ -f "$DATA/datamsg/1.txt" ] || fail "main board body file missing"
[ -f "$DATA/news/datamsg/1.txt" ] || fail "sub-board body file missing"
[ -f "$DATA/news/board.dat" ] || fail "sub-board index missing"
POST_DB=$korean post_message '소식 글' '한글 이름의 하위 게시판' >/dev/null
[ -f "$DATA/$korean/datamsg/1.txt" ] || fail "EUC-KR sub-board body file missing"
# Temporary files and markers of the program begin with ".".
for f in FileBank/.upload-AbC123 datamsg/.body-AbC123 "$korean/FileBank/.upload-AbC123"; do
  mkdir -p "$(dirname "$DATA/$f")"
  echo temporary > "$DATA/$f"
done
# A settings file being replaced has a temporary name beside it.
cp "$DATA/board.cfg" "$DATA/board.cfg.tmpAbC123"
# The index's derived summary files sit beside it.
for ext in sum sum.rec sum.subject sum.writer; do cp "$DATA/board.dat" "$DATA/board.dat.$ext"; done
# Uploads named like protected files are protected too.
cp "$DATA/board.cfg" "$DATA/FileBank/copy.cfg"
# A wrong password is counted for the client's address in the password
# throttle's state file.
page=$(curl -sS --max-time 60 --data-urlencode inpasswd=not-the-password --data-urlencode login=log_in "$BOARD" | utf)
contains "$page" "!비밀번호가 틀렸습니다." "wrong login"
grep -q '^127\.0\.0\.1 [0-9]' "$DATA/login.tries.dat" || fail "the wrong try is not counted for 127.0.0.1"

denied() {
  local code
  code=$(status "$1")
  case "$code" in 403|404) ;; *) fail "$1 answered $code, not 403/404" ;; esac
}
for p in board.cfg news_board.cfg board.cfg.tmpAbC123 board.dat news/board.dat \
         board.dat.sum board.dat.sum.rec board.dat.sum.subject board.dat.sum.writer \
         board.dat.search board.dat.search.lock .body-AbC123.dat \
         datamsg/1.txt datamsg/ datamsg news/datamsg/1.txt news/datamsg/ \
         FileBank/copy.cfg board.cfg/ board.cfg/x datamsg/1.txt/ login.tries.dat login%2etries.dat \
         ICON/../board.cfg ./board.cfg .//board.cfg board%2ecfg board%2Edat \
         ICON%2f..%2fboard.cfg datamsg%2f1.txt news%2fdatamsg%2f1.txt DATAMSG/1.txt \
         FileBank/ news/FileBank/ news/ \
         FileBank/.upload-AbC123 FileBank%2f.upload-AbC123 datamsg/.body-AbC123 \
         "$kenc/board.dat" "$kenc/datamsg/1.txt" "$kenc/datamsg/" "$kenc/datamsg%2f1.txt" \
         "${kenc}_board.cfg" "${kenc}_board.cfg/x" "$kenc/FileBank/.upload-AbC123" \
         "$kenc/board%2edat" "$kenc/FileBank/..%2fboard.dat"; do
  denied "/board/$p"
done
# The same EUC-KR addresses sent as raw bytes, as some clients send them.
for p in "$korean/board.dat" "$korean/datamsg/1.txt" "${korean}_board.cfg"; do
  denied "/board/$p"
done
# The protected files exist: the denials above are not mere absence.
[ "$(status /board/ICON/list.gif)" = 200 ] || fail "ICON/list.gif not served"
code=$(status /board/board.cfg)
[ "$code" = 403 ] || fail "board.cfg answered $code, not 403"

# Uploads are served as they were sent, never run.
for p in FileBank/x.cgi news/FileBank/x.cgi; do
  curl -sS --max-time 60 -D "$WORK/h" -o "$WORK/body" "$BASE/board/$p"
  head -n 1 "$WORK/h" | grep -q ' 200 ' || fail "$p: $(head -n 1 "$WORK/h")"
  cmp -s "$script" "$WORK/body" || fail "$p was not served as its bytes"
  grep -qi '^X-Content-Type-Options: nosniff' "$WORK/h" || fail "$p: no nosniff header"
  grep -qi '^Content-Security-Policy: sandbox' "$WORK/h" || fail "$p: no sandbox header"
  grep -qi '^Content-Type: text/html' "$WORK/h" && fail "$p served as text/html"
done
# With a path-info tail an upload is still not run.
curl -sS --max-time 60 -o "$WORK/body" "$BASE/board/FileBank/x.cgi/more"
if [ "$(head -c 10 "$WORK/body")" = RAN-AS-CGI ]; then fail "FileBank/x.cgi/more was run"; fi
# An uploaded page is sandboxed as well.
printf '<html><script>alert(1)</script></html>' > "$WORK/page.htm"
post_message '페이지 첨부' '페이지' "$WORK/page.htm" >/dev/null
curl -sS --max-time 60 -D "$WORK/h" -o /dev/null "$BASE/board/FileBank/page.htm"
grep -qi '^Content-Security-Policy: sandbox' "$WORK/h" || fail "page.htm: no sandbox header"

# The program itself always runs: its address never gives its bytes.
for p in /board/board.cgi "/board/board.cgi?x=1" /board/./board.cgi /board//board.cgi \
         /board/ICON/../board.cgi /board/board%2ecgi /board/board.cgi/ /board/board.cgi/x; do
  curl -sS --max-time 60 --path-as-is -D "$WORK/h" -o "$WORK/body" "$BASE$p"
  if head -c 4 "$WORK/body" | grep -q 'ELF'; then fail "$p served the program's bytes"; fi
  case "$p" in
    */board.cgi/*) denied "$p" ;;
    *) grep -q '^<!---' "$WORK/body" ||
         fail "$p did not run the board; it answered:
$(cat "$WORK/h")$(head -c 2000 "$WORK/body" | utf)" ;;
  esac
done
# Pages and pictures are not headers-of-uploads.
curl -sS --max-time 60 -D "$WORK/h" -o /dev/null "$BASE/board/ICON/list.gif"
grep -qi '^Content-Security-Policy: *sandbox' "$WORK/h" && fail "ICON/list.gif carries the upload sandbox"
echo "denials: ok"
