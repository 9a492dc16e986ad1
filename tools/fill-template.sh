#!/usr/bin/env bash
# Fills a configuration template of tools/ (lighttpd.conf.in, nginx.conf.in,
# apache.conf.in): every @NAME@ becomes the value given as NAME=VALUE, and a
# line that is only @NAME@ becomes the value's lines, or goes when the value
# is empty. OUT is written through a temporary file beside it.
#
# Usage: fill-template.sh TEMPLATE OUT NAME=VALUE...
#
# Values must hold no "&" or "\" other than a regex escape the template
# expects (the site scripts refuse such paths before they get here).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 TEMPLATE OUT NAME=VALUE..." >&2
  exit 2
fi
template=$1 out=$2
shift 2
names=()
for pair in "$@"; do
  name=${pair%%=*}
  export "FILL_$name=${pair#*=}"
  names+=("$name")
done
FILL_NAMES="${names[*]}" awk '
  BEGIN { n = split(ENVIRON["FILL_NAMES"], keys, " ") }
  {
    for (i = 1; i <= n; i++)
      if ($0 == "@" keys[i] "@") {
        v = ENVIRON["FILL_" keys[i]]
        if (v != "") print v
        next
      }
    line = $0
    for (i = 1; i <= n; i++) gsub("@" keys[i] "@", ENVIRON["FILL_" keys[i]], line)
    print line
  }' "$template" > "$out.new"
mv -f "$out.new" "$out"
