#!/usr/bin/env bash
# Runs a command on the current display (see with_xvfb.sh) under openbox and xcompmgr: a window
# manager for stacking, placement and focus, a compositor for transparent windows. The command
# finds the compositor's process id in QV_COMPOSITOR_PID.
# Usage: with_wm.sh [--no-compositor] COMMAND [ARGS...]
set -uo pipefail

compositor=1
if [[ "${1:-}" == --no-compositor ]]; then
  compositor=0
  shift
fi

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
}
trap cleanup EXIT

# Polls `$@` for up to 30 s: a loaded machine starts the window manager slowly.
wait_until() {
  for _ in $(seq 600); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

wm_ready() {
  local desktops
  desktops=$(xdotool get_num_desktops 2>/dev/null)
  [[ -n "$desktops" && "$desktops" != 0 ]]
}

# A compositing manager owns the selection _NET_WM_CM_S<screen>.
compositor_ready() {
  python3 - <<'PY'
import ctypes, ctypes.util, sys
x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultScreen.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
d = x.XOpenDisplay(None)
atom = x.XInternAtom(d, f"_NET_WM_CM_S{x.XDefaultScreen(d)}".encode(), 0)
sys.exit(0 if x.XGetSelectionOwner(d, atom) else 1)
PY
}

# Ready, or gone: openbox ends at once when the display cannot be opened.
wm_ready_or_gone() {
  wm_ready || ! kill -0 "$1" 2>/dev/null
}

# A display that just came up under load can refuse the first connection: openbox gets three tries.
wm_log=$(mktemp "${TMPDIR:-/tmp}/qv-openbox.XXXXXX")
for _ in 1 2 3; do
  openbox >"$wm_log" 2>&1 &
  pids+=($!)
  wait_until wm_ready_or_gone "$!"
  wm_ready && break
done
wm_ready || { echo "openbox did not start:"; cat "$wm_log"; rm -f "$wm_log"; exit 1; }
rm -f "$wm_log"
if ((compositor)); then
  xcompmgr >/dev/null 2>&1 &
  pids+=($!)
  export QV_COMPOSITOR_PID=$!
  wait_until compositor_ready || { echo "xcompmgr did not start"; exit 1; }
fi
"$@"
