#!/usr/bin/env bash
# Lays out a board site for lighttpd and writes its configuration; used by
# tools/serve.sh and by the tests through a real server.
#
# Usage: lighttpd-site.sh BOARD_CGI SOURCE_DIR SITE_DIR PORT
#
#   SITE_DIR/www/               the document root
#   SITE_DIR/www/board/         the installation: board.cgi, ICON/, menu.gif,
#                               write.htm, read.htm, log_in.htm; also the main
#                               board's data directory (board.cfg, board.dat,
#                               datamsg/, FileBank/, sub-board directories)
#   SITE_DIR/www/img/           place.gif of the colour picker, which the
#                               pages address as ../img/ from the program
#   SITE_DIR/www/favicon.ico    the site's icon, where browsers ask for it
#   SITE_DIR/lighttpd.conf      the configuration (from tools/lighttpd.conf.in)
#   SITE_DIR/log/               error and access logs
#   SITE_DIR/run/               the sockets of the board's FastCGI processes
#
# The program and the static files are copied over an existing site; the
# board's data is left as it is.
#
# Environment: MODE, fcgi (the default: lighttpd's mod_fastcgi starts
# FCGI_PROCS persistent board.cgi processes, 4 by default, and restarts one
# that dies) or cgi (mod_cgi runs board.cgi once per request); BIND
# (default 127.0.0.1); SERVER_USER, when set, makes lighttpd (started as
# root) drop to that user, who must own the data directory; ASAN_OPTIONS
# and UBSAN_OPTIONS, when set, are handed to the program.
set -euo pipefail
if [ $# -ne 4 ]; then
  echo "usage: $0 BOARD_CGI SOURCE_DIR SITE_DIR PORT" >&2
  exit 2
fi
cgi=$1
src=$(cd "$2" && pwd)
mkdir -p "$3"
site=$(cd "$3" && pwd)
port=$4
bind=${BIND:-127.0.0.1}
board_dir=board
docroot=$site/www
install_dir=$docroot/$board_dir
mode=${MODE:-fcgi}
procs=${FCGI_PROCS:-4}
case "$mode" in fcgi|cgi) ;; *) echo "$0: MODE must be fcgi or cgi: $mode" >&2; exit 2 ;; esac
case "$procs" in ''|*[!0-9]*|0) echo "$0: FCGI_PROCS must be a positive number: $procs" >&2; exit 2 ;; esac

mkdir -p "$install_dir" "$docroot/img" "$site/log" "$site/run"
cp -f "$cgi" "$install_dir/board.cgi.new"
chmod 0755 "$install_dir/board.cgi.new"
mv -f "$install_dir/board.cgi.new" "$install_dir/board.cgi"
cp -R "$src/install/." "$install_dir/"
cp -R "$src/install/img/." "$docroot/img/"
cp -f "$src/install/favicon.ico" "$docroot/favicon.ico"

# Values go into double-quoted lighttpd strings and awk replacements.
plain() {
  case "$1" in
    *[\"\\\&]*|*$'\n'*) echo "$0: unsupported character in: $1" >&2; exit 2 ;;
  esac
}
plain "$docroot"
plain "$bind"
case "$port" in ''|*[!0-9]*) echo "$0: bad port: $port" >&2; exit 2 ;; esac

user_lines=""
if [ -n "${SERVER_USER:-}" ]; then
  plain "$SERVER_USER"
  group=$(id -gn "$SERVER_USER")
  user_lines="server.username = \"$SERVER_USER\""$'\n'"server.groupname = \"$group\""
fi
pairs=()
for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
  if [ -n "${!v:-}" ]; then
    plain "${!v}"
    pairs+=("\"$v\" => \"${!v}\"")
  fi
done
env_lines=""
plain "$site"
if [ "$mode" = cgi ]; then
  module=mod_cgi
  handler='  cgi.assign = ( "" => "" )'
  if [ ${#pairs[@]} -gt 0 ]; then
    env_lines="  setenv.add-environment = ( $(IFS=,; echo "${pairs[*]}") )"
  fi
else
  # The processes' own environment: a request's variables are its own.
  module=mod_fastcgi
  bin_env=""
  if [ ${#pairs[@]} -gt 0 ]; then
    bin_env=$'\n'"    \"bin-environment\" => ( $(IFS=,; echo "${pairs[*]}") ),"
  fi
  handler="  # Persistent board.cgi processes, started by lighttpd on sockets of
  # their own and started again when one ends.
  fastcgi.server = ( \"/$board_dir/board.cgi\" => ((
    \"bin-path\" => \"$install_dir/board.cgi\",
    \"socket\" => \"$site/run/board.socket\",
    \"max-procs\" => $procs,$bin_env
  )) )"
fi

template=$src/tools/lighttpd.conf.in
conf=$site/lighttpd.conf
bash "$src/tools/fill-template.sh" "$template" "$conf" DOCROOT="$docroot" BIND="$bind" PORT="$port" \
  LOGDIR="$site/log" BOARD_DIR="$board_dir" BOARD_URL_RE="/$board_dir/board\\.cgi" BOARD_URL="/$board_dir/board.cgi" \
  USER_LINES="$user_lines" BOARD_MODULE="$module" BOARD_HANDLER="$handler" CGI_ENV_LINES="$env_lines"
