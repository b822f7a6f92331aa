#!/bin/bash
# Runs a test program on the test desktop that test.sh starts (Xvfb with openbox), for what a
# window manager decides: frames, placement, focus.
set -euo pipefail
if [ -z "${PTR_TEST_DISPLAY:-}" ]; then
  echo "no test desktop: run the tests through scripts/test.sh" >&2
  exit 1
fi
export DISPLAY="$PTR_TEST_DISPLAY" QT_QPA_PLATFORM=xcb
exec "$@"
