#!/usr/bin/env bash
# Through nginx, with the program run by fcgiwrap (tools/nginx.conf.in): the
# first installation, postings with uploads and the list and read pages,
# the denials, the upload headers and the log lines with their fail2ban
# filter, checked as install.sh, posting.sh, denials.sh, upload_headers.sh
# and logs.sh check them through lighttpd.
here=$(dirname "$0")
for t in install posting denials upload_headers logs; do
  BOARD_SERVER=nginx bash "$here/$t.sh" "$1" "$2" || exit $?
done
