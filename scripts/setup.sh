#!/bin/bash
# Installs what PTR-Kelvane needs to build, run and test on Debian 12, then builds it.
# Safe to run again: only missing packages are installed, the build is incremental.
#   setup.sh              builds everything (programs, tests, benchmarks) with the build's own output
#   setup.sh TARGET...    builds only these, quietly, on one progress line; the build's output goes
#                         to build.log in the build folder and is shown when the build fails
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${PTR_BUILD_DIR:-$ROOT/build}"

PACKAGES=(cmake g++ pkg-config make qt6-base-dev qt6-webengine-dev qt6-multimedia-dev
  xvfb xauth firebird3.0-server-core firebird3.0-utils firebird-dev firebird3.0-server
  libcurl4-openssl-dev libssl-dev dovecot-pop3d python3-aiosmtpd openssl libbenchmark-dev
  libxcb1-dev openbox x11-utils xdotool)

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

# PTR_WERROR=ON (scripts/test.sh sets it) makes every compiler warning an error; unset, the build
# folder keeps what it had.
werror=()
[ -n "${PTR_WERROR:-}" ] && werror=(-DPTR_WERROR="$PTR_WERROR")
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE="${PTR_BUILD_TYPE:-RelWithDebInfo}" "${werror[@]}" >/dev/null
if (($# == 0)); then
  cmake --build "$BUILD" -j"$(nproc)"
  exit 0
fi

log="$BUILD/build.log"
: >"$log"
# In a terminal the line is redrawn in place; elsewhere it is written once.
tty=0
[ -t 1 ] && tty=1
((tty)) || printf 'Building %s ... ' "$*"
n=0
progress() { # reads the build's output; the build tool counts each target from 0 to 100 %
  local out
  while IFS= read -r out; do
    if ((tty)) && [[ $out =~ ^\[\ *([0-9]+)%\] ]]; then
      printf '\r\033[KBuilding %s (%d of %d) %3d%%' "$target" "$n" "$#" "${BASH_REMATCH[1]}"
    fi
  done
}
for target in "$@"; do
  n=$((n + 1))
  if ! cmake --build "$BUILD" -j"$(nproc)" --target "$target" 2>&1 | tee -a "$log" | progress "$@"; then
    echo
    echo "The build of $target failed; the end of $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
done
if ((tty)); then printf '\r\033[KBuilt %s\n' "$*"; else echo "done"; fi
