#!/usr/bin/env bash
# Through lighttpd (nginx and Apache through nginx.sh and apache.sh): every
# upload is answered with the nosniff and sandbox headers whatever bytes its
# name holds (EUC-KR, UTF-8, blanks, "%", "+"), on the main board and on a
# sub-board, through the link the pages print and through other spellings
# of its address; the board's pages carry the frame protection.
source "$(dirname "$0")/lib/server.bash"
server_start "$1" "$2"
install_board
create_sub_board news

page=$WORK/page.html
printf '<html><body><script>document.title="RAN"</script></body></html>\n' > "$page"

# has_upload_headers WHAT HEADERS-FILE
has_upload_headers() {
  head -n 1 "$2" | grep -q ' 200 ' || fail "$1: $(head -n 1 "$2")"
  grep -qi '^X-Content-Type-Options: *nosniff' "$2" || fail "$1: no nosniff header"
  grep -qi '^Content-Security-Policy: *sandbox' "$2" || fail "$1: no sandbox header"
}

# Names in UTF-8 as the test writes them; posted in EUC-KR as the board's
# pages send them (utf8:NAME is posted as the UTF-8 bytes themselves).
names=('시험.html' '한글 이름.htm' 'a b.html' '100%.html' 'a+b.html' '%41.html' 'utf8:시험-utf8.html')
n=0
for entry in "${names[@]}"; do
  n=$((n + 1))
  for db in '' news; do
    args=(--form-string "subject=upload $n" --form-string "writer=tester" --form-string "email=t@example.com"
      --form-string "content=upload $n" --form-string "pwd=secret1")
    [ -z "$db" ] || args=(--form-string "db=$db" "${args[@]}")
    case "$entry" in
      utf8:*) sent=${entry#utf8:} ;;
      *) sent=$(euc "$entry") ;;
    esac
    args+=(-F "file=@$page;filename=$sent")
    curl -sS --max-time 60 "${args[@]}" "$BOARD" >/dev/null
    dir=$DATA/${db:+$db/}FileBank
    [ -f "$dir/$sent" ] || fail "upload '$entry' (db '$db') not stored"

    # The link that the read page prints.
    number=$(ls "$DATA/${db:+$db/}datamsg" | grep -c '^[0-9]*\.txt$')
    read=$(get "/board/board.cgi?db=$db&rboard=$number")
    href=$(file_hrefs "$read" | head -n 1)
    [ -n "$href" ] || fail "read page of '$entry' (db '$db') has no attachment link"
    curl -sS --max-time 60 --path-as-is -D "$WORK/h" -o "$WORK/body" "$BASE/board/$href"
    has_upload_headers "$href" "$WORK/h"
    cmp -s "$page" "$WORK/body" || fail "$href: not the uploaded bytes"

    # Every byte of the name percent-encoded, as a hostile link may spell it.
    enc=$(printf '%s' "$sent" | od -An -tx1 -v | tr -d ' \n' | sed 's/../%&/g')
    curl -sS --max-time 60 --path-as-is -D "$WORK/h" -o /dev/null "$BASE/board/${db:+$db/}FileBank/$enc"
    has_upload_headers "${db:+$db/}FileBank/$enc" "$WORK/h"
  done
done

# An address under FileBank that names no file, and the directory itself,
# still carry the headers (or are refused).
for p in FileBank/no-such.html "FileBank/%ED%95%9C.html" FileBank/; do
  curl -sS --max-time 60 --path-as-is -D "$WORK/h" -o /dev/null "$BASE/board/$p"
  case "$(head -n 1 "$WORK/h")" in
    *' 200 '*) has_upload_headers "$p" "$WORK/h" ;;
  esac
done

# The board's pages may be framed only by the board's own site.
curl -sS --max-time 60 -D "$WORK/h" -o /dev/null "$BOARD"
grep -qiE "^(Content-Security-Policy: *frame-ancestors 'self'|X-Frame-Options: *SAMEORIGIN)" "$WORK/h" ||
  fail "list page without frame protection"
grep -qi '^Content-Security-Policy: *sandbox' "$WORK/h" && fail "list page is sandboxed"
curl -sS --max-time 60 -D "$WORK/h" -o /dev/null "$BASE/board/write.htm"
grep -qiE "^(Content-Security-Policy: *frame-ancestors 'self'|X-Frame-Options: *SAMEORIGIN)" "$WORK/h" ||
  fail "write.htm without frame protection"
echo "upload_headers: ok"
