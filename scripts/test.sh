#!/bin/bash
# Sets up everything, starts the test services on 127.0.0.1 and runs every test through CTest.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${PTR_BUILD_DIR:-$ROOT/build}"
# A warning fails the build here, as in CI (PTR_WERROR=OFF to build with warnings while working).
PTR_WERROR="${PTR_WERROR:-ON}" "$ROOT/scripts/setup.sh"

W=$(mktemp -d /tmp/ptrkelvane-test.XXXXXX)
chmod 755 "$W"   # the services' own users must be able to reach their folders
source "$ROOT/scripts/services.sh"
cleanup() { stop_services; rm -rf "$W"; }
trap cleanup EXIT

start_firebird
start_dovecot
start_smtp

# The embedded engine of the tests gets a lock folder of its own (needed as a normal user).
mkdir -p "$W/embedded-lock"
export FIREBIRD_LOCK="$W/embedded-lock"
export PTR_TEST_WORK="$W"

cd "$BUILD"
ctest --output-on-failure -j"$(nproc)" "$@"
