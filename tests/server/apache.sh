#!/usr/bin/env bash
# Through Apache 2.4, with the program run by mod_cgid (tools/apache.conf.in):
# the first installation, postings with uploads and the list and read pages,
# the denials and the upload headers, checked as install.sh, posting.sh,
# denials.sh and upload_headers.sh check them through lighttpd.
here=$(dirname "$0")
for t in install posting denials upload_headers; do
  BOARD_SERVER=apache bash "$here/$t.sh" "$1" "$2" || exit $?
done
