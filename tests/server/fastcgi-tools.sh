#!/usr/bin/env bash
# The persistent mode with libfcgi's own tools, independent of the tests'
# client: cgi-fcgi starts board.cgi on a socket as a FastCGI server would
# and hands it CGI requests; every page and exit status is that of the same
# request run as a CGI process, and a posting through it shows in the CGI
# program's list.
#   bash fastcgi-tools.sh BOARD_CGI SOURCE_DIR    (exit 77: cgi-fcgi missing)
set -euo pipefail
cgi=$(realpath "$1")
[ "${BOARD_MODE:-cgi}" = cgi ] || { echo "SKIP: starts its own program in the CGI pass" >&2; exit 77; }
if ! command -v cgi-fcgi >/dev/null; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends libfcgi-bin >/dev/null 2>&1 || true
  fi
  command -v cgi-fcgi >/dev/null || { echo "SKIP: cgi-fcgi missing (libfcgi-bin)" >&2; exit 77; }
fi
: "${ASAN_OPTIONS:=detect_leaks=0:abort_on_error=0}"
export ASAN_OPTIONS

t=$(mktemp -d)
responder=
cleanup() {
  [ -n "$responder" ] && kill "$responder" 2>/dev/null || true
  rm -rf "$t"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cp "$cgi" "$t/board.cgi"
cd "$t"
export TZ=UTC GATEWAY_INTERFACE=CGI/1.1

# As a CGI process: the request's variables in the environment, its body on
# standard input; prints the response and the exit status.
as_cgi() { ./board.cgi; echo "status $?"; }
as_fcgi() { cgi-fcgi -bind -connect "$t/board.socket"; echo "status $?"; }

form="resaved=resaved&topname=Tools&datapath=$t&cgipath=$t&adminhomepage=http://127.0.0.1/&bbspasswd=admin123"
REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=${#form} as_cgi <<<"$form" >/dev/null
[ -s board.cfg ] || fail "the installation wrote no settings file"

cgi-fcgi -start -connect "$t/board.socket" "$t/board.cgi"
# The process cgi-fcgi started: the program, working in the board's directory.
for _ in $(seq 1 100); do
  for p in /proc/[0-9]*; do
    if [ "$(readlink "$p/exe" 2>/dev/null)" = "$t/board.cgi" ] && [ "$(readlink "$p/cwd" 2>/dev/null)" = "$t" ]; then
      responder=${p#/proc/}
    fi
  done
  [ -n "$responder" ] && break
  sleep 0.05
done
[ -n "$responder" ] || fail "cgi-fcgi started no program"

multipart() {  # subject -> a posting's body on standard output
  printf -- '--b0undary\r\nContent-Disposition: form-data; name="%s"\r\n\r\n%s\r\n' \
    subject "$1" writer kim email kim@example.com content "body of $1" pwd secret1
  printf -- '--b0undary--\r\n'
}
same() {  # what -> runs stdin's request both ways and compares
  local body
  body=$(cat)
  local a b
  a=$(as_cgi <<<"$body")
  b=$(as_fcgi <<<"$body")
  [ "$a" = "$b" ] || { diff <(printf '%s\n' "$a") <(printf '%s\n' "$b") | head -20 >&2; fail "$1 differs"; }
}
# (No read page: each read counts.)
for q in "" "page=1" "wboard=1" "colorcube=1" "keyfield=subject&searchkey=first" "editmsg=1" "db=nosuch"; do
  REQUEST_METHOD=GET QUERY_STRING=$q same "GET ?$q" </dev/null
done
export CONTENT_TYPE="multipart/form-data; boundary=b0undary"
post=$(multipart "first posting")
REQUEST_METHOD=POST CONTENT_LENGTH=${#post} as_fcgi <<<"$post" | grep -q 'status 0' || fail "posting through cgi-fcgi"
REQUEST_METHOD=POST CONTENT_TYPE=multipart/form-data CONTENT_LENGTH=5 same "a posting without a boundary" <<<"abcde"
unset CONTENT_TYPE
out=$(REQUEST_METHOD=GET QUERY_STRING= as_cgi </dev/null)
case "$out" in *"first posting"*) ;; *) fail "the posting made through cgi-fcgi is not in the list" ;; esac
for q in "" "keyfield=subject&searchkey=first"; do
  REQUEST_METHOD=GET QUERY_STRING=$q same "GET ?$q after the posting" </dev/null
done
kill -TERM "$responder"
for _ in $(seq 1 100); do kill -0 "$responder" 2>/dev/null || break; sleep 0.05; done
kill -0 "$responder" 2>/dev/null && fail "the program did not stop on SIGTERM"
responder=
echo "fastcgi-tools: ok"
