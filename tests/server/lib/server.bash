# Shared by the tests through a real lighttpd (tests/server/*.sh), sourced:
#   source "$(dirname "$0")/lib/server.bash"
#   server_start "$1" "$2"      # board.cgi, source directory
#
# server_start lays out a site in a temporary directory with
# tools/lighttpd-site.sh (the script tools/serve.sh uses), starts lighttpd
# on a free port of 127.0.0.1 and stops it when the test exits. A test
# whose lighttpd or curl is missing, and cannot be installed, exits 77
# (skipped).
#
# With BOARD_SERVER=nginx the same site is served by nginx, with the
# configuration tools/nginx-site.sh writes, and the program runs through
# fcgiwrap (both started here, both stopped at the end). With
# BOARD_SERVER=apache it is served by Apache 2.4, with the configuration
# tools/apache-site.sh writes; started as root, Apache runs the program as
# www-data, who then owns the board's data.
#
# BOARD_MODE=fcgi (ctest's server.fcgi.* tests) serves the board as
# persistent FastCGI processes instead of CGI: lighttpd starts them itself
# (mod_fastcgi); for nginx and Apache (mod_proxy_fcgi) spawn-fcgi starts one
# here on the site's socket, as the CGI user, and it is stopped at the end.
set -euo pipefail
export MODE=${BOARD_MODE:-cgi}

# The sanitizer build of the program reports no leaks: it frees nothing by
# design and ends after one request.
: "${ASAN_OPTIONS:=detect_leaks=0:abort_on_error=0}"
: "${UBSAN_OPTIONS:=print_stacktrace=1:halt_on_error=1}"
export ASAN_OPTIONS UBSAN_OPTIONS

ADMIN_PASSWORD=admin123

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${SITE:-}" ] && [ -s "$SITE/log/error.log" ]; then
    echo "--- ${BOARD_SERVER:-lighttpd} error log (last lines):" >&2
    tail -n 20 "$SITE/log/error.log" >&2
  fi
  if [ -n "${SITE:-}" ] && [ -s "$SITE/log/board.log" ]; then
    echo "--- the program's standard error under lighttpd (last lines):" >&2
    tail -n 20 "$SITE/log/board.log" >&2
  fi
  exit 1
}

skip() {
  echo "SKIP: $*" >&2
  exit 77
}

# Makes sure the named commands exist, installing the packages of WHAT
# (tools/install-deps.sh) when root; skips the test otherwise.
need() {
  local what=$1
  shift
  local c missing=()
  for c in "$@"; do command -v "$c" >/dev/null 2>&1 || missing+=("$c"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    bash "$SRC/tools/install-deps.sh" "$what" >&2 || skip "cannot install ${missing[*]}"
    for c in "${missing[@]}"; do command -v "$c" >/dev/null 2>&1 || skip "$c is missing"; done
  else
    skip "${missing[*]} missing (install with: sudo bash tools/install-deps.sh $what)"
  fi
}

# A port below the kernel's ephemeral range (32768 and up by default), so
# no client connection of this or another test can be holding it.
pick_port() {
  echo $((20000 + (RANDOM % 12000)))
}

port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

stop_server() {
  if [ -n "${SERVER_PID:-}" ]; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
    SERVER_PID=""
  fi
}

stop_fcgiwrap() {
  if [ -n "${FCGI_PID:-}" ]; then
    kill "$FCGI_PID" 2>/dev/null || true
    wait "$FCGI_PID" 2>/dev/null || true
    FCGI_PID=""
  fi
}

stop_responder() {
  if [ -n "${RESPONDER_PID:-}" ]; then
    kill "$RESPONDER_PID" 2>/dev/null || true
    wait "$RESPONDER_PID" 2>/dev/null || true
    RESPONDER_PID=""
  fi
}

cleanup() {
  local rc=$?
  stop_server
  stop_fcgiwrap
  stop_responder
  # The program's standard error reaches the server's error log (under
  # lighttpd its own log, board.log): a sanitizer report there fails the
  # test even when the page looked right.
  local log
  for log in "${SITE:-/nonexistent}/log/error.log" "${SITE:-/nonexistent}/log/board.log"; do
    if grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:' "$log" 2>/dev/null; then
      echo "FAIL: sanitizer report in $(basename "$log") of ${BOARD_SERVER:-lighttpd}:" >&2
      grep -E -A20 'AddressSanitizer|LeakSanitizer|runtime error:' "$log" | head -n 60 >&2
      rc=1
    fi
  done
  if [ -n "${WORK:-}" ] && [ -z "${KEEP_SITE:-}" ]; then rm -rf "$WORK"; fi
  exit "$rc"
}

server_start() {
  CGI=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  SRC=$(cd "$2" && pwd)
  [ -x "$CGI" ] || fail "no program at $CGI"
  PATH=$PATH:/usr/sbin
  local server=${BOARD_SERVER:-lighttpd}
  case "$server" in
    lighttpd) need server lighttpd curl iconv ;;
    nginx) need nginx nginx fcgiwrap curl iconv ;;
    apache) need apache apache2 curl iconv ;;
    *) fail "unknown BOARD_SERVER: $server" ;;
  esac
  if [ "$MODE" = fcgi ] && [ "$server" != lighttpd ]; then need "$server" spawn-fcgi; fi

  WORK=$(mktemp -d "${TMPDIR:-/tmp}/board-server.XXXXXX")
  trap cleanup EXIT
  # Apache's user must reach the site.
  if [ "$server" = apache ]; then chmod 0755 "$WORK"; fi
  SITE=$WORK/site
  local try
  for try in 1 2 3 4 5 6 7 8; do
    PORT=$(pick_port)
    port_in_use "$PORT" && continue
    if [ "$server" = nginx ]; then
      bash "$SRC/tools/nginx-site.sh" "$CGI" "$SRC" "$SITE" "$PORT"
      if [ "$MODE" = fcgi ]; then
        [ -n "${RESPONDER_PID:-}" ] || start_responder root
      else
        [ -n "${FCGI_PID:-}" ] || start_fcgiwrap
      fi
      nginx -p "$SITE" -e "$SITE/log/error.log" -c "$SITE/nginx.conf" >"$WORK/server.out" 2>&1 &
    elif [ "$server" = apache ]; then
      bash "$SRC/tools/apache-site.sh" "$CGI" "$SRC" "$SITE" "$PORT"
      if [ "$MODE" = fcgi ] && [ -z "${RESPONDER_PID:-}" ]; then start_responder www-data; fi
      apache2 -f "$SITE/apache.conf" -D FOREGROUND >"$WORK/server.out" 2>&1 &
    else
      bash "$SRC/tools/lighttpd-site.sh" "$CGI" "$SRC" "$SITE" "$PORT"
      lighttpd -D -f "$SITE/lighttpd.conf" >"$WORK/server.out" 2>&1 &
    fi
    SERVER_PID=$!
    local i
    for i in $(seq 1 100); do
      if ! kill -0 "$SERVER_PID" 2>/dev/null; then break; fi
      if port_in_use "$PORT"; then break; fi
      sleep 0.1
    done
    if kill -0 "$SERVER_PID" 2>/dev/null && port_in_use "$PORT"; then
      BASE=http://127.0.0.1:$PORT
      BOARD=$BASE/board/board.cgi
      DATA=$SITE/www/board
      return 0
    fi
    stop_server
  done
  cat "$WORK/server.out" >&2 || true
  fail "$server did not start"
}

# fcgiwrap, one process, on the socket that nginx.conf of the site names;
# it hands the program's standard error to nginx's error log (-f).
start_fcgiwrap() {
  local sock=$SITE/run/fcgiwrap.socket i
  rm -f "$sock"
  fcgiwrap -f -s "unix:$sock" >"$WORK/fcgiwrap.out" 2>&1 </dev/null &
  FCGI_PID=$!
  for i in $(seq 1 100); do
    [ -S "$sock" ] && return 0
    kill -0 "$FCGI_PID" 2>/dev/null || break
    sleep 0.05
  done
  cat "$WORK/fcgiwrap.out" >&2 || true
  fail "fcgiwrap did not start"
}

# One persistent board.cgi on the site's socket, started by spawn-fcgi in
# the board's directory (-n: spawn-fcgi becomes the program). As root it
# runs as USER, who owns the data, with the socket the server's to use;
# its standard error reaches the server's error log.
start_responder() {
  local user=$1 sock=$SITE/run/board.socket i
  local -a as=()
  if [ "$(id -u)" -eq 0 ] && [ "$user" != root ]; then
    local group
    group=$(id -gn "$user")
    as=(-u "$user" -g "$group" -U "$user" -G "$group")
  fi
  rm -f "$sock"
  spawn-fcgi -n -s "$sock" -M 0660 "${as[@]}" -d "$SITE/www/board" -- "$SITE/www/board/board.cgi" \
    >>"$SITE/log/error.log" 2>&1 </dev/null &
  RESPONDER_PID=$!
  for i in $(seq 1 100); do
    [ -S "$sock" ] && return 0
    kill -0 "$RESPONDER_PID" 2>/dev/null || break
    sleep 0.05
  done
  tail -n 20 "$SITE/log/error.log" >&2 || true
  fail "spawn-fcgi did not start the program"
}

# Text conversions between the test's UTF-8 and the board's EUC-KR.
euc() { printf '%s' "$1" | iconv -f UTF-8 -t EUC-KR; }
utf() { iconv -c -f EUC-KR -t UTF-8; }

# GET a path under the site (or a full address); prints the body in UTF-8.
get() {
  local url=$1
  case "$url" in http://*) ;; *) url=$BASE$url ;; esac
  curl -sS --max-time 60 "$url" | utf
}

# The HTTP status of a GET (path under the site, taken as sent).
status() {
  curl -sS --max-time 60 --path-as-is -o /dev/null -w '%{http_code}' "$BASE$1"
}

contains() {
  # contains HAYSTACK NEEDLE WHAT
  case "$1" in *"$2"*) ;; *) fail "$3: '$2' not found" ;; esac
}

lacks() {
  case "$1" in *"$2"*) fail "$3: '$2' found" ;; *) ;; esac
}

# The first installation, posted the way the first-installation settings
# page posts it. Extra settings keys may follow as NAME=VALUE.
install_board() {
  local args=(--data-urlencode resaved=resaved
    --data-urlencode "topname=$(euc '서버 시험 게시판')"
    --data-urlencode "cgipath=$DATA/board.cgi"
    --data-urlencode "datapath=$DATA"
    --data-urlencode "adminhomepage=$BASE/"
    --data-urlencode "bbspasswd=$ADMIN_PASSWORD"
    --data-urlencode file_prt=true --data-urlencode bgfile_prt=true
    --data-urlencode file_icon=true --data-urlencode number_prt=true
    --data-urlencode sort_process=true --data-urlencode screen_cnt=10)
  local kv
  for kv in "$@"; do args+=(--data-urlencode "$kv"); done
  local page
  page=$(curl -sS --max-time 60 "${args[@]}" "$BOARD" | utf)
  contains "$page" "시스템정보를 새로 저장 했습니다." "installation notice"
  [ -f "$DATA/board.cfg" ] || fail "installation wrote no board.cfg"
}

# post_message SUBJECT CONTENT [FILE [NAME]]: posts through the write
# form's fields (multipart) to the main board, or to the sub-board named by
# POST_DB; POST_ANSWER makes it a reply to that message number, POST_BGFILE
# adds a background picture. Korean texts are given in UTF-8 and sent in
# EUC-KR, as a browser on the EUC-KR page sends them. Prints the response in
# UTF-8.
post_message() {
  local subject=$1 content=$2 file=${3:-} name=${4:-}
  local args=(--form-string "subject=$(euc "$subject")" --form-string "writer=$(euc '홍길동')"
    --form-string "email=hong@example.com" --form-string "homepage=http://"
    --form-string "content=$(euc "$content")" --form-string "pwd=secret1"
    --form-string "send=$(euc '글올리기')")
  if [ -n "${POST_DB:-}" ]; then args=(--form-string "db=$POST_DB" "${args[@]}"); fi
  if [ -n "${POST_ANSWER:-}" ]; then args+=(--form-string "answer=$POST_ANSWER"); fi
  if [ -n "$file" ]; then args+=(-F "file=@$file;filename=$(euc "${name:-$(basename "$file")}")"); fi
  if [ -n "${POST_BGFILE:-}" ]; then
    args+=(-F "bgfile=@$POST_BGFILE;filename=$(basename "$POST_BGFILE")" --form-string "repeat=no")
  fi
  curl -sS --max-time 60 "${args[@]}" "$BOARD" | utf
}

# create_sub_board NAME: creates the sub-board with the main board's
# administrator password and saves its settings page, as the
# administrator does. A Korean NAME is given in UTF-8 and sent in EUC-KR.
create_sub_board() {
  local name=$1 sent page
  sent=$(euc "$name")
  page=$(curl -sS --max-time 60 --data-urlencode "add_db=$sent" \
    --data-urlencode "add_db_passwd=$ADMIN_PASSWORD" "$BOARD" | utf)
  contains "$page" "'$name' SUB-WEB BOARD" "sub-board settings page"
  page=$(curl -sS --max-time 60 --data-urlencode resaved=resaved --data-urlencode "db=$sent" \
    --data-urlencode "topname=$(euc "$name 게시판")" \
    --data-urlencode "cgipath=$DATA/board.cgi" --data-urlencode "datapath=$DATA/$sent" \
    --data-urlencode "bbspasswd=$ADMIN_PASSWORD" \
    --data-urlencode file_prt=true --data-urlencode file_icon=true "$BOARD" | utf)
  contains "$page" "시스템정보를 새로 저장 했습니다." "sub-board settings save"
  [ -f "$DATA/${sent}_board.cfg" ] || fail "no settings file for sub-board $name"
}

# The attachment links of a page (UTF-8 text from get), one a line, as the
# page prints them (HTML entities of the attribute decoded).
file_hrefs() {
  printf '%s' "$1" | grep -oE "href=['\"][^'\"]*FileBank/[^'\"]*['\"]" |
    sed -E "s/^href=['\"]//; s/['\"]\$//; s/&quot;/\"/g; s/&#39;/'/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\\&/g" || true
}

# fetch_href HREF FILE: downloads a link of a page of /board/ exactly as the
# page gives it (no re-encoding by curl) and fails unless it answers 200.
fetch_href() {
  local code
  code=$(curl -sS --max-time 60 --path-as-is -o "$2" -w '%{http_code}' "$BASE/board/$1")
  [ "$code" = 200 ] || fail "$1 answered $code"
}
