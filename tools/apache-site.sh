#!/usr/bin/env bash
# Lays out a board site as tools/lighttpd-site.sh does and writes its Apache
# 2.4 configuration (from tools/apache.conf.in), complete in itself; used by
# the tests through a real Apache.
#
# Usage: apache-site.sh BOARD_CGI SOURCE_DIR SITE_DIR PORT
#
#   SITE_DIR/www/          the document root, laid out by lighttpd-site.sh
#   SITE_DIR/apache.conf   the configuration: apache2 -f SITE_DIR/apache.conf
#                          -D FOREGROUND runs in the foreground
#   SITE_DIR/run/          Apache's pid file, mutexes and the socket of
#                          mod_cgid, or the socket of the program
#                          (board.socket)
#   SITE_DIR/log/          error and access logs; the program's standard
#                          error reaches the error log
#
# Environment: MODE, fcgi (the default: mod_proxy_fcgi passes the board's
# requests to persistent board.cgi processes on SITE_DIR/run/board.socket,
# which spawn-fcgi starts: spawn-fcgi -s SITE_DIR/run/board.socket -d
# SITE_DIR/www/board -- SITE_DIR/www/board/board.cgi, as the program's user
# below) or cgi (mod_cgid runs the program once per request). BIND
# (default 127.0.0.1). Apache started as root never runs
# as root: it runs the program as SERVER_USER (default www-data), who then
# owns the board's data directory (the program and the static files stay
# root's, as tools/serve.sh leaves them) and must be able to reach the
# site. ASAN_OPTIONS and UBSAN_OPTIONS, when set, are handed to the program.
set -euo pipefail
if [ $# -ne 4 ]; then
  echo "usage: $0 BOARD_CGI SOURCE_DIR SITE_DIR PORT" >&2
  exit 2
fi
src=$(cd "$2" && pwd)
bind=${BIND:-127.0.0.1}
# lighttpd-site.sh only lays out the files here: the user is handled below.
SERVER_USER= BIND=$bind bash "$src/tools/lighttpd-site.sh" "$1" "$src" "$3" "$4"
site=$(cd "$3" && pwd)
port=$4
board_dir=board
docroot=$site/www
install_dir=$docroot/$board_dir
mkdir -p "$site/run"

# Values go into double-quoted Apache strings and awk replacements.
plain() {
  case "$1" in
    *[\"\\\&\$\<\>]*|*[[:space:]]*) echo "$0: unsupported character in: $1" >&2; exit 2 ;;
  esac
}
plain "$site"
plain "$bind"

user_lines=""
if [ "$(id -u)" -eq 0 ]; then
  user=${SERVER_USER:-www-data}
  plain "$user"
  [ "$user" != root ] || { echo "$0: Apache does not run as root; set SERVER_USER" >&2; exit 2; }
  group=$(id -gn "$user")
  runuser -u "$user" -- test -x "$install_dir" ||
    { echo "$0: $user cannot reach $install_dir" >&2; exit 2; }
  user_lines="User $user"$'\n'"Group $group"
  # The data directory (the installation directory) and the data in it
  # belong to the CGI user; the program and the static files do not.
  chown -R "$user:$group" "$install_dir"
  chown root: "$install_dir/board.cgi"
  for f in "$src"/install/*; do chown -R root: "$install_dir/${f##*/}"; done
fi
mode=${MODE:-fcgi}
env_lines=""
if [ "$mode" = cgi ]; then
  modules="LoadModule cgid_module /usr/lib/apache2/modules/mod_cgid.so"
  handler="ScriptSock \"$site/run/cgid.sock\""$'\n'"ScriptAlias \"/$board_dir/board.cgi\" \"$install_dir/board.cgi\""
  for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    if [ -n "${!v:-}" ]; then
      plain "${!v}"
      env_lines+="SetEnv $v \"${!v}\""$'\n'
    fi
  done
  env_lines=${env_lines%$'\n'}
else
  modules="LoadModule proxy_module /usr/lib/apache2/modules/mod_proxy.so"$'\n'
  modules+="LoadModule proxy_fcgi_module /usr/lib/apache2/modules/mod_proxy_fcgi.so"
  handler="<Location \"/$board_dir/board.cgi\">"$'\n'
  handler+="    SetHandler \"proxy:unix:$site/run/board.socket|fcgi://localhost/\""$'\n'
  handler+="</Location>"
fi

template=$src/tools/apache.conf.in
conf=$site/apache.conf
bash "$src/tools/fill-template.sh" "$template" "$conf" SITE="$site" DOCROOT="$docroot" INSTALL_DIR="$install_dir" \
  BIND="$bind" PORT="$port" LOGDIR="$site/log" RUNDIR="$site/run" BOARD_DIR="$board_dir" \
  BOARD_URL_RE="/$board_dir/board\\.cgi" BOARD_URL="/$board_dir/board.cgi" BOARD_FILE="$install_dir/board.cgi" \
  USER_LINES="$user_lines" BOARD_MODULES="$modules" BOARD_HANDLER="$handler" CGI_ENV_LINES="$env_lines"
