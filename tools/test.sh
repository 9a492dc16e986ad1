#!/usr/bin/env bash
# Builds the board and runs every test: unit and end-to-end tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the web-server tests and
# the real-browser tests; then the same tests (but the browser's) against
# the program as tools/serve.sh builds it (Release, static, laid out by
# lld); then every fuzz target for a bounded time (FUZZ_SECONDS, default 30,
# all targets side by side).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash tools/install-deps.sh test

jobs=$(nproc)
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DBOARD_SANITIZE=ON >/dev/null
cmake --build build-test -j"$jobs"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build-test
ctest --output-on-failure -j"$jobs"
cd "$here"

# The served build: the program that tools/serve.sh installs.
cmake -S . -B build-test-release -DCMAKE_BUILD_TYPE=Release -DBOARD_STATIC=ON >/dev/null
cmake --build build-test-release -j"$jobs"
cd build-test-release
ctest --output-on-failure -j"$jobs" -E '^server[.](fcgi[.])?browser$'
cd "$here"

# Fuzz stage: the libFuzzer targets of fuzz/ on their corpora (skipped,
# like the other stages, when its compiler is missing and cannot be installed).
status=0
bash tools/fuzz.sh --seconds "${FUZZ_SECONDS:-30}" || status=$?
if [ "$status" -eq 77 ]; then
  echo "fuzz stage skipped: clang with libFuzzer is missing" >&2
elif [ "$status" -ne 0 ]; then
  exit "$status"
fi
