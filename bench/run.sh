#!/usr/bin/env bash
# Benchmark of board.cgi, run by hand (never by ctest):
#
#   bash bench/run.sh [SIZE...]        default sizes: 10000 100000 1000000
#
# (The memory soak of the persistent mode is separate: bash bench/soak.sh
# [REQUESTS], default 1,000,000 mixed requests to one responder.)
#
# Builds a Release, statically linked board.cgi, the floor program
# bench/hello.cpp (built the same way) and the board generator; makes (and
# keeps) generated boards in $BENCH_SCRATCH; times every request as a whole
# process with hyperfine against the floor program in the same run (both
# installed by copy, held to one processor, in short rounds that take them
# in turns; a posting against a program that makes one password digest);
# measures list-page throughput through lighttpd with wrk (8 clients); and
# the peak memory of each request with /usr/bin/time -v. Prints one markdown
# table.
#
# Then the persistent mode, in the same run, on the boards of 100,000 and
# 1,000,000 messages: through lighttpd (mod_fastcgi, the same number of
# processes on each side) at 1 and at 8 connections with wrk, the board as
# FastCGI processes against the reference responder bench/fcgi_reference.c
# (libfcgi like the board, writing the board's own page of each row, read
# once) and against the CGI floor (bench/hello.cpp through mod_cgi):
# requests a second, p50 and p99 latency, and the responders' memory.
# Prints a second table.
#
# lighttpd listens on 127.0.0.1 at a port in 12000-17999 that is checked
# free first, clear of the server tests' ports (20000-31999) and of the
# ephemeral ones.
#
# Environment:
#   BENCH_SCRATCH  boards and scratch files (default /tmp/board-bench)
#   BENCH_BUILD    build directory (default <tree>/build-bench)
#   BENCH_SRC      source tree of the board.cgi to measure (default: this
#                  tree); the helpers always come from this tree
#   BENCH_RUNS     hyperfine runs per light request (default 60)
#   BENCH_ROUNDS   rounds those runs are split into (default 12)
#   BENCH_CPU      the processor every timed run is held to (default: the
#                  last one), so that no run pays for moving between them
#   BENCH_WRK_SECS seconds each program is driven by wrk, over three rounds
#                  (default 8)
#   BENCH_OUT      also write the table to this file
#   BENCH_ONLY     a regular expression: only the requests whose row names
#                  match it are timed ("throughput" for the lighttpd row)
#   BENCH_PARTS    which tables: "cgi fcgi" (default), "cgi" or "fcgi"
#   BENCH_REBUILD_COLD  1: the page cache is dropped (as root) before each
#                  search index rebuild, which then reads the board from
#                  the disk, as the first search after a reboot does; every
#                  helper's files are dropped too, so hold the bench lock
#   BENCH_FCGI_PROCS  FastCGI processes of each program (default 4)
#   BENCH_FCGI_SECS   seconds of each wrk round of the persistent rows,
#                     three rounds each (default 3)
#   BENCH_FCGI_ONLY   a regular expression: only the persistent rows whose
#                     names match it are driven (the floor always is)
set -euo pipefail

HERE=$(cd "$(dirname "$0")/.." && pwd)
SRC=${BENCH_SRC:-$HERE}
SCRATCH=${BENCH_SCRATCH:-/tmp/board-bench}
BUILD=${BENCH_BUILD:-$HERE/build-bench}
RUNS=${BENCH_RUNS:-60}
PARTS=${BENCH_PARTS:-cgi fcgi}
FCGI_PROCS=${BENCH_FCGI_PROCS:-4}
FCGI_SECS=${BENCH_FCGI_SECS:-3}
ROUNDS=${BENCH_ROUNDS:-12}
CPU=${BENCH_CPU:-$(( $(nproc) - 1 ))}
WRK_SECS=${BENCH_WRK_SECS:-8}
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(10000 100000 1000000)
GEN_KEY="gen1 seed=1 reply=0.3 deleted=0.05"

log() { echo "bench: $*" >&2; }

# ---- tools ---------------------------------------------------------------
need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v wrk >/dev/null || need+=(wrk)
command -v lighttpd >/dev/null || [ -x /usr/sbin/lighttpd ] || need+=(lighttpd)
[ -x /usr/bin/time ] || need+=(time)
command -v iconv >/dev/null || need+=(libc-bin)
command -v ss >/dev/null || need+=(iproute2)
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ]; then
        log "installing ${need[*]}"
        apt-get update -qq >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
    else
        log "missing ${need[*]}: install them (Debian packages) and run again"
        exit 1
    fi
fi
LIGHTTPD=$(command -v lighttpd || echo /usr/sbin/lighttpd)

# ---- build ---------------------------------------------------------------
mkdir -p "$SCRATCH"
HELPERS=$BUILD/helpers
log "building helpers in $HELPERS"
cmake -S "$HERE" -B "$HELPERS" -DCMAKE_BUILD_TYPE=Release -DBOARD_STATIC=ON -DBOARD_TESTS=OFF -DBOARD_BENCH=ON >/dev/null
cmake --build "$HELPERS" -j"$(nproc)" >/dev/null
BOARD_BUILD=$HELPERS
if [ "$SRC" != "$HERE" ]; then
    BOARD_BUILD=$BUILD/board
    log "building board.cgi of $SRC in $BOARD_BUILD"
    # An older tree may not find the static libcrypt by itself.
    cmake -S "$SRC" -B "$BOARD_BUILD" -DCMAKE_BUILD_TYPE=Release -DBOARD_STATIC=ON -DBOARD_TESTS=OFF \
        -DCRYPT_LIB=/usr/lib/x86_64-linux-gnu/libcrypt.a >/dev/null
    cmake --build "$BOARD_BUILD" -j"$(nproc)" --target board.cgi >/dev/null
fi
# The programs are timed as installed: copied out of the build tree, all
# the same way, as an installation copies board.cgi, and copied again for
# every board. How a program file came into the page cache changes what its
# start costs (measured here: a copy written in 4 KiB pieces, like the
# linker's own output, starts about a sixth slower than one written in
# large pieces), so each comparison starts with fresh copies of both sides.
INSTALLED=$SCRATCH/bin
install_programs() {
    mkdir -p "$INSTALLED"
    install -m 0755 "$BOARD_BUILD/board.cgi" "$INSTALLED/board.cgi"
    install -m 0755 "$HELPERS/bench/hello" "$INSTALLED/hello"
    install -m 0755 "$HELPERS/bench/hash_once" "$INSTALLED/hash_once"
    install -m 0755 "$HELPERS/bench/fcgi_reference" "$INSTALLED/fcgi_reference"
}
install_programs
BOARD=$INSTALLED/board.cgi
HELLO=$INSTALLED/hello
HASH_ONCE=$INSTALLED/hash_once
REFERENCE=$INSTALLED/fcgi_reference
FEED=$HELPERS/bench/feed
REVIVE=$HELPERS/bench/revive
REBUILD=$HELPERS/bench/rebuild
GEN=$HELPERS/gen_board
file "$BOARD" | grep -q 'static' || log "warning: $BOARD is not statically linked"

read -r HASH_MS CHECK_MS HASH_TAG < <("$HELPERS/bench/hash_time" 20)
COST=$(grep -o 'kCost = [0-9]*' "$SRC/src/settings/password.cpp" | grep -o '[0-9]*$' || echo '?')

# ---- request material --------------------------------------------------
euc() { printf '%s' "$1" | iconv -f UTF-8 -t EUC-KR | od -An -tx1 | tr -d ' \n' | sed 's/../%&/g'; }
SUBJECT_KEY=$(euc 리눅스)
WRITER_KEY=$(euc 홍길동)
CONTENT_KEY=$(euc 서버)
# Content keys of known reach on the generated boards: none; "about a
# hundred messages", as near as three words in a row come (counted on the
# boards of seed 1: the key of 100,000 is in 59 live messages, 43 list
# rows; that of a million in 366 messages, 257 rows; every phrase of three
# of the generator's words reaches a few hundred there, and one of four a
# handful); and a tenth of the messages (word ends and starts around a
# blank).
NOMATCH_KEY=$(euc 데이터베이스)
TENTH_KEY="ge%20he"
hundred_key() { if [ "$1" -le 100000 ]; then euc "서버 설치 질문"; else printf 'perl%%20cgi%%20www'; fi; }
want() { [ -z "${BENCH_ONLY:-}" ] || [[ "$1" =~ $BENCH_ONLY ]]; }

EDIT_BODY=$SCRATCH/edit.body
python3 - "$EDIT_BODY" <<'EOF2'
import sys, urllib.parse
text = ("고친 내용 수정 edit 서버 linux 게시판 질문 답변 " * 40).encode("euc-kr")[:2048]
open(sys.argv[1], "wb").write(b"changenumber=@N@&changepasswd=msgpass&content=" + urllib.parse.quote_from_bytes(text).encode())
EOF2

POST_BODY=$SCRATCH/post.body
python3 - "$POST_BODY" <<'EOF'
import sys
b = "----benchboundary7d91"
text = ("안녕하세요 게시판 서버 linux install 질문 답변 " * 24).encode("euc-kr")
fields = [("subject", "벤치 글쓰기 test".encode("euc-kr")), ("writer", "tester".encode()),
          ("email", b"tester@example.com"), ("homepage", b"http://www.example.com/"),
          ("content", text), ("pwd", b"msgpass")]
out = b""
for name, value in fields:
    out += b"--" + b.encode() + b"\r\n"
    out += b'Content-Disposition: form-data; name="' + name.encode() + b'"\r\n\r\n' + value + b"\r\n"
out += b'--' + b.encode() + b'\r\nContent-Disposition: form-data; name="file"; filename=""\r\n'
out += b"Content-Type: application/octet-stream\r\n\r\n\r\n"
out += b"--" + b.encode() + b"--\r\n"
open(sys.argv[1], "wb").write(out)
EOF
POST_TYPE="multipart/form-data; boundary=----benchboundary7d91"
POST_LEN=$(stat -c %s "$POST_BODY")
EMPTY=$SCRATCH/empty.body
: > "$EMPTY"

# A live thread-start or reply near the middle, and a live message to delete.
live_near() {  # index, position -> first live number at or below it
    python3 - "$1" "$2" <<'EOF'
import struct, sys
f = open(sys.argv[1], "rb"); n = int(sys.argv[2])
while n > 1:
    f.seek((n - 1) * 1136); num = struct.unpack("<i", f.read(4))[0]
    if num == n: break
    n -= 1
print(n)
EOF
}

# ---- boards ----------------------------------------------------------------
prepare_board() {  # size -> dir
    local n=$1 d=$SCRATCH/b$1
    if [ ! -f "$d/.done" ] || [ "$(cat "$d/.done")" != "$GEN_KEY" ]; then
        log "generating a board of $n messages in $d"
        rm -rf "$d"
        "$GEN" --dir "$d" --messages "$n" --reply-ratio 0.3 --deleted-ratio 0.05 --seed 1 --settings \
            --title Bench --message-password msgpass
        cp "$d/board.dat" "$d/board.dat.orig"
        echo "$GEN_KEY" > "$d/.done"
    fi
    # Back to the generated state: posts of earlier runs, read counts and
    # derived files go; the first request of each kind rebuilds what it needs.
    local have=$(( ($(stat -c %s "$d/board.dat") + 1135) / 1136 ))
    local i
    for ((i = n + 1; i <= have; i++)); do rm -f "$d/datamsg/$i.txt"; done
    cp "$d/board.dat.orig" "$d/board.dat"
    rm -f "$d"/board.dat.sum* "$d"/board.dat.search* "$d"/FileBank/* 2>/dev/null || true
    install_programs
    ln -sf "$BOARD" "$d/board.cgi"
    ln -sf "$HELLO" "$d/hello.cgi"
    # Let the restored index settle, then one list request (which builds
    # whatever the board derives from its index) before anything is timed.
    sleep 1
    (cd "$d" && REQUEST_METHOD=GET QUERY_STRING= SCRIPT_NAME=/board.cgi "$BOARD" >/dev/null)
    # The search index, built as the first search's rebuild builds it (in
    # a process of its own), timed, with its peak memory.
    local out cache=warm
    if [ "${BENCH_REBUILD_COLD:-0}" = 1 ]; then
        if [ "$(id -u)" = 0 ]; then
            sync
            echo 3 > /proc/sys/vm/drop_caches
            cache=cold
        else
            log "BENCH_REBUILD_COLD needs root: the rebuild reads the page cache"
        fi
    fi
    out=$(/usr/bin/time -f "%M" "$REBUILD" "$d/board.dat" 2>"$SCRATCH/rebuild.rss") || log "search index rebuild failed"
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$n" "$(awk '{print $2}' <<<"$out")" "$(tail -1 "$SCRATCH/rebuild.rss")" \
        "$(stat -c %s "$d/board.dat.search" 2>/dev/null || echo 0)" "$(du -sb "$d/datamsg" | cut -f1)" "$cache" >> "$REBUILDS"
    # The restored index is written out now: left to the kernel's writeback,
    # it would be flushed inside the first posting's fdatasync (ext4 commits
    # it with the body) and be timed as part of that posting.
    sync
}

# ---- timing ----------------------------------------------------------------
# hyperfine's JSON files, one per round -> "board_ms hello_ms ratio": the
# medians over the rounds of each round's medians and of each round's ratio.
# Rounds are short and take the two programs in turns, one first in one
# round and the other in the next, so that other work on the machine and
# the warming of caches weigh on both alike.
means() {
    python3 - "$@" <<'EOF'
import json, statistics, sys
b, h, q = [], [], []
for f in sys.argv[1:]:
    r = {x["command"]: x for x in json.load(open(f))["results"]}
    b.append(r["board"]["median"] * 1000)
    h.append(r["hello"]["median"] * 1000)
    q.append(b[-1] / h[-1])
print("%.3f %.3f %.3f" % (statistics.median(b), statistics.median(h), statistics.median(q)))
EOF
}

RESULTS=$SCRATCH/results.tsv
: > "$RESULTS"
row() { local IFS=$'\t'; printf '%s\n' "$*" >> "$RESULTS"; }

# time_request SIZE NAME METHOD QUERY [stdin-file] [prepare] [runs] [warmup]
time_request() {
    local size=$1 name=$2 method=$3 query=$4 input=${5:-} prep=${6:-} runs=${7:-$RUNS} warm=${8:-3}
    want "$name" || return 0
    local rounds=$ROUNDS
    [ "$runs" -lt 10 ] && rounds=1
    local per=$(( (runs + rounds - 1) / rounds ))
    local -a jsons=()
    local -a board_cmd=("$BOARD") hello_cmd=("$HELLO") extra=()
    local ctype="" clen=""
    if [ "$name" = "feeder only" ]; then
        board_cmd=("$FEED $input $HELLO")
        hello_cmd=("$HELLO")
    elif [ -n "$input" ]; then
        board_cmd=("$FEED $input $BOARD")
        hello_cmd=("$FEED $input $HELLO")
        # A posting is compared with one digest made in a process of its own.
        [ "$name" = "posting" ] && hello_cmd=("$FEED $input $HASH_ONCE")
        ctype=$POST_TYPE
        [ "$name" = "edit" ] && ctype=application/x-www-form-urlencoded
        clen=$(stat -c %s "$input")
    fi
    [ -n "$prep" ] && extra=(--prepare "$prep")
    # Held to one processor, except the posting, whose body file is written
    # and flushed on a second thread while the first makes the digest.
    local -a pin=(taskset -c "$CPU")
    [ "$name" = "posting" ] && pin=()
    (
        cd "$SCRATCH/b$size"
        export REQUEST_METHOD=$method QUERY_STRING=$query SCRIPT_NAME=/board.cgi SERVER_NAME=localhost \
            SERVER_PORT=80 SERVER_PROTOCOL=HTTP/1.1 GATEWAY_INTERFACE=CGI/1.1 REMOTE_ADDR=127.0.0.1
        if [ -n "$ctype" ]; then export CONTENT_TYPE=$ctype CONTENT_LENGTH=$clen; else unset CONTENT_TYPE CONTENT_LENGTH; fi
        for ((i = 0; i < rounds; i++)); do
            local -a pair=(-n board "${board_cmd[@]}" -n hello "${hello_cmd[@]}")
            [ $((i % 2)) = 1 ] && pair=(-n hello "${hello_cmd[@]}" -n board "${board_cmd[@]}")
            "${pin[@]}" hyperfine -N -w "$warm" -r "$per" "${extra[@]}" --export-json "$SCRATCH/hf$i.json" \
                "${pair[@]}" >/dev/null 2>&1 || exit 1
            warm=2
        done
    ) || { log "hyperfine failed for $name on $size"; row "$size" "$name" - - - -; return; }
    for ((i = 0; i < rounds; i++)); do jsons+=("$SCRATCH/hf$i.json"); done
    local b h ratio
    read -r b h ratio < <(means "${jsons[@]}")
    # Peak memory of one more run of the same request.
    local kb=-
    [ "$name" = "feeder only" ] || kb=$(
        cd "$SCRATCH/b$size"
        export REQUEST_METHOD=$method QUERY_STRING=$query SCRIPT_NAME=/board.cgi
        if [ -n "$ctype" ]; then export CONTENT_TYPE=$ctype CONTENT_LENGTH=$clen; else unset CONTENT_TYPE CONTENT_LENGTH; fi
        [ -n "$prep" ] && $prep
        /usr/bin/time -v "$BOARD" < "${input:-/dev/null}" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {gsub(/ /,"",$2); print $2}'
    )
    row "$size" "$name" "$b" "$h" "$kb" "$ratio"
    log "$size $name: board $b ms, hello $h ms, ratio $ratio, peak $kb KiB"
}

# ---- lighttpd on a free port -------------------------------------------------
# A port for the benchmark's lighttpd: in 12000-17999, clear of the server
# tests' 20000-31999 and of the ephemeral ports (32768 up), and free when
# checked (no socket of any state on it).
free_port() {
    local p i
    for i in $(seq 200); do
        p=$((12000 + RANDOM % 6000))
        ss -Htan "sport = :$p" 2>/dev/null | grep -q . || { echo "$p"; return 0; }
    done
    log "no free port in 12000-17999"
    return 1
}

# start_lighttpd TEMPLATE CONF PATH: writes CONF from TEMPLATE with @PORT@
# replaced by a free port and starts lighttpd on it, until one answers PATH
# (another program may take the port between the check and the bind: then
# the next one is tried). Sets LIGHTTPD_PID and LIGHTTPD_PORT.
start_lighttpd() {
    local template=$1 conf=$2 path=$3 try i
    for try in 1 2 3 4 5; do
        LIGHTTPD_PORT=$(free_port) || return 1
        sed "s/@PORT@/$LIGHTTPD_PORT/" "$template" >"$conf"
        "$LIGHTTPD" -D -f "$conf" &
        LIGHTTPD_PID=$!
        for i in $(seq 50); do
            curl -s -o /dev/null "http://127.0.0.1:$LIGHTTPD_PORT$path" 2>/dev/null && return 0
            kill -0 "$LIGHTTPD_PID" 2>/dev/null || break
            sleep 0.1
        done
        kill "$LIGHTTPD_PID" 2>/dev/null || true
        wait "$LIGHTTPD_PID" 2>/dev/null || true
        log "lighttpd did not start on port $LIGHTTPD_PORT; trying another"
    done
    return 1
}

# ---- throughput through lighttpd --------------------------------------------
throughput() {  # size -> "board_rps hello_rps board_failed hello_failed"
    local d=$SCRATCH/b$1 conf=$SCRATCH/lighttpd.conf
    cat > "$conf.in" <<EOF
server.document-root = "$d"
server.bind = "127.0.0.1"
server.port = @PORT@
server.modules = ("mod_cgi")
cgi.assign = (".cgi" => "")
server.errorlog = "$SCRATCH/lighttpd.err"
server.max-connections = 256
EOF
    start_lighttpd "$conf.in" "$conf" /hello.cgi || { echo "0 0 0 0"; return; }
    local pid=$LIGHTTPD_PID port=$LIGHTTPD_PORT
    # Three rounds that take the two programs in turns; each program's rate
    # is its requests over its time in all rounds.
    local u r
    for u in board.cgi hello.cgi; do wrk -t 4 -c 8 -d 2s "http://127.0.0.1:$port/$u" >/dev/null 2>&1 || true; done
    local -A reqs=() fails=()
    local secs=$(( (WRK_SECS + 2) / 3 ))
    for r in 1 2 3; do
        local order=(board.cgi hello.cgi)
        [ "$r" = 2 ] && order=(hello.cgi board.cgi)
        for u in "${order[@]}"; do
            local w
            w=$(wrk -t 4 -c 8 -d "${secs}s" "http://127.0.0.1:$port/$u" 2>&1)
            local n fail
            n=$(awk '/requests in/ {print $1}' <<<"$w")
            fail=$(awk '/Non-2xx/ {n+=$NF} /Socket errors/ {gsub(/[a-z:,]/," "); n+=$2+$3+$4+$5} END {print n+0}' <<<"$w")
            reqs[$u]=$(( ${reqs[$u]:-0} + ${n:-0} ))
            fails[$u]=$(( ${fails[$u]:-0} + fail ))
        done
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    local total=$(( 3 * secs ))
    echo "$(( ${reqs[board.cgi]} / total )) $(( ${reqs[hello.cgi]} / total )) ${fails[board.cgi]} ${fails[hello.cgi]}"
}

command -v curl >/dev/null || { [ "$(id -u)" = 0 ] && apt-get install -y -qq curl >/dev/null; }

# ---- the persistent mode through lighttpd -------------------------------------
# wrk --latency's report -> "req/s p50_ms p99_ms failures"
wrk_numbers() {
    awk '
      function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
      /Requests\/sec:/ { rps = $2 }
      /^ +50%/ { p50 = ms($2) }
      /^ +99%/ { p99 = ms($2) }
      /Non-2xx/ { fail += $NF }
      /Socket errors/ { gsub(/[a-z:,]/, " "); fail += $2 + $3 + $4 + $5 }
      END { printf "%.0f %.3f %.3f %d\n", rps, p50, p99, fail }'
}

# drive URL CONNS -> "req/s p50 p99 failures" of one wrk round
drive() {
    local threads=$2
    [ "$threads" -gt 4 ] && threads=4
    wrk -t "$threads" -c "$2" -d "${FCGI_SECS}s" --latency "$1" 2>&1 | wrk_numbers
}

# The rows of one board: one line per wrk round in $PERSISTENT,
# "size request conns program req/s p50_ms p99_ms failures".
PERSISTENT=$SCRATCH/persistent.tsv
PRSS=$SCRATCH/persistent-rss.tsv
: > "$PERSISTENT"
: > "$PRSS"
persistent() {
    local n=$1 d=$SCRATCH/b$1 run=$SCRATCH/run conf=$SCRATCH/lighttpd-fcgi.conf
    rm -rf "$run"
    mkdir -p "$run"
    local read_no
    read_no=$(live_near "$d/board.dat" $((n / 2)))
    local -a names=("list page 0" "list page 500" "read page") queries=("" "page=500" "rboard=$read_no")
    if [ "$n" -le 100000 ]; then
        names+=("subject search")
        queries+=("keyfield=subject&searchkey=$SUBJECT_KEY")
    fi
    local i
    if [ -n "${BENCH_FCGI_ONLY:-}" ]; then
        local -a kept_names=() kept_queries=()
        for i in "${!names[@]}"; do
            if [[ ${names[$i]} =~ $BENCH_FCGI_ONLY ]]; then
                kept_names+=("${names[$i]}")
                kept_queries+=("${queries[$i]}")
            fi
        done
        names=("${kept_names[@]}")
        queries=("${kept_queries[@]}")
        [ ${#names[@]} -gt 0 ] || { log "no persistent row of $n matches BENCH_FCGI_ONLY"; return; }
    fi
    {
        echo "server.document-root = \"$d\""
        echo 'server.bind = "127.0.0.1"'
        echo 'server.port = @PORT@'
        echo 'server.modules = ("mod_fastcgi", "mod_cgi")'
        echo "server.errorlog = \"$SCRATCH/lighttpd-fcgi.err\""
        echo 'server.max-connections = 256'
        echo '$HTTP["url"] == "/hello.cgi" { cgi.assign = ("" => "") }'
        echo 'fastcgi.server = ('
        echo "  \"/board.fcgi\" => ((\"bin-path\" => \"$d/board.cgi\", \"socket\" => \"$run/board.sock\", \"max-procs\" => $FCGI_PROCS, \"check-local\" => \"disable\")),"
        for i in "${!names[@]}"; do
            # The reference writes the board's own page of the row.
            (cd "$d" && REQUEST_METHOD=GET QUERY_STRING="${queries[$i]}" SCRIPT_NAME=/board.cgi "$BOARD" >"$run/page$i")
            echo "  \"/ref$i\" => ((\"bin-path\" => \"$REFERENCE $run/page$i\", \"socket\" => \"$run/ref$i.sock\", \"max-procs\" => $FCGI_PROCS, \"check-local\" => \"disable\")),"
        done
        echo ')'
    } >"$conf.in"
    start_lighttpd "$conf.in" "$conf" /hello.cgi || { log "lighttpd did not start for the persistent rows"; return; }
    local pid=$LIGHTTPD_PID
    local base=http://127.0.0.1:$LIGHTTPD_PORT
    # The board's pages through its processes are the pages of the CGI run
    # (but the read page, which counts every reading).
    for i in "${!names[@]}"; do
        [ "${names[$i]}" = "read page" ] && continue
        if ! cmp -s <(curl -s "$base/board.fcgi?${queries[$i]}") <(curl -s "$base/ref$i"); then
            log "warning: the board's ${names[$i]} through FastCGI differs from its CGI page"
        fi
    done
    local c r
    for i in "${!names[@]}"; do
        wrk -t 2 -c 8 -d 1s "$base/board.fcgi?${queries[$i]}" >/dev/null 2>&1 || true
        wrk -t 2 -c 8 -d 1s "$base/ref$i" >/dev/null 2>&1 || true
    done
    round() {  # name conns program url
        printf '%s\t%s\t%s\t%s\t%s\n' "$n" "$1" "$2" "$3" "$(drive "$4" "$2" | tr ' ' '\t')" >>"$PERSISTENT"
    }
    for c in 1 8; do
        for r in 1 2 3; do round floor "$c" floor "$base/hello.cgi"; done
        for i in "${!names[@]}"; do
            # Three rounds that take the board and the reference in turns.
            for r in 1 2 3; do
                if [ $((r % 2)) = 1 ]; then
                    round "${names[$i]}" "$c" board "$base/board.fcgi?${queries[$i]}"
                    round "${names[$i]}" "$c" reference "$base/ref$i"
                else
                    round "${names[$i]}" "$c" reference "$base/ref$i"
                    round "${names[$i]}" "$c" board "$base/board.fcgi?${queries[$i]}"
                fi
            done
            log "$n ${names[$i]} at $c connections: done"
        done
    done
    # The memory of the board's processes after all of it.
    local kids hwm=0 rss=0 k v
    kids=$(pgrep -P "$pid" -f "$d/board.cgi" || true)
    for k in $kids; do
        v=$(awk '/^VmHWM:/ {print $2}' "/proc/$k/status" 2>/dev/null || echo 0)
        [ "${v:-0}" -gt "$hwm" ] && hwm=$v
        v=$(awk '/^VmRSS:/ {print $2}' "/proc/$k/status" 2>/dev/null || echo 0)
        [ "${v:-0}" -gt "$rss" ] && rss=$v
    done
    printf '%s\t%s\t%s\t%s\n' "$n" "$(wc -w <<<"$kids")" "$rss" "$hwm" >>"$PRSS"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

TPUT=$SCRATCH/throughput.tsv
: > "$TPUT"
BODYBYTES=$SCRATCH/bodybytes.tsv
: > "$BODYBYTES"
CATS=$SCRATCH/cat.tsv
: > "$CATS"
REBUILDS=$SCRATCH/rebuilds.tsv
: > "$REBUILDS"
for n in "${SIZES[@]}"; do
    prepare_board "$n"
    d=$SCRATCH/b$n
    # Bodies that a content search reads: those of live thread starts.
    python3 - "$d" "$n" >> "$BODYBYTES" <<'EOF'
import os, struct, sys
d, n = sys.argv[1], int(sys.argv[2])
total = 0
names = []
with open(d + "/board.dat", "rb") as f:
    data = f.read()
for i in range(n):
    num, = struct.unpack_from("<i", data, i * 1136)
    ans, = struct.unpack_from("<i", data, i * 1136 + 28)
    if num > 0 and ans <= 0:
        name = "%s/datamsg/%d.txt" % (d, num)
        total += os.path.getsize(name)
        names.append(name)
with open(d + "/.bodies", "w") as f:
    f.write("\n".join(names) + "\n")
print("%d\t%d" % (n, total))
EOF
    if [[ " $PARTS " == *" fcgi "* ]] && { [ "$n" = 100000 ] || [ "$n" = 1000000 ]; }; then persistent "$n"; fi
    [[ " $PARTS " == *" cgi "* ]] || continue
    read_no=$(live_near "$d/board.dat" $((n / 2)))
    del_no=$(live_near "$d/board.dat" $((n / 3)))
    heavy_runs=$RUNS
    [ "$n" -ge 100000 ] && heavy_runs=10
    [ "$n" -ge 1000000 ] && heavy_runs=3
    time_request "$n" "list page 0" GET ""
    time_request "$n" "list page 500" GET "page=500"
    time_request "$n" "subject search" GET "keyfield=subject&searchkey=$SUBJECT_KEY" "" "" "$heavy_runs" 2
    time_request "$n" "writer search" GET "keyfield=writer&searchkey=$WRITER_KEY" "" "" "$heavy_runs" 2
    time_request "$n" "subject search page 200" GET "keyfield=subject&searchkey=$SUBJECT_KEY&page=200" "" "" "$heavy_runs" 2
    time_request "$n" "writer search page 200" GET "keyfield=writer&searchkey=$WRITER_KEY&page=200" "" "" "$heavy_runs" 2
    time_request "$n" "content search" GET "keyfield=content&searchkey=$CONTENT_KEY" "" "" "$heavy_runs" 1
    time_request "$n" "content search, no match" GET "keyfield=content&searchkey=$NOMATCH_KEY"
    hk=$(hundred_key "$n")
    time_request "$n" "content search, ~100 matches" GET "keyfield=content&searchkey=$hk"
    time_request "$n" "content search, ~100 matches, page 2" GET "keyfield=content&searchkey=$hk&page=2"
    time_request "$n" "content search, 10%" GET "keyfield=content&searchkey=$TENTH_KEY"
    time_request "$n" "content search, 10%, page 200" GET "keyfield=content&searchkey=$TENTH_KEY&page=200"
    # The same bodies read once by cat, one file after another: the bound
    # of a content search.
    want "content search" && hyperfine -N -w 1 -r "$heavy_runs" --export-json "$SCRATCH/cat.json" "xargs -a $d/.bodies cat" >/dev/null 2>&1 &&
        python3 -c 'import json,sys; print("%s\t%.3f" % (sys.argv[1], json.load(open(sys.argv[2]))["results"][0]["median"] * 1000))' \
            "$n" "$SCRATCH/cat.json" >> "$CATS"
    time_request "$n" "read page" GET "rboard=$read_no"
    time_request "$n" "posting" POST "" "$POST_BODY" "" 20 2
    time_request "$n" "deletion" GET "delete=$del_no&msgpasswd=msgpass" "" "$REVIVE $d/board.dat $del_no" 20 2
    sed "s/@N@/$read_no/" "$EDIT_BODY" > "$SCRATCH/edit.$n.body"
    time_request "$n" "edit" POST "" "$SCRATCH/edit.$n.body" "" 20 2
    # The hello program through the feeder, for the cost of the feeder itself.
    time_request "$n" "feeder only" GET "" "$EMPTY" "" "$RUNS" 3
    if want "throughput"; then printf '%s\t%s\n' "$n" "$(throughput "$n")" >> "$TPUT"; fi
done

# ---- the table ---------------------------------------------------------------
: > "${BENCH_OUT:-/dev/null}"
if [[ " $PARTS " == *" cgi "* ]]; then
python3 - "$RESULTS" "$TPUT" "$BODYBYTES" "$HASH_MS" "$CHECK_MS" "$COST" "$BOARD" "$CATS" "$REBUILDS" <<'EOF' | tee -a "${BENCH_OUT:-/dev/null}"
import sys
res, tput, bodies, hash_ms, check_ms, cost, board, cats, rebuilds = sys.argv[1:10]
cat_ms = {l.split()[0]: float(l.split()[1]) for l in open(cats) if l.strip()}
hash_ms, check_ms = float(hash_ms), float(check_ms)
rows = [l.rstrip("\n").split("\t") for l in open(res) if l.strip()]
feed = {}
for r in rows:
    if r[1] == "feeder only" and r[2] != "-":
        feed[r[0]] = float(r[2]) - float(r[3])  # what the feeder adds
body_bytes = {l.split()[0]: int(l.split()[1]) for l in open(bodies) if l.strip()}
hello_plain = {r[0]: float(r[3]) for r in rows if r[1] == "list page 0" and r[2] != "-"}

def target(size, name):
    n = int(size)
    if name == "list page 0":
        return {100000: 1.2, 1000000: 1.5}.get(n)
    if name == "list page 500":
        return {100000: 1.3, 1000000: 1.5}.get(n)
    if name.startswith("subject search") or name.startswith("writer search"):
        return 3.0 if n in (100000, 1000000) else None
    if name.startswith("content search, no match") or name.startswith("content search, ~100"):
        return 10.0 if n in (100000, 1000000) else None
    if name.startswith("content search, 10%"):
        return 60.0 if n == 100000 else None
    if name == "read page":
        return 1.1
    return None

print("board.cgi: %s; password digests: bcrypt cost %s (in a warm loop one digest %.1f ms, one check %.1f ms)" % (board, cost, hash_ms, check_ms))
print()
print("| messages | request | board ms | floor ms | ratio | target | met | peak RSS KiB |")
print("|---:|---|---:|---:|---:|---|---|---:|")
for r in rows:
    size, name, b, h, kb = r[0], r[1], r[2], r[3], r[4] if len(r) > 4 else "-"
    if name == "feeder only":
        continue
    if b == "-":
        print("| %s | %s | - | - | - | | | |" % (size, name)); continue
    b, h = float(b), float(h)
    ratio = float(r[5]) if len(r) > 5 and r[5] not in ("", "-") else b / h
    t = target(size, name)
    tgt, met = "", ""
    if t:
        tgt, met = "<= %.1fx" % t, "yes" if ratio <= t else "no"
    b_shown = "%.3f" % b
    if name == "posting":
        # Both sides ran through the feeder; the other side is a process
        # that makes one digest (floor + digest). The posting may cost
        # 0.2 floor more than that.
        plain = hello_plain.get(size, h)
        hash_cost = h - plain - feed.get(size, 0.0)
        allow = h + 0.2 * plain
        tgt = "<= 1.2x floor + one hash: one digest in its own process %.2f ms (the digest %.2f ms) + 0.2x floor = %.2f ms" % (h, hash_cost, allow)
        met = "yes" if b <= allow else "no"
        ratio = b / plain
        h = plain
    elif name in ("deletion", "edit"):
        tgt = "(one password check, %.1f ms, then list page 0)" % check_ms
    if name == "content search" and size in body_bytes and r[2] != "-":
        mbps = body_bytes[size] / 1e6 / (b / 1000)
        tgt = "one read of %.0f MB of bodies" % (body_bytes[size] / 1e6)
        met = "%.0f MB/s" % mbps
        if size in cat_ms:
            tgt += " (cat reads them in %.0f ms)" % cat_ms[size]
            met += ", %.2fx cat" % (b / cat_ms[size])
    mem_ok = ""
    if kb not in ("", "-"):
        mem_ok = "" if int(kb) <= 8192 else " (over 8 MiB)"
    print("| %s | %s | %s | %.3f | %.2f | %s | %s | %s%s |" % (size, name, b_shown, h, ratio, tgt, met, kb, mem_ok))
for l in open(rebuilds):
    if not l.strip():
        continue
    size, secs, kb, index_bytes, bb, cache = l.rstrip("\n").split("\t")
    kb, index_bytes, bb = int(kb or 0), int(index_bytes or 0), int(bb or 0)
    ok = secs not in ("", "-") and float(secs) < 60 and kb <= 16384
    print("| %s | search index rebuild, %s page cache (%.0f MB index, %.2fx the bodies) | %s s | | | < 60 s, <= 16 MiB | %s | %d |" % (
        size, cache, index_bytes / 1e6, index_bytes / bb if bb else 0, secs, "yes" if ok else "no", kb))
tputs = {}
for l in open(tput):
    if l.strip():
        tputs[l.split()[0]] = l.split()
for size, br, hr, bf, hf in tputs.values():
    br, hr = float(br), float(hr)
    ratio = br / hr if hr else 0
    met = "yes" if ratio >= 0.9 and int(bf) == 0 else "no"
    print("| %s | list page via lighttpd, wrk 8 clients | %.0f req/s (%s failed) | %.0f req/s (%s failed) | %.2f | >= 0.9x, no failure | %s | |" % (size, br, bf, hr, hf, ratio, met))
EOF
fi

if [ -s "$PERSISTENT" ]; then
python3 - "$PERSISTENT" "$PRSS" "$FCGI_PROCS" "$FCGI_SECS" <<'EOF' | tee -a "${BENCH_OUT:-/dev/null}"
import statistics, sys
rounds, rss, procs, secs = sys.argv[1:5]
data = {}
order = []
for l in open(rounds):
    if not l.strip():
        continue
    size, name, conns, who, rps, p50, p99, fails = l.rstrip("\n").split("\t")
    key = (size, name, conns)
    if name != "floor" and key not in order:
        order.append(key)
    data.setdefault(key + (who,), []).append((float(rps), float(p50), float(p99), int(fails)))

def summary(rs):
    return (statistics.mean(r[0] for r in rs), statistics.median(r[1] for r in rs),
            statistics.median(r[2] for r in rs), sum(r[3] for r in rs))

print()
print("Persistent mode: board.cgi as %s FastCGI processes through lighttpd (mod_fastcgi), against the reference "
      "responder bench/fcgi_reference.c (libfcgi, %s processes, writing the board's own page of the row) and the CGI "
      "floor (bench/hello.cpp through mod_cgi); wrk, three rounds of %s s each, taken in turns; req/s is the mean of "
      "the rounds, latencies their medians." % (procs, procs, secs))
print()
print("| messages | request | connections | board req/s | reference req/s | board / reference | CGI floor req/s | board / floor | board p50 / p99 ms | reference p50 / p99 ms | targets (>= 0.8x reference, >= 5x floor) met |")
print("|---:|---|---:|---:|---:|---:|---:|---:|---|---|---|")
for size, name, conns in order:
    b = summary(data[(size, name, conns, "board")])
    e = summary(data[(size, name, conns, "reference")])
    f = summary(data[(size, "floor", conns, "floor")])
    to_ref, to_floor = b[0] / e[0], b[0] / f[0]
    met = "yes" if to_ref >= 0.8 and to_floor >= 5 and b[3] == 0 else "no"
    failed = " (%d failed)" % b[3] if b[3] else ""
    print("| %s | %s | %s | %.0f%s | %.0f | %.2f | %.0f | %.1f | %.3f / %.3f | %.3f / %.3f | %s |" % (
        size, name, conns, b[0], failed, e[0], to_ref, f[0], to_floor, b[1], b[2], e[1], e[2], met))
for l in open(rss):
    if l.strip():
        size, n, cur, peak = l.split()
        print("| %s | memory of the board's %s processes after the rows | | largest VmRSS %s KiB, largest peak (VmHWM) %s KiB | | | | | | | |" % (size, n, cur, peak))
EOF
fi
