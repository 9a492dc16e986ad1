#!/usr/bin/env bash
# Many visitors at once through a real lighttpd on the loopback interface:
# posters (multipart, some with an attachment of the same file name), readers
# and deleters run side by side on one board. Afterwards every posting must
# have a number of its own, its own body and its own attachment, the read
# counts of the messages that were never deleted must equal the reads made,
# and no message seen deleted may come back.
#   bash concurrency.sh BOARD_CGI SOURCE_DIR    (exit 77: lighttpd missing)
# With BOARD_MODE=fcgi, lighttpd runs the board as four persistent FastCGI
# processes (mod_fastcgi) instead of one CGI process per request.
set -euo pipefail
cgi=$(realpath "$1")
POSTERS=${POSTERS:-32}
POSTS=${POSTS:-50}
READERS=${READERS:-8}
DELETERS=${DELETERS:-4}

if ! command -v lighttpd >/dev/null || ! command -v curl >/dev/null; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends lighttpd curl >/dev/null 2>&1 || true
  fi
  if ! command -v lighttpd >/dev/null || ! command -v curl >/dev/null; then
    echo "skip: lighttpd or curl missing"
    exit 77
  fi
fi
command -v perl >/dev/null || { echo "skip: perl missing"; exit 77; }

t=$(mktemp -d)
www=$t/www
mkdir -p "$www" "$t/log"
cp "$cgi" "$www/board.cgi"
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$t"
}
trap cleanup EXIT

# EUC-KR bytes of the notice titles that mean a request was refused.
warn=$(printf '경고' | iconv -f UTF-8 -t EUC-KR)

# ---- the server ----------------------------------------------------------
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
start_server() {
  for _ in $(seq 1 20); do
    port=$((20000 + RANDOM % 12000))  # below the ephemeral range
    port_free "$port" || continue
    if [ "${BOARD_MODE:-cgi}" = fcgi ]; then
      mkdir -p "$t/run"
      cat >"$t/lighttpd.conf" <<EOF
server.document-root = "$www"
server.bind = "127.0.0.1"
server.port = $port
server.modules = ("mod_fastcgi")
server.errorlog = "$t/error.log"
server.max-connections = 512
index-file.names = ("board.cgi")
fastcgi.server = ("/board.cgi" => ((
  "bin-path" => "$www/board.cgi", "socket" => "$t/run/board.socket", "max-procs" => 4,
  "bin-environment" => ("ASAN_OPTIONS" => "detect_leaks=0:log_path=$t/log/asan",
                        "UBSAN_OPTIONS" => "print_stacktrace=1:log_path=$t/log/ubsan")
)))
EOF
    else
      cat >"$t/lighttpd.conf" <<EOF
server.document-root = "$www"
server.bind = "127.0.0.1"
server.port = $port
server.modules = ("mod_cgi", "mod_setenv")
server.errorlog = "$t/error.log"
server.max-connections = 512
index-file.names = ("board.cgi")
\$HTTP["url"] == "/board.cgi" { cgi.assign = ("" => "") }
setenv.add-environment = ("ASAN_OPTIONS" => "detect_leaks=0:log_path=$t/log/asan",
                          "UBSAN_OPTIONS" => "print_stacktrace=1:log_path=$t/log/ubsan")
EOF
    fi
    lighttpd -D -f "$t/lighttpd.conf" >"$t/server.out" 2>&1 &
    server_pid=$!
    for _ in $(seq 1 50); do
      if curl -s -o /dev/null "http://127.0.0.1:$port/board.cgi" 2>/dev/null; then return 0; fi
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  done
  echo "FAIL: lighttpd would not start"; cat "$t/server.out" "$t/error.log" 2>/dev/null
  exit 1
}
start_server
url="http://127.0.0.1:$port/board.cgi"
get() { curl -sS --max-time 60 "$url?$1"; }

# ---- installation --------------------------------------------------------
curl -sS --max-time 60 -o /dev/null --data \
  "topname=Load&datapath=$www&cgipath=$www&adminhomepage=http://127.0.0.1/&bbspasswd=admin123&screen_cnt=30&sort_process=1" \
  "$url"
[ -s "$www/board.cfg" ] || { echo "FAIL: installation wrote no settings file"; exit 1; }

# ---- the load ------------------------------------------------------------
# Poster c posts message m with subject "S<c>-<m>-K" (kept) or "-D" (to be
# deleted; every fourth poster), body "body <c>-<m> ..." and, for every
# fifth message, an attachment holding its own token under one of five
# names, so that postings at the same moment clash over stored names.
poster() {
  local c=$1 m kind pw subj tok
  for m in $(seq 1 "$POSTS"); do
    if [ $((c % 4)) -eq 0 ]; then kind=D; pw=pwdel; else kind=K; pw=pwkeep; fi
    subj="S$c-$m-$kind"
    tok="token-$c-$m-$RANDOM$RANDOM"
    args=(-F "subject=$subj" -F "writer=w$c" -F "email=w$c@example.com" -F "homepage=http://example.com/"
          -F "content=body $c-$m $tok"$'\r\n'"second line" -F "pwd=$pw")
    if [ $((m % 5)) -eq 0 ]; then
      printf 'file of %s\n' "$tok" >"$t/up-$c-$m.txt"
      args+=(-F "file=@$t/up-$c-$m.txt;filename=note$((c % 5)).txt")
    fi
    if ! curl -sS --max-time 60 -o "$t/post-$c.html" -w '%{http_code}\n' "${args[@]}" "$url" >"$t/code-$c" ||
       [ "$(cat "$t/code-$c")" != 200 ] || grep -qF -e "$warn" -e "ERROR" -e "fail." "$t/post-$c.html"; then
      echo "poster $c message $m failed: $(cat "$t/code-$c" 2>/dev/null)" >>"$t/errors"
      continue
    fi
    printf '%s %s %s\n' "$subj" "$tok" "$([ $((m % 5)) -eq 0 ] && echo file || echo nofile)" >>"$t/posted-$c"
  done
}

# The numbers and subjects of the list's first page.
list_rows() {
  get "page=0" | perl -ne '$n = $1 if /rboard=0*(\d+)/;
    if (defined $n && /(S\d+-\d+-[KD])/) { print "$n $1\n" unless $seen{$n}++; undef $n }'
}

reader() {
  local r=$1 i n subj page
  for i in $(seq 1 400); do
    [ -e "$t/done" ] && break
    list_rows >"$t/rows-r$r" || continue
    [ -s "$t/rows-r$r" ] || { sleep 0.05; continue; }
    read -r n subj < <(shuf -n 1 "$t/rows-r$r")
    if [ "${subj##*-}" = D ] && [ $((i % 2)) -eq 0 ]; then
      get "delete=$n" >/dev/null || true  # the delete confirmation counts as a read too
      continue
    fi
    page=$(get "rboard=$n") || continue
    # A kept message is never deleted: its read page must show it.
    if [ "${subj##*-}" = K ]; then
      if grep -qF "$subj" <<<"$page"; then echo "$n" >>"$t/reads-$r"
      else echo "reader $r: message $n ($subj) not shown" >>"$t/errors"; fi
    fi
  done
}

deleter() {
  local d=$1 i n subj
  for i in $(seq 1 400); do
    [ -e "$t/done" ] && break
    list_rows | grep -- '-D$' >"$t/del-$d" || { sleep 0.05; continue; }
    read -r n subj < <(shuf -n 1 "$t/del-$d")
    curl -sS --max-time 60 -o /dev/null --data "delete=$n&msgpasswd=pwdel" "$url" || continue
    # Seen deleted: the read page of n no longer shows it.
    if ! get "rboard=$n" | grep -qF "$subj"; then echo "$n $subj" >>"$t/deleted-$d"; fi
  done
}

start=$(date +%s)
pids=()
for c in $(seq 1 "$POSTERS"); do poster "$c" & pids+=($!); done
others=()
for r in $(seq 1 "$READERS"); do reader "$r" & others+=($!); done
for d in $(seq 1 "$DELETERS"); do deleter "$d" & others+=($!); done
for p in "${pids[@]}"; do wait "$p"; done
touch "$t/done"
for p in "${others[@]}"; do wait "$p"; done
elapsed=$(($(date +%s) - start))

# ---- checks --------------------------------------------------------------
fail=0
failure() { echo "FAIL: $*"; fail=1; }
[ -e "$t/errors" ] && { head -20 "$t/errors"; failure "$(wc -l <"$t/errors") requests went wrong"; }
if ls "$t/log"/asan* "$t/log"/ubsan* >/dev/null 2>&1; then
  head -30 "$t/log"/* ; failure "sanitizer reports"
fi
cat "$t"/posted-* 2>/dev/null | sort >"$t/posted"
cat "$t"/reads-* 2>/dev/null | sort -n | uniq -c | awk '{print $2, $1}' >"$t/reads"
cat "$t"/deleted-* 2>/dev/null | sort -u >"$t/deleted"
posted=$(wc -l <"$t/posted")
expected=$((POSTERS * POSTS))
[ "$posted" -eq "$expected" ] || failure "$posted of $expected postings succeeded"

# Every record against what was posted, read and deleted.
perl - "$www" "$t/posted" "$t/reads" "$t/deleted" <<'PERL' || fail=1
use strict;
my ($www, $posted, $reads, $deleted) = @ARGV;
my (%tok, %file, %reads, %deleted, %seen);
open my $p, '<', $posted or die; while (<$p>) { my ($s, $t, $f) = split; $tok{$s} = $t; $file{$s} = $f eq 'file'; }
open my $r, '<', $reads or die; while (<$r>) { my ($n, $c) = split; $reads{$n} = $c; }
open my $d, '<', $deleted or die; while (<$d>) { my ($n, $s) = split; $deleted{$n} = $s; }
open my $ix, '<:raw', "$www/board.dat" or die "no index: $!";
my $bad = 0; my $pos = 0; my ($live, $dead, $kept_reads) = (0, 0, 0);
sub bad { print "FAIL: @_\n"; $bad++ }
while (read($ix, my $rec, 1136)) {
    $pos++;
    bad("record $pos is short") if length($rec) != 1136;
    my ($number) = unpack('l<', $rec);
    my ($file_length, $read_count) = (unpack('l<', substr($rec, 544, 4)), unpack('l<', substr($rec, 812, 4)));
    (my $subject = substr($rec, 816, 256)) =~ s/\0.*//s;
    (my $file = substr($rec, 288, 256)) =~ s/\0.*//s;
    bad("record $pos holds number $number") if $number != $pos && $number != 0;
    bad("record $pos: subject '$subject' was not posted") unless exists $tok{$subject};
    bad("record $pos: subject '$subject' stored twice") if $seen{$subject}++;
    my $body = do { local $/; open my $b, '<:raw', "$www/datamsg/$pos.txt" or do { bad("no body $pos"); next }; <$b> };
    bad("record $pos: body of another posting") unless $body eq "body " . ($subject =~ /^S(\d+-\d+)/)[0] . " $tok{$subject}\r\nsecond line\n";
    if ($file{$subject}) {
        my $up = do { local $/; open my $u, '<:raw', "$www/FileBank/$file" or do { bad("record $pos: no upload '$file'"); next }; <$u> };
        bad("record $pos: upload '$file' holds another posting's file") unless $up eq "file of $tok{$subject}\n";
        bad("record $pos: upload length $file_length") unless $file_length == length($up);
    } elsif ($file ne '') { bad("record $pos: unexpected upload '$file'") }
    if ($subject =~ /-K$/) {
        bad("kept message $pos was deleted") if $number == 0;
        my $want = $reads{$pos} // 0; $kept_reads += $want;
        bad("message $pos read $want times, count says $read_count") if $read_count != $want;
    }
    bad("message $pos ($subject) was deleted and came back") if exists $deleted{$pos} && $number != 0;
    bad("deleted list names $pos as '$deleted{$pos}', index holds '$subject'") if exists $deleted{$pos} && $deleted{$pos} ne $subject;
    $number ? $live++ : $dead++;
}
my $want = keys %tok;
bad("index holds $pos records for $want postings") if $pos != $want;
printf "index: %d records, %d live, %d deleted (%d seen deleted); %d reads of kept messages counted\n",
    $pos, $live, $dead, scalar(keys %deleted), $kept_reads;
exit($bad ? 1 : 0);
PERL

echo "load: $POSTERS posters x $POSTS posts, $READERS readers, $DELETERS deleters in ${elapsed}s"
exit $fail
