#!/usr/bin/env bash
# The memory soak of the persistent mode, run by hand (never by ctest):
#
#   bash bench/soak.sh [REQUESTS]      default 1000000
#
# Builds a Release, statically linked board.cgi and bench/soak.cpp, makes
# (and keeps) an installation of a main board of 100,000 messages from the
# board generator and five sub-boards of 1,000, then sends REQUESTS mixed
# requests (those of the FastCGI interleaving test: lists, reads, searches
# of every field, sub-boards, postings with uploads, replies, edits,
# deletions, settings saves, wrong passwords, malformed and oversized
# requests) to one responder on its socket, twice, each time on a fresh
# copy of the installation: with BOARD_FCGI_MAX_REQUESTS at its default
# (10,000; the process executes itself again meanwhile) and high enough
# that it never does. The responder's VmRSS and VmHWM are read after every
# few requests, its descriptors and mappings now and then, and at the end
# the installation is searched for temporary files. Prints one markdown
# table; exits 1 when a pass failed (a request lost, the responder gone, a
# descriptor or a temporary file left, the peak over 16 MiB).
#
# Environment:
#   SOAK_SCRATCH       installations (default /tmp/board-soak)
#   SOAK_BUILD         build directory (default <tree>/build-soak)
#   SOAK_MESSAGES      messages of the main board (default 100000)
#   SOAK_SUB_MESSAGES  messages of each sub-board (default 1000)
#   SOAK_JOBS          build jobs (default 8)
#   SOAK_TRACE=1       prints each request that raised the peak
set -euo pipefail

HERE=$(cd "$(dirname "$0")/.." && pwd)
REQUESTS=${1:-1000000}
SCRATCH=${SOAK_SCRATCH:-/tmp/board-soak}
BUILD=${SOAK_BUILD:-$HERE/build-soak}
MAIN=${SOAK_MESSAGES:-100000}
SUB=${SOAK_SUB_MESSAGES:-1000}
JOBS=${SOAK_JOBS:-8}

log() { echo "soak: $*" >&2; }

log "building in $BUILD"
cmake -S "$HERE" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBOARD_STATIC=ON -DBOARD_BENCH=ON -DBOARD_TESTS=ON >/dev/null
cmake --build "$BUILD" -j"$JOBS" --target soak board.cgi gen_board >/dev/null
SOAK=$BUILD/bench/soak

mkdir -p "$SCRATCH"
export TMPDIR=${TMPDIR:-$SCRATCH}
BASE=$SCRATCH/base-$MAIN-$SUB
if [ ! -f "$BASE/.made" ]; then
    log "making the installation ($MAIN messages, five sub-boards of $SUB)"
    rm -rf "$BASE"
    "$SOAK" prepare "$BASE" "$MAIN" "$SUB"
    touch "$BASE/.made"
fi

declare -A fig
status=0
pass() {  # NAME MAX_REQUESTS
    local run=$SCRATCH/run-$1
    rm -rf "$run"
    cp -a "$BASE" "$run"
    rm -f "$run/.made"
    log "pass '$1': $REQUESTS requests, BOARD_FCGI_MAX_REQUESTS=$2"
    local out=$SCRATCH/$1.txt
    if ! "$SOAK" run "$run" "$MAIN" "$SUB" "$REQUESTS" "$2" >"$out"; then status=1; fi
    while read -r k v; do fig[$1.$k]=$v; done < <(grep -v '^kind ' "$out")
    rm -rf "$run"
}
pass reexec 10000
pass single $(( REQUESTS * 2 ))

row() {  # LABEL KEY [UNIT]
    printf '| %s | %s | %s |\n' "$1" "${fig[reexec.$2]:-?}" "${fig[single.$2]:-?}"
}
echo
echo "Soak: $REQUESTS mixed requests to one responder; main board of $MAIN messages, five sub-boards of $SUB"
echo
echo "| | re-executing every 10,000 | never re-executing |"
echo "|---|---:|---:|"
row "requests" requests
printf '| %s | %s | %s |\n' "by CGI processes beside it" "${fig[reexec.cgi_process_requests]:-?}" "${fig[single.cgi_process_requests]:-?}"
row "re-executions" reexecs
row "seconds" seconds
row "requests/s, whole run" requests_per_second
row "requests/s, responder's own" responder_requests_per_second
row "peak VmHWM (KiB), max over lives" vmhwm_max_kib
row "peak VmRSS (KiB), sampled" vmrss_max_kib
row "of it anonymous (KiB), sampled" rss_anon_max_kib
row "VmRSS at the end (KiB)" vmrss_end_kib
row "descriptors after the first requests" fds_start
row "descriptors at the end" fds_end
row "most descriptors, sampled" fds_max
row "mappings after the first requests" mappings_start
row "mappings at the end" mappings_end
row "requests without an answer" lost
row "temporary files left" temporaries_left
row "disk (KiB) before" disk_kib_before
row "disk (KiB) after" disk_kib_after
exit $status
