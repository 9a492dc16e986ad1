#!/usr/bin/env bash
# Builds board.cgi (Release, static when possible), lays out an installation
# under run/ of the checkout and serves it with lighttpd on 127.0.0.1 in the
# foreground (Ctrl-C stops it). PORT sets the port (default 8080).
# BOARD_SITE puts the site elsewhere than run/; BOARD_CGI serves that
# program instead of building one. lighttpd runs the board through
# mod_fastcgi as persistent processes (FCGI_PROCS of them, default 4);
# MODE=cgi runs it through mod_cgi, one process per request, instead.
#
# As root, missing packages (compiler, CMake, libcrypt, lighttpd) are
# installed with apt-get and lighttpd runs the board as www-data, who then
# owns the board's data; otherwise the script prints the line that installs
# what is missing, and lighttpd runs as the calling user.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
port=${PORT:-8080}
case "$port" in ''|*[!0-9]*) echo "PORT must be a number: $port" >&2; exit 2 ;; esac
export MODE=${MODE:-fcgi}
case "$MODE" in fcgi|cgi) ;; *) echo "MODE must be fcgi or cgi: $MODE" >&2; exit 2 ;; esac

if [ -n "${BOARD_CGI:-}" ]; then
  # Only lighttpd is needed to serve a program that exists already.
  PATH=$PATH:/usr/sbin
  if ! command -v lighttpd >/dev/null 2>&1; then bash tools/install-deps.sh serve; fi
  cgi=$(cd "$(dirname "$BOARD_CGI")" && pwd)/$(basename "$BOARD_CGI")
else
  bash tools/install-deps.sh serve
  # Release build; a static program starts faster, a dynamic one is the
  # fallback where the static libraries are missing.
  jobs=$(nproc 2>/dev/null || echo 2)
  build=build-serve
  echo "Building board.cgi (Release) in $build ..."
  if ! cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBOARD_STATIC=ON -DBOARD_TESTS=OFF >/dev/null ||
     ! cmake --build "$build" -j"$jobs" --target board.cgi >/dev/null; then
    echo "A static build failed; building a dynamically linked board.cgi instead." >&2
    build=build-serve-dynamic
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBOARD_STATIC=OFF -DBOARD_TESTS=OFF >/dev/null
    cmake --build "$build" -j"$jobs" --target board.cgi >/dev/null
  fi
  cgi=$here/$build/board.cgi
fi

mkdir -p "${BOARD_SITE:-$here/run}"
site=$(cd "${BOARD_SITE:-$here/run}" && pwd)
install_dir=$site/www/board

# As root, the board runs as www-data when that user can reach the site.
user=""
if [ "$(id -u)" -eq 0 ] && id www-data >/dev/null 2>&1; then
  mkdir -p "$site/www"
  if runuser -u www-data -- test -x "$site/www"; then
    user=www-data
  else
    echo "Note: www-data cannot reach $site; the board runs as root." >&2
  fi
fi

SERVER_USER=$user bash tools/lighttpd-site.sh "$cgi" "$here" "$site" "$port"
if [ -n "$user" ]; then
  # The data directory (the installation directory) and the data in it
  # belong to the CGI user; the program and the static files do not.
  chown -R "$user:" "$install_dir" "$site/log" "$site/run"
  chown -R root: "$install_dir/board.cgi" "$site/www/img"
  for f in install/*; do chown -R root: "$install_dir/${f#install/}"; done
fi

if [ ${#install_dir} -gt 100 ]; then
  echo "Warning: the data path is longer than the settings page accepts (100 characters);" >&2
  echo "         move the checkout to a shorter path." >&2
fi

cat <<EOF

  Board:  http://127.0.0.1:$port/board/board.cgi   ($( [ "$MODE" = fcgi ] && echo "FastCGI: persistent processes" || echo "CGI: one process per request"))

  On the first visit the board shows its first-installation settings page.
  Type there:
    CGI path  (CGI경로):             $install_dir/board.cgi
    Data path (자료 저장 디렉토리):   $install_dir
    Home page (게시판 Home page):     http://127.0.0.1:$port/
    and an administrator password (3 to 9 characters).

  Logs: $site/log   Stop with Ctrl-C.

EOF
PATH=$PATH:/usr/sbin
exec lighttpd -D -f "$site/lighttpd.conf"
