#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test both presets:
# the i686 mingw-w64 cross compiler (posix threads), 32-bit Wine, GoogleTest
# and Google Benchmark, Boost (Beast and Asio, header-only: the resident
# exporter's HTTP server, built into both programs), pytest with its per-test time limit for the
# end-to-end suite, clang with its sanitizer and fuzzer runtime for the
# sanitizer and fuzz builds, clang-format, which keeps the style of the C++
# sources, the locale sources (tests build ja_JP and tr_TR locales with
# localedef), wixl with msitools, which build and read the Windows Installer
# package, and the Zabbix agent, whose test mode gives the live monitor tests
# readings that are not ours; Python 3, which makes the documents from the
# README, and groff, which checks the manual pages. Then the monitoring engines that the engine
# tests run: Zabbix server with its PHP frontend over PostgreSQL, Icinga 2,
# Prometheus with node_exporter. The tests start each of them in a folder and
# on ports of their own; the packages' own services are neither started by
# the install nor left enabled.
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
        libgtest-dev libgmock-dev libbenchmark-dev libboost-dev python3-pytest python3-pytest-timeout \
        clang clang-format locales wine wine32:i386 libc6:i386 wixl msitools zabbix-agent \
        python3 groff-base
# The sanitizer and libFuzzer runtimes of the clang that is installed,
# whichever version the distribution ships.
install "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"

# Debian's packages start their daemons on install unless policy-rc.d says
# no (exit 101); a container has one that does, a full system usually none.
# One of ours stands in while these packages install.
engines=(zabbix-server-pgsql zabbix-frontend-php php-cli php-pgsql postgresql
         icinga2 prometheus prometheus-node-exporter openssl)
missing=0
for p in "${engines[@]}"; do
  have "$p" || missing=1
done
if [ $missing -eq 1 ]; then
  policy=/usr/sbin/policy-rc.d
  ours=0
  if [ ! -e $policy ]; then
    printf '#!/bin/sh\n# tools/setup.sh: no daemon starts while it installs\nexit 101\n' | $SUDO tee $policy >/dev/null
    $SUDO chmod 755 $policy
    ours=1
    trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  install "${engines[@]}"
  if [ $ours -eq 1 ]; then
    $SUDO rm -f $policy
    trap - EXIT
  fi
  # systemd enables the units for the next boot all the same.
  if [ -d /run/systemd/system ]; then
    $SUDO systemctl disable --now zabbix-server icinga2 prometheus prometheus-node-exporter \
      >/dev/null 2>&1 || true
  fi
fi
