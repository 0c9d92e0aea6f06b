#!/usr/bin/env bash
# Runs a command on the current display (see with_xvfb.sh) under openbox and xcompmgr: a window
# manager for stacking, placement and focus, a compositor for transparent windows.
# Usage: with_wm.sh COMMAND [ARGS...]
set -uo pipefail

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
}
trap cleanup EXIT

# Polls `$@` for up to 15 s.
wait_until() {
  for _ in $(seq 300); do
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

openbox >/dev/null 2>&1 &
pids+=($!)
wait_until wm_ready || { echo "openbox did not start"; exit 1; }
xcompmgr >/dev/null 2>&1 &
pids+=($!)
wait_until compositor_ready || { echo "xcompmgr did not start"; exit 1; }
"$@"
