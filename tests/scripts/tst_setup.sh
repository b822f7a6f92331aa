#!/bin/bash
# Runs the package step of scripts/setup.sh against stand-in dpkg-query, apt-get, sudo and id,
# so the install path is exercised on a machine that already has every package, and nothing
# on the real system is touched. Each stand-in appends its call to a log that is compared with
# what the case expects.
set -euo pipefail
SETUP="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/setup.sh"

T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
mkdir "$T/bin"
LOG="$T/calls.log"

# Reports every package installed except those named in FAKE_MISSING.
cat > "$T/bin/dpkg-query" <<'STUB'
#!/bin/bash
p="${!#}"
for m in $FAKE_MISSING; do [ "$m" = "$p" ] && exit 1; done
printf 'install ok installed'
STUB
cat > "$T/bin/id" <<'STUB'
#!/bin/bash
[ "$1" = -u ] && echo "$FAKE_UID"
STUB
# Logs the environment apt-get sees too: without it a missing -E on sudo would go unnoticed.
cat > "$T/bin/apt-get" <<STUB
#!/bin/bash
echo "apt-get \$* [DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-}]" >> "$LOG"
[ "\$1" = "\${FAKE_APT_FAIL:-}" ] && exit 100
exit 0
STUB
# Like the real sudo, drops the caller's environment unless asked to keep it with -E.
cat > "$T/bin/sudo" <<STUB
#!/bin/bash
echo "sudo \$*" >> "$LOG"
if [ "\$1" = -E ]; then shift; exec "\$@"; fi
exec env -u DEBIAN_FRONTEND "\$@"
STUB
# The package step alone must never reach the build.
cat > "$T/bin/cmake" <<STUB
#!/bin/bash
echo "cmake \$*" >> "$LOG"
STUB
chmod +x "$T/bin/"*

failures=0
# check <name> <uid> <missing packages> <apt-get command that fails> <expected exit: 0|fail> <expected log>
check() {
  local name=$1 uid=$2 missing=$3 aptfail=$4 want_rc=$5 want_log=$6 rc=0
  : > "$LOG"
  PATH="$T/bin:$PATH" FAKE_UID=$uid FAKE_MISSING=$missing FAKE_APT_FAIL=$aptfail \
    PTR_SETUP_ONLY_PACKAGES=1 PTR_BUILD_DIR="$T/build" \
    bash "$SETUP" > "$T/out" 2>&1 || rc=$?
  local got_rc=0 got_log
  [ "$rc" -eq 0 ] || got_rc=fail
  got_log=$(cat "$LOG")
  if [ "$got_rc" != "$want_rc" ]; then
    echo "FAIL: $name: setup.sh exited $rc, expected ${want_rc/fail/non-zero}"
  elif [ "$got_log" != "$want_log" ]; then
    echo "FAIL: $name: calls differ from expected"
    diff <(echo "$want_log") <(echo "$got_log") | sed 's/^/  /' || true
  else
    echo "ok: $name"
    return
  fi
  sed 's/^/  setup.sh: /' "$T/out"
  failures=$((failures + 1))
}

NI="[DEBIAN_FRONTEND=noninteractive]"
INSTALL="install -y -q --no-install-recommends"

check "root, one package missing" 0 "xauth" "" 0 \
"apt-get update -q $NI
apt-get $INSTALL xauth $NI"

check "normal user, two packages missing" 1000 "xvfb xauth" "" 0 \
"sudo -E apt-get update -q
apt-get update -q $NI
sudo -E apt-get $INSTALL xvfb xauth
apt-get $INSTALL xvfb xauth $NI"

check "nothing missing" 1000 "" "" 0 ""

check "apt-get update fails" 1000 "xauth" update fail \
"sudo -E apt-get update -q
apt-get update -q $NI"

exit $((failures > 0))
