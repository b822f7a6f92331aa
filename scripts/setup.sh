#!/bin/bash
# Installs what PTR-Kelvane needs to build, run and test on Debian 12, then builds it.
# Safe to run again: only missing packages are installed, the build is incremental.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${PTR_BUILD_DIR:-$ROOT/build}"

PACKAGES=(cmake g++ pkg-config make qt6-base-dev qt6-webengine-dev qt6-multimedia-dev
  xvfb xauth firebird3.0-server-core firebird3.0-utils firebird-dev firebird3.0-server
  libcurl4-openssl-dev libssl-dev dovecot-pop3d python3-aiosmtpd openssl libbenchmark-dev)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  # As root apt-get runs directly; a normal user goes through sudo, keeping the environment.
  SUDO=()
  [ "$(id -u)" -ne 0 ] && SUDO=(sudo -E)
  # The Debian packages of Firebird and Dovecot try to start their services; we run our own.
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -q
  "${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# Lets a test drive the package step alone, with stand-ins for apt-get and sudo.
if [ "${PTR_SETUP_ONLY_PACKAGES:-}" = 1 ]; then exit 0; fi

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE="${PTR_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
