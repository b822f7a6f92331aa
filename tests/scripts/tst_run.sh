#!/bin/bash
# Runs scripts/run.sh in a copy of the scripts with stand-ins for the package tools, cmake, isql-fb
# and the programs: the first start builds the four programs and nothing else, quietly on one
# progress line, then starts ptrkelvane in the program folder. setup.sh without targets (as
# scripts/test.sh calls it) still builds everything with the build's own output.
set -euo pipefail
SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
mkdir -p "$T/root/scripts" "$T/root/main/core" "$T/bin"
cp "$SRC/scripts/run.sh" "$SRC/scripts/setup.sh" "$T/root/scripts/"
: > "$T/root/main/core/schema.sql"
LOG="$T/calls.log"

cat > "$T/bin/dpkg-query" <<'STUB'
#!/bin/bash
printf 'install ok installed'
STUB
# The configure step is logged; a build prints a long make-like output and makes each target it
# names (every program without a target) as a stand-in that logs where and how it was started.
cat > "$T/bin/cmake" <<STUB
#!/bin/bash
if [ "\$1" != --build ]; then
  while ((\$#)); do [ "\$1" = -B ] && mkdir -p "\$2"; shift; done
  echo "cmake configure" >> "$LOG"
  exit 0
fi
build=\$2
targets=()
while ((\$#)); do [ "\$1" = --target ] && targets+=("\$2"); shift; done
echo "cmake --build \${targets[*]:-(all)}" >> "$LOG"
((\${#targets[@]})) || targets=(ptrkelvane postcrawl tallyscope clickrally tst_everything)
for t in "\${targets[@]}"; do
  for i in \$(seq 1 150); do echo "[ \$((i * 100 / 150))%] Building CXX object \$t/part\$i.cpp.o"; done
  if [ "\$t" = "\${FAKE_BUILD_FAIL:-}" ]; then echo "\$t/broken.cpp:7:1: error: expected ';'"; exit 2; fi
  mkdir -p "\$build/bin"
  printf '#!/bin/bash\necho "%s started in \$(pwd) with \$*" >> "$LOG"\n' "\$t" > "\$build/bin/\$t"
  chmod +x "\$build/bin/\$t"
  if [ "\$t" = ptrkelvane ]; then echo '<html>help</html>' > "\$build/bin/PTR-KELVANE.html"; fi
done
STUB
cat > "$T/bin/isql-fb" <<'STUB'
#!/bin/bash
while (($#)); do [ "$1" = -i ] && script=$2; shift; done
db=$(sed -n "s/^CREATE DATABASE '\([^']*\)'.*/\1/p" "$script")
: > "$db"
STUB
chmod +x "$T/bin/"*

failures=0
fail() {
  echo "FAIL: $1"
  sed 's/^/  output: /' "$T/out"
  sed 's/^/  calls: /' "$LOG"
  failures=$((failures + 1))
}

# run <name> <build that fails> <as a terminal: 0|1> <command...>
run() {
  local name=$1 buildfail=$2 terminal=$3
  shift 3
  : > "$LOG"
  rm -rf "$T/build" "$T/home"
  local cmd
  printf -v cmd '%q ' "$@"
  rc=0
  if ((terminal)); then
    # script gives the command a terminal; its own output keeps the carriage returns.
    PATH="$T/bin:$PATH" FAKE_BUILD_FAIL=$buildfail PTR_BUILD_DIR="$T/build" PTRKELVANE_HOME="$T/home" \
      script -qefc "$cmd" /dev/null > "$T/out" 2>&1 < /dev/null || rc=$?
  else
    PATH="$T/bin:$PATH" FAKE_BUILD_FAIL=$buildfail PTR_BUILD_DIR="$T/build" PTRKELVANE_HOME="$T/home" \
      "$@" > "$T/out" 2>&1 < /dev/null || rc=$?
  fi
  echo "$name"
}

BUILDS="cmake configure
cmake --build ptrkelvane
cmake --build postcrawl
cmake --build tallyscope
cmake --build clickrally"

for terminal in 0 1; do
  run "first start, terminal=$terminal" "" $terminal bash "$T/root/scripts/run.sh" --flag
  calls=$(grep -v started "$LOG" || true)
  lines=$(tr '\r' '\n' < "$T/out" | grep -c . || true)
  shown=$(grep -c . "$T/out" || true) # lines left on screen: a carriage return redraws in place
  if [ "$rc" -ne 0 ]; then fail "run.sh exited $rc"
  elif [ "$calls" != "$BUILDS" ]; then fail "builds other than the four programs"
  elif ! grep -qx "ptrkelvane started in $T/home with --flag" "$LOG"; then fail "ptrkelvane not started in its folder"
  elif [ ! -f "$T/home/PTR-KELVANE.html" ]; then fail "the help page is not in the program folder"
  elif grep -q "part" "$T/out"; then fail "the build's own output is shown"
  elif [ "$shown" -ne 2 ]; then fail "$shown lines shown, expected the progress line and the new database's"
  elif ((terminal)) && [ "$lines" -lt 10 ]; then fail "the progress line is not redrawn as the build goes on"
  elif ((terminal)) && ! grep -q "100%" "$T/out"; then fail "no progress in per cent"
  else echo "  ok"; fi
done

run "failed build" tallyscope 0 bash "$T/root/scripts/run.sh"
if [ "$rc" -eq 0 ]; then fail "run.sh went on after a failed build"
elif grep -q "started" "$LOG"; then fail "a program was started after a failed build"
elif ! grep -q "tallyscope/broken.cpp:7:1: error" "$T/out"; then fail "the build's error is not shown"
else echo "  ok"; fi

run "setup without targets builds everything" "" 0 bash "$T/root/scripts/setup.sh"
if [ "$rc" -ne 0 ]; then fail "setup.sh exited $rc"
elif [ "$(cat "$LOG")" != "cmake configure
cmake --build (all)" ]; then fail "not one build of everything"
elif ! grep -q "tst_everything/part150.cpp.o" "$T/out"; then fail "the build's output is not shown"
else echo "  ok"; fi

exit $((failures > 0))
