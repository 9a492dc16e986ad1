#!/usr/bin/env bash
# The board in a real browser: tests/browser/board.mjs drives Debian's
# Chromium (headless) through playwright-core against lighttpd. Installs
# Chromium, Node.js and the driver when root (tools/install-deps.sh
# browser); skipped otherwise when they are missing. Screenshots of the
# pages go to SHOTS, by default test-output/browser/ in the build directory
# (BOARD_TEST_OUTPUT, set by ctest) or else in the source tree.
source "$(dirname "$0")/lib/server.bash"
SRC=$(cd "$2" && pwd)
CHROMIUM=${CHROMIUM:-/usr/bin/chromium}
export CHROMIUM

if [ ! -x "$CHROMIUM" ] || ! command -v node >/dev/null 2>&1 ||
   [ ! -f "$SRC/node_modules/playwright-core/package.json" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    bash "$SRC/tools/install-deps.sh" browser >&2 || skip "cannot install the browser and its driver"
  else
    skip "Chromium, Node.js or playwright-core missing (install with: sudo bash tools/install-deps.sh browser)"
  fi
fi
[ -x "$CHROMIUM" ] || skip "no Chromium at $CHROMIUM"
# Without a Korean font the screenshots show boxes for the Korean text.
if ! fc-list :lang=ko 2>/dev/null | grep -q .; then
  if [ "$(id -u)" -eq 0 ]; then bash "$SRC/tools/install-deps.sh" browser >&2 || true; fi
  fc-list :lang=ko 2>/dev/null | grep -q . ||
    echo "note: no Korean font (sudo apt-get install fonts-nanum); the screenshots show boxes for Korean text" >&2
fi

server_start "$1" "$2"
SHOTS=${SHOTS:-${BOARD_TEST_OUTPUT:-$SRC/test-output}/browser}
# A failure shows the server's error log: what the program or the server
# said about the request that failed.
BOARD_URL=$BOARD DATA_DIR=$DATA SHOTS=$SHOTS node "$SRC/tests/browser/board.mjs" || fail "the browser test failed"
