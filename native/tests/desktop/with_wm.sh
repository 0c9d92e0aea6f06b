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

openbox >/dev/null 2>&1 &
pids+=($!)
# openbox announces its desktops once it manages the screen.
for _ in $(seq 300); do
  desktops=$(xdotool get_num_desktops 2>/dev/null)
  [[ -n "$desktops" && "$desktops" != 0 ]] && break
  sleep 0.05
done
[[ -n "${desktops:-}" && "$desktops" != 0 ]] || { echo "openbox did not start"; exit 1; }
xcompmgr >/dev/null 2>&1 &
pids+=($!)
# xcompmgr owns the compositing manager selection once it runs.
for _ in $(seq 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 && python3 - <<'PY' && break
import ctypes, ctypes.util, os, sys
x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
d = x.XOpenDisplay(None)
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XDefaultScreen.argtypes = [ctypes.c_void_p]
atom = x.XInternAtom(d, f"_NET_WM_CM_S{x.XDefaultScreen(d)}".encode(), 0)
sys.exit(0 if x.XGetSelectionOwner(d, atom) else 1)
PY
  sleep 0.05
done
"$@"
