#!/usr/bin/env bash
# Through nginx, with the program run by fcgiwrap (tools/nginx.conf.in): the
# first installation, postings with uploads and the list and read pages,
# the denials and the upload headers, checked as install.sh, posting.sh,
# denials.sh and upload_headers.sh check them through lighttpd.
here=$(dirname "$0")
for t in install posting denials upload_headers; do
  BOARD_SERVER=nginx bash "$here/$t.sh" "$1" "$2" || exit $?
done
