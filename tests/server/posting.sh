#!/usr/bin/env bash
# Through lighttpd: postings with and without an attachment, read back from
# the list page, the read page and the attachment's address.
source "$(dirname "$0")/lib/server.bash"
server_start "$1" "$2"
install_board

# An attachment with every byte value, NUL and CR LF included.
att=$WORK/all-bytes.bin
printf "$(printf '\\%03o' $(seq 0 255))" > "$att"
printf '\r\n--boundary\r\n\0end' >> "$att"
size=$(stat -c %s "$att")

reply=$(post_message '첫 번째 글입니다' '안녕하세요. 서버를 통한 첫 글.' "$att")
contains "$reply" "File Receive" "upload progress"
contains "$reply" "파일 전송이 끝났습니다." "upload completion"
contains "$reply" "자료가 등록 되었습니다." "posting confirmation"
contains "$reply" 'url=board.cgi?db=' "refresh back to the list"
cmp -s "$att" "$DATA/FileBank/all-bytes.bin" || fail "stored attachment differs"

# Without an attachment the same response goes on with the list.
reply=$(post_message '두 번째 글' '파일 없는 글 <b>굵게</b>')
contains "$reply" '두 번째 글' "list after a posting without upload"

# A Korean file name (with a space) is stored as sent, in EUC-KR bytes.
echo '한글 이름의 파일' > "$WORK/k.txt"
post_message '세 번째 글' '한글 파일 이름' "$WORK/k.txt" '자료 1.txt' >/dev/null
stored=$DATA/FileBank/$(euc '자료 1.txt')
cmp -s "$WORK/k.txt" "$stored" || fail "attachment with a Korean name not stored"

list=$(get /board/board.cgi)
contains "$list" '첫 번째 글입니다' "list page subject 1"
contains "$list" '두 번째 글' "list page subject 2"
contains "$list" '세 번째 글' "list page subject 3"
contains "$list" "rboard=01" "link to message 1"
contains "$list" "href='FileBank/all-bytes.bin'" "list page download link"

read1=$(get "/board/board.cgi?db=&rboard=01")
contains "$read1" '안녕하세요. 서버를 통한 첫 글.' "read page content"
contains "$read1" '홍길동' "read page writer"
href=$(printf '%s' "$read1" | grep -o "href='FileBank/[^']*'" | head -n 1 | sed "s/^href='//; s/'\$//")
[ "$href" = FileBank/all-bytes.bin ] || fail "read page attachment link: '$href'"
fetch_href "$href" "$WORK/download"
cmp -s "$att" "$WORK/download" || fail "downloaded attachment differs ($(stat -c %s "$WORK/download") of $size bytes)"

# Every attachment link the list and the read pages print serves the file
# it names: the page's address and the server agree.
hrefs=$(file_hrefs "$list")
[ "$(printf '%s\n' "$hrefs" | sort -u | wc -l)" = 2 ] || fail "list page attachment links: $hrefs"
read3=$(get "/board/board.cgi?db=&rboard=03")
contains "$read3" '한글 파일 이름' "read page of message 3"
korean=$(file_hrefs "$read3")
[ "$(printf '%s\n' "$korean" | wc -l)" = 1 ] || fail "read page 3 attachment links: $korean"
case "$korean" in *[!A-Za-z0-9%./_-]*) fail "Korean-named attachment link not percent-encoded: $korean" ;; esac
# On a difference both pages are shown, so that the failure explains itself.
printf '%s\n' "$hrefs" | grep -qxF "$korean" ||
  fail "list and read pages link the attachment differently: read page 3 links '$korean', the list:
$hrefs
--- list page:
$list
--- read page 3:
$read3
--- FileBank: $(ls -A "$DATA/FileBank" | tr '\n' ' ')"
while IFS= read -r h; do
  [ -z "${VERBOSE:-}" ] || echo "  $h"
  fetch_href "$h" "$WORK/download"
  case "$h" in
    "$korean") cmp -s "$WORK/k.txt" "$WORK/download" || fail "$h: Korean-named attachment download differs" ;;
    *) cmp -s "$att" "$WORK/download" || fail "$h: download differs" ;;
  esac
done <<<"$hrefs"

read2=$(get "/board/board.cgi?db=&rboard=02")
contains "$read2" '파일 없는 글' "read page of message 2"
echo "posting: ok"
