#!/usr/bin/env bash
# Copies every board of an installation (settings, index, bodies, uploads,
# sub-boards) into one tar archive while the board stays online; each board
# is copied under a shared lock of its index, so postings to that board wait
# for its copy only. Restore by unpacking it into the installation
# directory: tar -xf OUT.tar -C DIR (then: board-tool check DIR).
#
# Usage: backup.sh DIR OUT.tar
#
# Runs board-tool: $BOARD_TOOL when set, else the one on PATH (the Debian
# package installs /usr/bin/board-tool), else build/board-tool of this
# checkout.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 DIR OUT.tar" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
tool=${BOARD_TOOL:-}
if [ -z "$tool" ]; then
  if command -v board-tool >/dev/null 2>&1; then
    tool=$(command -v board-tool)
  elif [ -x "$here/build/board-tool" ]; then
    tool=$here/build/board-tool
  else
    echo "$0: no board-tool (build it: cmake --build build --target board-tool)" >&2
    exit 2
  fi
fi
exec "$tool" backup "$1" "$2"
