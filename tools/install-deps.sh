#!/usr/bin/env bash
# Installs what building, serving and testing the board need, from Debian's
# packages (and npm for the browser driver). Usage: install-deps.sh build|serve|test
set -euo pipefail
what=${1:-build}
pkgs=(g++ cmake make libcrypt-dev)
case "$what" in
  serve) pkgs+=(lighttpd) ;;
  test) pkgs+=(libgtest-dev lighttpd curl clang libclang-rt-dev) ;;
esac
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi
