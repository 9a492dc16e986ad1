#!/usr/bin/env bash
# Installs what building, serving and testing the board need, from Debian's
# packages (and npm for the browser driver).
#
# Usage: install-deps.sh WHAT
#   build      compiler, CMake, libcrypt, libfcgi (the FastCGI protocol of the
#              persistent mode), lld (links the static program)
#   serve      build + lighttpd
#   server     serve + curl and libfcgi's tools (cgi-fcgi) (the tests
#              through a real lighttpd)
#   nginx      server + nginx, fcgiwrap and spawn-fcgi (the tests through a
#              real nginx, with the program as CGI or as FastCGI processes)
#   apache     server + Apache 2.4 and spawn-fcgi (the tests through a real
#              Apache)
#   browser    server + Chromium, Node.js and npm, the browser driver from
#              npm (node_modules in the checkout) and a Korean font (the
#              Nanum fonts) for the screenshots
#   pictures   Python with Pillow and the Nanum fonts (tools/make_pictures.sh)
#   fuzz       clang with libFuzzer (tools/fuzz.sh)
#   fail2ban   server + fail2ban, whose fail2ban-regex checks the log filter
#              that docs/deploy.md gives (none of its services is started)
#   test       everything the test suite needs: build + GoogleTest + faketime
#              (the dates of postings in another year) + server + nginx +
#              apache + browser + fuzz + fail2ban, and strace (the tracer
#              of the search index's kill test)
#
# As root, missing packages are installed with apt-get; otherwise the script
# prints the one line that installs them and exits with status 1 (for
# "test", only when the build needs them: without lighttpd, nginx, Apache or
# the browser, their tests are skipped).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-build}

build=(g++ cmake make libcrypt-dev libfcgi-dev lld)
server=(lighttpd curl libfcgi-bin)
nginx=(nginx fcgiwrap spawn-fcgi)
apache=(apache2 spawn-fcgi)
browser=(chromium nodejs npm fonts-nanum)
fuzz=(clang libclang-rt-dev)
fail2ban=(fail2ban)
fault=(strace)
case "$what" in
  build) pkgs=("${build[@]}") ;;
  serve) pkgs=("${build[@]}" lighttpd) ;;
  server) pkgs=("${build[@]}" "${server[@]}") ;;
  nginx) pkgs=("${build[@]}" "${server[@]}" "${nginx[@]}") ;;
  apache) pkgs=("${build[@]}" "${server[@]}" "${apache[@]}") ;;
  browser) pkgs=("${build[@]}" "${server[@]}" "${browser[@]}") ;;
  pictures) pkgs=(python3 python3-pil fonts-nanum) ;;
  fuzz) pkgs=("${fuzz[@]}") ;;
  fail2ban) pkgs=("${build[@]}" "${server[@]}" "${fail2ban[@]}") ;;
  test) pkgs=("${build[@]}" libgtest-dev faketime "${server[@]}" "${nginx[@]}" "${apache[@]}" "${browser[@]}" "${fuzz[@]}"
    "${fail2ban[@]}" "${fault[@]}") ;;
  *) echo "usage: $0 build|serve|server|nginx|apache|browser|pictures|fuzz|fail2ban|test" >&2; exit 2 ;;
esac

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for p in "${pkgs[@]}"; do
  installed "$p" || missing+=("$p")
done
# Node.js may come from elsewhere than Debian; a working node and npm will do.
if command -v node >/dev/null && command -v npm >/dev/null; then
  kept=()
  for p in "${missing[@]}"; do
    case "$p" in nodejs|npm) ;; *) kept+=("$p") ;; esac
  done
  missing=("${kept[@]}")
fi

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "sudo apt-get install ${missing[*]}    # missing; run this, then again" >&2
    if [ "$what" != test ]; then exit 1; fi
    for p in "${missing[@]}"; do
      case " ${build[*]} libgtest-dev " in *" $p "*) exit 1 ;; esac
    done
    echo "The tests that need them are skipped." >&2
  fi
fi

# The browser driver: playwright-core from npm, pinned by package-lock.json,
# into node_modules of the checkout. It drives Debian's Chromium and never
# downloads a browser of its own.
case "$what" in
  browser|test)
    if [ ! -f "$here/node_modules/playwright-core/package.json" ]; then
      if ! command -v npm >/dev/null; then
        echo "npm is missing: the browser tests are skipped." >&2
      elif [ -w "$here" ]; then
        (cd "$here" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >/dev/null)
      else
        echo "The browser driver is missing; install it with: (cd $here && npm ci)" >&2
        [ "$what" = test ] || exit 1
      fi
    fi
    ;;
esac
