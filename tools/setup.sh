#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test both presets:
# the i686 mingw-w64 cross compiler (posix threads), 32-bit Wine, GoogleTest,
# pytest for the end-to-end suite, clang for the sanitizer and fuzz builds,
# and the locale sources (a test builds ja_JP for Wine with localedef).
# Idempotent: does nothing when everything is already there.
set -euo pipefail
need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for p in cmake make g++ g++-mingw-w64-i686-posix binutils-mingw-w64-i686 \
         libgtest-dev libgmock-dev python3-pytest clang libclang-rt-14-dev locales \
         wine wine32:i386 libc6:i386; do
  have "$p" || need+=("$p")
done
[ ${#need[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
