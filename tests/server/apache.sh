#!/usr/bin/env bash
# Through Apache 2.4, with the program run by mod_cgid (tools/apache.conf.in):
# the first installation, postings with uploads and the list and read pages,
# the denials, the upload headers and the log lines with their fail2ban
# filter, checked as install.sh, posting.sh, denials.sh, upload_headers.sh
# and logs.sh check them through lighttpd.
here=$(dirname "$0")
for t in install posting denials upload_headers logs; do
  BOARD_SERVER=apache bash "$here/$t.sh" "$1" "$2" || exit $?
done
