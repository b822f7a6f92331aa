#!/bin/bash
# Runs bench_mailread against a Dovecot of its own on 127.0.0.1:
#   cmake --build <build> --target bench_mailread && bench/mailread/run.sh [<build>] [--guard-cost]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
shift || true
W=$(mktemp -d "${TMPDIR:-/tmp}/ptrkelvane-bench.XXXXXX")
chmod 755 "$W"
source "$ROOT/scripts/services.sh"
cleanup() { stop_services; rm -rf "$W"; }
trap cleanup EXIT
start_dovecot
mkdir -p "$W/embedded-lock"
export FIREBIRD_LOCK="$W/embedded-lock" QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
"$BUILD/bench/bench_mailread" "$W/work" "$@"
