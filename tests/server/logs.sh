#!/usr/bin/env bash
# Through lighttpd (and Apache and nginx, from apache.sh and nginx.sh): the
# program's log lines reach the server's log, one per event, and the
# fail2ban filter that docs/deploy.md gives
# (docs/examples/fail2ban-filter-board.conf) finds exactly the wrong and the
# refused passwords in it, with the client's address (fail2ban-regex); its
# jail, pointed at that log, is a valid configuration (fail2ban-client -d).
source "$(dirname "$0")/lib/server.bash"
server_start "$1" "$2"
need fail2ban fail2ban-regex
install_board
post_message '첫 글' '본문' >/dev/null

form() { curl -sS --max-time 60 "$@" "$BOARD" >/dev/null; }
# Three wrong administrator logins, a wrong deletion password, one on a
# sub-board: five failures (the sub-board's creation with the right
# password clears the count in between).
for pw in wrong1 wrong2 wrong3; do form --data-urlencode "inpasswd=$pw" --data-urlencode login=log_in; done
form --data-urlencode delete=1 --data-urlencode msgpasswd=nope99
create_sub_board free
form --data-urlencode db=free --data-urlencode inpasswd=wrong4 --data-urlencode login=log_in
# No failures: a right login (which clears the address's count), a refused
# posting, a list.
form --data-urlencode "inpasswd=$ADMIN_PASSWORD" --data-urlencode login=log_in
form -F subject=x -F writer=kim -F email=kim@example.com -F content=body -F pwd=secret1
get /board/board.cgi >/dev/null
# Five more wrong logins close the address: the sixth try is refused.
for pw in wrong5 wrong6 wrong7 wrong8 wrong9 wrong10; do
  form --data-urlencode "inpasswd=$pw" --data-urlencode login=log_in
done

# lighttpd gives the program's standard error a file of its own, with no
# dates (fail2ban dates its lines as it reads them); Apache and nginx put it
# in their dated error logs, and so does lighttpd for the FastCGI error
# stream of the persistent processes.
datepattern=()
case "${BOARD_SERVER:-lighttpd}" in
  lighttpd) if [ "$MODE" = fcgi ]; then log=$SITE/log/error.log
            else log=$SITE/log/board.log; datepattern=(--datepattern '{NONE}'); fi ;;
  *) log=$SITE/log/error.log ;;
esac
for i in $(seq 1 50); do
  [ "$(grep -c 'board\.cgi: .* throttled ' "$log" 2>/dev/null || true)" -ge 1 ] && break
  sleep 0.1
done
lines=$(grep 'board\.cgi: ' "$log" || true)
[ "$(grep -cF 'board.cgi: - wrong-password addr=127.0.0.1 kind=admin' <<<"$lines" || true)" -eq 8 ] ||
  fail "wrong logins not logged one line each: $lines"
[ "$(grep -cF 'board.cgi: - throttled addr=127.0.0.1 kind=admin' <<<"$lines" || true)" -eq 1 ] ||
  fail "the refused login not logged once: $lines"
contains "$lines" "board.cgi: - wrong-password addr=127.0.0.1 kind=delete" "wrong deletion password"
contains "$lines" "board.cgi: free wrong-password addr=127.0.0.1 kind=admin" "wrong login on a sub-board"
contains "$lines" "board.cgi: - posting-refused addr=127.0.0.1 reason=short-subject" "refused posting"
lacks "$lines" "wrong1" "a typed password"
lacks "$lines" '$2' "a password digest"

# The filter of docs/deploy.md finds the ten wrong passwords and the
# refused try, all from this address.
filter=$SRC/docs/examples/fail2ban-filter-board.conf
result=$(fail2ban-regex "${datepattern[@]}" "$log" "$filter") || fail "fail2ban-regex failed: $result"
contains "$result" "Failregex: 11 total" "fail2ban filter"
ips=$(fail2ban-regex "${datepattern[@]}" -o ip "$log" "$filter" | sort | uniq -c | sed 's/^ *//')
[ "$ips" = "11 127.0.0.1" ] || fail "fail2ban filter found: $ips"

# The jail of docs/deploy.md, pointed at this log, is a valid configuration.
conf=$WORK/fail2ban
cp -R /etc/fail2ban "$conf"
rm -f "$conf"/jail.d/*.conf "$conf"/jail.d/*.local
cp "$filter" "$conf/filter.d/board.conf"
sed "s|^logpath .*|logpath  = $log|" "$SRC/docs/examples/fail2ban-jail-board.conf" >"$conf/jail.d/board.conf"
if [ ${#datepattern[@]} -eq 0 ]; then sed -i '/^datepattern/d' "$conf/jail.d/board.conf"; fi
dump=$(fail2ban-client -c "$conf" -d 2>&1) || fail "fail2ban-client refuses the jail: $dump"
contains "$dump" "['add', 'board', 'auto']" "the board jail"
contains "$dump" "['set', 'board', 'addlogpath', '$log'" "the jail's log"
echo "logs: ok"
