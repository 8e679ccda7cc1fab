#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test both presets:
# the i686 mingw-w64 cross compiler (posix threads), 32-bit Wine, GoogleTest
# and Google Benchmark, pytest with its per-test time limit for the
# end-to-end suite, clang with its sanitizer and fuzzer runtime for the
# sanitizer and fuzz builds, clang-format, which keeps the style of the C++
# sources, the locale sources (tests build ja_JP and tr_TR locales with
# localedef), wixl with msitools, which build and read the Windows Installer
# package, and the Zabbix agent, whose test mode gives the live monitor tests
# readings that are not ours.
# Idempotent: does nothing when everything is already there.
set -euo pipefail
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
updated=0
install() {
  local need=() p
  for p in "$@"; do
    have "$p" || need+=("$p")
  done
  [ ${#need[@]} -eq 0 ] && return 0
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
    updated=0
  fi
  if [ $updated -eq 0 ]; then
    $SUDO apt-get update -qq
    updated=1
  fi
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
}

install cmake make g++ g++-mingw-w64-i686-posix binutils-mingw-w64-i686 \
        libgtest-dev libgmock-dev libbenchmark-dev python3-pytest python3-pytest-timeout \
        clang clang-format locales wine wine32:i386 libc6:i386 wixl msitools zabbix-agent
# The sanitizer and libFuzzer runtimes of the clang that is installed,
# whichever version the distribution ships.
install "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
