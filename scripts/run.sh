#!/bin/bash
# Sets up everything, prepares the program folder (kept across rebuilds) and starts PTR-Kelvane there.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${PTR_BUILD_DIR:-$ROOT/build}"
HOME_DIR="${PTRKELVANE_HOME:-$HOME/PTR-Kelvane}"
PROGRAMS=(ptrkelvane postcrawl tallyscope clickrally)
# The four programs only: the tests and benchmarks are built by scripts/test.sh.
"$ROOT/scripts/setup.sh" "${PROGRAMS[@]}"

mkdir -p "$HOME_DIR"/{Data,Inbox,Earnings,Tmp,Outbox,Lang}
# The programs take the folder of their executable as the program folder.
for p in "${PROGRAMS[@]}"; do
  if [ -x "$BUILD/bin/$p" ]; then install -m 755 "$BUILD/bin/$p" "$HOME_DIR/$p"; fi
done

# The help page, which the build puts beside the programs.
if [ -f "$BUILD/bin/PTR-KELVANE.html" ]; then install -m 644 "$BUILD/bin/PTR-KELVANE.html" "$HOME_DIR/PTR-KELVANE.html"; fi

# The embedded engine needs a lock folder the user may write.
export FIREBIRD_LOCK="${FIREBIRD_LOCK:-${XDG_RUNTIME_DIR:-/tmp}/ptrkelvane-firebird-$(id -u)}"
mkdir -p "$FIREBIRD_LOCK"

if [ ! -f "$HOME_DIR/PTR.FDB" ]; then
  tmp=$(mktemp)
  printf "CREATE DATABASE '%s' USER 'SYSDBA' PAGE_SIZE 16384 DEFAULT CHARACTER SET UTF8;\nINPUT '%s';\n" \
    "$HOME_DIR/PTR.FDB" "$ROOT/main/core/schema.sql" > "$tmp"
  if ! isql-fb -q -b -i "$tmp"; then
    rm -f "$tmp" "$HOME_DIR/PTR.FDB"
    echo "Could not create $HOME_DIR/PTR.FDB" >&2
    exit 1
  fi
  rm -f "$tmp"
  echo "Created a new database $HOME_DIR/PTR.FDB"
fi

cd "$HOME_DIR"
exec ./ptrkelvane "$@"
