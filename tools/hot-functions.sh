#!/usr/bin/env bash
# Writes tools/hot-functions.txt: the functions that typical requests run,
# those of the most frequent request (the list's first page) first, then
# those that each further request adds. A static board.cgi linked by lld
# places them in that order (see CMakeLists.txt), so that a request maps a
# few pages of program text instead of pages from all over it. Run it again
# when the request code changes much; a stale list only costs speed.
#
#   bash tools/hot-functions.sh
#
# Needs valgrind (callgrind), and builds a Release board.cgi and the board
# generator in build-hot/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
command -v valgrind >/dev/null || { echo "hot-functions: valgrind is missing" >&2; exit 1; }

build=build-hot
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBOARD_STATIC=ON -DBOARD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target board.cgi gen_board >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
board=$work/board
"$build/gen_board" --dir "$board" --messages 3000 --reply-ratio 0.3 --deleted-ratio 0.05 --seed 1 --settings \
    --title Hot --message-password msgpass >/dev/null
cp "$build/board.cgi" "$board/board.cgi"
# The summary beside the index is made once the index has settled.
touch -d '1 hour ago' "$board/board.dat"

euc() { printf '%s' "$1" | iconv -f UTF-8 -t EUC-KR | od -An -tx1 | tr -d ' \n' | sed 's/../%&/g'; }
boundary=----hotfunctions
post=$work/post.body
{
    for field in "subject=$(printf '질문 있습니다' | iconv -f UTF-8 -t EUC-KR)" "writer=kim" "email=kim@example.com" \
        "content=$(printf '본문입니다\r\nsecond line' | iconv -f UTF-8 -t EUC-KR)" "pwd=msgpass"; do
        printf -- '--%s\r\nContent-Disposition: form-data; name="%s"\r\n\r\n%s\r\n' "$boundary" "${field%%=*}" "${field#*=}"
    done
    printf -- '--%s\r\nContent-Disposition: form-data; name="file"; filename=""\r\n' "$boundary"
    printf 'Content-Type: application/octet-stream\r\n\r\n\r\n--%s--\r\n' "$boundary"
} > "$post"

n=0
run() {  # method query [stdin]
    n=$((n + 1))
    (
        cd "$board"
        export REQUEST_METHOD=$1 QUERY_STRING=$2 SCRIPT_NAME=/board.cgi SERVER_NAME=localhost
        if [ -n "${3:-}" ]; then
            export CONTENT_TYPE="multipart/form-data; boundary=$boundary" CONTENT_LENGTH=$(stat -c %s "$3")
        fi
        valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/cg.$n" ./board.cgi \
            < "${3:-/dev/null}" >/dev/null 2>&1
    )
}
run GET ""                     # builds the summary
run GET ""
run GET "page=30"
run GET "rboard=1500"
run GET "keyfield=subject&searchkey=$(euc 질문)"
run GET "keyfield=writer&searchkey=kim"
run POST "" "$post"
run GET "delete=1400&msgpasswd=msgpass"

# The runs by how often such requests come: the list's first page, a later
# page, a message, the searches, the deletion form, a posting, and last the
# first list, which made the summary. callgrind names a function the first
# time it appears in a run (fn= or cfn=); the program's entry point, which
# it does not name, goes first.
{
    echo _start
    for i in 2 3 4 5 6 8 7 1; do
        sed -n 's/^c\{0,1\}fn=([0-9]*) \(.*\)$/\1/p' "$work/cg.$i"
    done | grep -v -e "'" -e '^0x' -e '^???$' -e '^(below main)$'
} | awk '!seen[$0]++' > tools/hot-functions.txt
echo "tools/hot-functions.txt: $(wc -l < tools/hot-functions.txt) functions"
