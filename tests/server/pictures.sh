#!/usr/bin/env bash
# No broken picture: every picture that the board's pages reference (img
# src, background attributes, url() in styles, pictures written by script)
# is served through lighttpd as a GIF of the size the page gives it, on the
# first-installation page, the list (all file-type icons, threaded replies),
# the read, write, reply, delete and edit pages, the prompts, the settings
# pages, the colour picker, a notice box, a sub-board, and the small pages.
source "$(dirname "$0")/lib/server.bash"
server_start "$1" "$2"

# Every picture named in the program's sources is an installation file.
while read -r ref; do
  [ -f "$SRC/install/$ref" ] || [ -f "$SRC/install/${ref#../}" ] || fail "$ref is named in src/ but not in install/"
done < <(grep -rhoE '(\.\./img/|ICON/)?[A-Za-z0-9_]+\.gif' "$SRC/src" |
  sed -E 's#^([a-z]+\.gif)$#ICON/\1#; s#^ICON/menu\.gif$#menu.gif#' | sort -u |
  grep -vE '^ICON/(gif)\.gif$')
for page in write.htm read.htm log_in.htm; do
  [ -f "$SRC/install/$page" ] || fail "install/$page missing"
done

# The pictures a page references, one a line: address, width, height (the
# page's own attributes, empty when it gives none).
page_pictures() {
  tr '\r\n' '  ' | sed 's/\\"/"/g; s/</\n</g' | while IFS= read -r tag; do
    local refs
    refs=$(printf '%s' "$tag" | grep -ioE "(src|background)=(\"[^\"]*\"|'[^']*'|[^ >\"']+)|url\\(['\"]?[^'\")]*" |
      sed -E "s/^(src|background)=//I; s/^url\\(//; s/^[\"']//; s/[\"']\$//") || true
    [ -n "$refs" ] || continue
    local w h
    w=$(printf '%s' "$tag" | grep -ioE "width=[\"']?[0-9]+" | head -n 1 | grep -oE '[0-9]+$') || w=""
    h=$(printf '%s' "$tag" | grep -ioE "height=[\"']?[0-9]+" | head -n 1 | grep -oE '[0-9]+$') || h=""
    case "$tag" in
      # Sizes only apply to the picture of an img tag.
      [Ii][Mm][Gg]*|'<'[Ii][Mm][Gg]*) ;;
      *) w=""; h="" ;;
    esac
    while IFS= read -r r; do printf '%s\t%s\t%s\n' "$r" "$w" "$h"; done <<<"$refs"
  done
}

# The address of a reference on a page of /board/.
resolve() {
  local r=$1
  case "$r" in
    http://*|https://*|//*) fail "picture from another site: $r" ;;
    /*) ;;
    *) r=/board/$r ;;
  esac
  while [[ $r == */../* ]]; do
    if [[ $r == /../* ]]; then r=/${r#/../}; else r=$(printf '%s' "$r" | sed -E 's#/[^/]+/\.\./#/#'); fi
  done
  printf '%s' "$r"
}

checked=0
declare -A seen
check_page() {
  local what=$1 url=$2 body
  body=$(get "$url")
  [ -n "$body" ] || fail "$what: empty page"
  local found=0 ref w h
  while IFS=$'\t' read -r ref w h; do
    [ -n "$ref" ] || continue
    found=$((found + 1))
    local addr
    addr=$(resolve "$ref")
    local key="$addr $w $h"
    [ -n "${seen[$key]:-}" ] && continue
    seen[$key]=1
    local head
    head=$(curl -sS --max-time 60 -o "$WORK/pic" -w '%{http_code} %{content_type}' "$BASE$addr")
    [ "$head" = "200 image/gif" ] || fail "$what: $ref ($addr) answered $head"
    [ "$(head -c 4 "$WORK/pic")" = GIF8 ] || fail "$what: $ref is no GIF"
    local size gw gh
    size=$(od -An -tu1 -j6 -N4 "$WORK/pic")
    read -r a b c d <<<"$size"
    gw=$((a + 256 * b))
    gh=$((c + 256 * d))
    if [ -n "$w" ] && [ "$w" != "$gw" ]; then fail "$what: $ref is $gw wide, shown $w"; fi
    if [ -n "$h" ] && [ "$h" != "$gh" ]; then fail "$what: $ref is $gh high, shown $h"; fi
    checked=$((checked + 1))
    [ -z "${VERBOSE:-}" ] || echo "  $what: $addr ${w}x${h}"
  done < <(printf '%s' "$body" | page_pictures)
  [ "${3:-}" = none ] || [ "$found" -gt 0 ] || fail "$what: no pictures found"
}

check_page "first-installation page" /board/board.cgi none
install_board sort_process=false

# Attachments of every type, a background picture, and replies with files
# (threaded list: reply mark and download mark).
for f in prog.exe song.mp3 clip.avi photo.gif notes.txt pack.zip other.xyz noext; do
  printf 'content of %s\n' "$f" > "$WORK/$f"
done
POST_BGFILE=$SRC/install/ICON/notice.gif post_message '배경그림 글' '배경그림이 있는 글' "$WORK/photo.gif" >/dev/null
for f in prog.exe song.mp3 clip.avi notes.txt pack.zip other.xyz noext; do
  post_message "첨부 $f" "파일 $f" "$WORK/$f" >/dev/null
done
POST_ANSWER=1 post_message '첫 글의 답글' '답글 내용' "$WORK/pack.zip" >/dev/null
POST_ANSWER=1 post_message '두 번째 답글' '답글 내용 둘' >/dev/null
list=$(get /board/board.cgi)
for icon in exe sound mov gra txt ext etc; do
  contains "$list" "ICON/$icon.gif" "list file icons"
done
contains "$list" "ICON/re.gif" "list reply mark"
contains "$list" "menu.gif" "list reply download mark"

check_page "list page" /board/board.cgi
check_page "list page 2" "/board/board.cgi?db=&page=1" none
check_page "search" "/board/board.cgi?keyfield=subject&searchkey=$(euc '답글' | od -An -tx1 | tr -d ' \n' | sed 's/../%&/g')"
check_page "read page with background picture" "/board/board.cgi?db=&rboard=01"
contains "$(get "/board/board.cgi?db=&rboard=01")" "FileBank/notice.gif" "read page background picture"
check_page "read page of a reply" "/board/board.cgi?db=&rboard=09"
check_page "read page, next" "/board/board.cgi?db=&rboard=05&nextread=0"
check_page "write form" "/board/board.cgi?db=&page=0&wboard=1"
check_page "reply form" "/board/board.cgi?db=&anwboard=2"
check_page "delete page" "/board/board.cgi?db=&delete=2"
check_page "edit page" "/board/board.cgi?db=&editmsg=2" none
check_page "administrator prompt" "/board/board.cgi?db=&passwdchk=ok"
check_page "settings page" "/board/board.cgi?db=&inpasswd=$ADMIN_PASSWORD"
check_page "notice box" "/board/board.cgi?db=&inpasswd=wrongpw"
check_page "colour picker" "/board/board.cgi?colorcube=0"
check_page "administrator write prompt" "/board/board.cgi?db=&winpasswd=wrongpw"
create_sub_board news
POST_DB=news post_message '하위 게시판 글' '하위 글' "$WORK/photo.gif" >/dev/null
check_page "sub-board list" "/board/board.cgi?db=news"
check_page "sub-board read page" "/board/board.cgi?db=news&rboard=01"
check_page "sub-board settings page" "/board/board.cgi?db=news&inpasswd=$ADMIN_PASSWORD"
for page in write.htm read.htm log_in.htm; do
  check_page "$page" "/board/$page"
done
[ "$checked" -ge 20 ] || fail "only $checked pictures checked"
echo "pictures: ok ($checked pictures checked)"
