#!/usr/bin/env bash
# Runs a command under a private Xvfb display with its own HOME and data directories.
# Usage: [QV_XVFB_SCREEN=WxHxDEPTH] with_xvfb.sh COMMAND [ARGS...]   (default 1280x800x24)
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-xvfb.XXXXXX")
xvfb_pid=
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it to the given descriptor. Servers that
# start and stop side by side can leave a new one unreachable: such a server is replaced.
# Keys do not repeat (-r): a key whose release a loaded server takes late must not reach the
# windows that a test, or the next one, opens after it.
start_xvfb() {
  local display_fd
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -r -screen 0 "${QV_XVFB_SCREEN:-1280x800x24}" -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  read -r -t 20 -u "$display_fd" display || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
  exec {display_fd}>&-
  for _ in $(seq 200); do
    [[ -S "/tmp/.X11-unix/X$display" ]] && DISPLAY=":$display" xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
    kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb exited:"; cat "$work/xvfb.log"; exit 1; }
    sleep 0.05
  done
  return 1
}
for attempt in 1 2 3 4 5; do
  start_xvfb && break
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
  [[ $attempt == 5 ]] && { echo "Xvfb on :$display cannot be reached:"; cat "$work/xvfb.log"; exit 1; }
done

mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export DISPLAY=":$display" HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
# No accessibility bus: nothing here reads it.
export NO_AT_BRIDGE=1
# No shader cache on disk: web processes that outlive the test would still write to it while the
# work directory is removed.
export MESA_SHADER_CACHE_DISABLE=true
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
"$@"
