#!/usr/bin/env bash
# Through nginx, with the program run by fcgiwrap (tools/nginx.conf.in): the
# first installation, postings with uploads and the list and read pages,
# and the denials, checked as install.sh, posting.sh and denials.sh check
# them through lighttpd.
here=$(dirname "$0")
for t in install posting denials; do
  BOARD_SERVER=nginx bash "$here/$t.sh" "$1" "$2" || exit $?
done
