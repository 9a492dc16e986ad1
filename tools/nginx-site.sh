#!/usr/bin/env bash
# Lays out a board site as tools/lighttpd-site.sh does and writes its nginx
# configuration (from tools/nginx.conf.in); used by the tests through a real
# nginx. With MODE=fcgi (the default) nginx passes the board's requests to
# persistent board.cgi processes on SITE_DIR/run/board.socket, which
# spawn-fcgi starts: spawn-fcgi -s SITE_DIR/run/board.socket -d
# SITE_DIR/www/board -- SITE_DIR/www/board/board.cgi. With MODE=cgi it
# passes them to fcgiwrap, which runs the program once per request.
#
# Usage: nginx-site.sh BOARD_CGI SOURCE_DIR SITE_DIR PORT
#
#   SITE_DIR/www/          the document root, laid out by lighttpd-site.sh
#   SITE_DIR/nginx.conf    the configuration: nginx -p SITE_DIR -e
#                          SITE_DIR/log/error.log -c SITE_DIR/nginx.conf
#                          runs in the foreground
#   SITE_DIR/run/          nginx's pid and temporary files, and the socket
#                          the program listens on (board.socket), or that
#                          fcgiwrap is to listen on: fcgiwrap -f -s
#                          unix:SITE_DIR/run/fcgiwrap.socket
#   SITE_DIR/log/          error and access logs; the program's standard
#                          error reaches the error log (fcgiwrap -f; the
#                          FastCGI error stream)
#
# Environment: BIND (default 127.0.0.1); SERVER_USER, when set, makes nginx
# (started as root) run its workers as that user, who must be able to read
# the site; otherwise nginx started as root keeps them as root, as
# lighttpd-site.sh does. ASAN_OPTIONS and UBSAN_OPTIONS, when set, are
# handed to the program.
set -euo pipefail
if [ $# -ne 4 ]; then
  echo "usage: $0 BOARD_CGI SOURCE_DIR SITE_DIR PORT" >&2
  exit 2
fi
src=$(cd "$2" && pwd)
bind=${BIND:-127.0.0.1}
BIND=$bind bash "$src/tools/lighttpd-site.sh" "$1" "$src" "$3" "$4"
site=$(cd "$3" && pwd)
port=$4
board_dir=board
docroot=$site/www
mkdir -p "$site/run"

# Values go into double-quoted nginx strings and awk replacements.
plain() {
  case "$1" in
    *[\"\\\&\;\${}]*|*[[:space:]]*) echo "$0: unsupported character in: $1" >&2; exit 2 ;;
  esac
}
plain "$site"
plain "$bind"

user_line=""
if [ "$(id -u)" -eq 0 ]; then
  user=${SERVER_USER:-root}
  plain "$user"
  user_line="user $user $(id -gn "$user");"
fi
mode=${MODE:-fcgi}
socket=$site/run/board.socket
env_lines=""
if [ "$mode" = cgi ]; then
  socket=$site/run/fcgiwrap.socket
  for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    if [ -n "${!v:-}" ]; then
      plain "${!v}"
      env_lines+="            fastcgi_param $v \"${!v}\";"$'\n'
    fi
  done
  env_lines=${env_lines%$'\n'}
fi

template=$src/tools/nginx.conf.in
conf=$site/nginx.conf
bash "$src/tools/fill-template.sh" "$template" "$conf" DOCROOT="$docroot" BIND="$bind" PORT="$port" \
  LOGDIR="$site/log" RUNDIR="$site/run" SOCKET="$socket" BOARD_DIR="$board_dir" \
  BOARD_URL="/$board_dir/board.cgi" BOARD_FILE="$docroot/$board_dir/board.cgi" \
  USER_LINE="$user_line" CGI_ENV_LINES="$env_lines"
