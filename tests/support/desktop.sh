#!/bin/bash
# Runs a command on a desktop of its own: Xvfb (1280 x 1024) with the openbox window manager, both
# started here and stopped by their process ids. The command's exit code is the script's.
set -u
W=$(mktemp -d /tmp/ptrkelvane-desktop.XXXXXX)
XVFB=""
WM=""
cleanup() {
  [ -n "$WM" ] && kill "$WM" 2>/dev/null && wait "$WM" 2>/dev/null
  [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null && wait "$XVFB" 2>/dev/null
  rm -rf "$W"
}
trap cleanup EXIT

# Xvfb takes a free display number itself and writes it to the descriptor given.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$W/display" 2>"$W/xvfb.log" &
XVFB=$!
for _ in $(seq 300); do
  [ -s "$W/display" ] && break
  kill -0 "$XVFB" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$W/display" ]; then
  echo "desktop.sh: Xvfb did not start" >&2
  cat "$W/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$W/display")"

# openbox with its packaged settings only, not the user's.
XDG_CONFIG_HOME="$W/config" openbox --sm-disable >"$W/openbox.log" 2>&1 &
WM=$!
for _ in $(seq 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  kill -0 "$WM" 2>/dev/null || break
  sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
  echo "desktop.sh: openbox did not start" >&2
  cat "$W/openbox.log" >&2
  exit 1
fi

export QT_QPA_PLATFORM=xcb
"$@"
