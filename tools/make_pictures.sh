#!/usr/bin/env bash
# Remakes the pictures and small pages of an installation under install/
# (tools/make_pictures.py), installing Pillow and the Nanum fonts when root.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/install-deps.sh" pictures
# Debian's python3 is the one that sees Debian's Pillow.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
"$py" "$here/tools/make_pictures.py" "${1:-$here/install}"
