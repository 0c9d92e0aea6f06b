"""Drives and probes an interactive region selection on the current X display ($DISPLAY).

Every probe runs in a subprocess of its own with a time limit: while a client holds the whole
server, a new connection gets no answer, and the probe answers None instead of hanging.
Input goes through xdotool, as a user's would.
"""
import os
import subprocess
import sys
import time

from app_process import Failure

# A fresh connection, timed from XOpenDisplay to the answer of XSync; with "grab", then an
# attempt to take the keyboard, given back at once when it succeeds.
_PROBE = r"""
import ctypes, ctypes.util, sys, time
x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
x.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
started = time.monotonic()
d = x.XOpenDisplay(None)
if not d:
    sys.exit(2)
x.XSync(d, 0)
answered = time.monotonic() - started
status = -1
if sys.argv[1] == "grab":
    status = x.XGrabKeyboard(d, x.XDefaultRootWindow(d), 0, 1, 1, 0)  # async modes, CurrentTime
    if status == 0:
        x.XUngrabKeyboard(d, 0)
        x.XSync(d, 0)
x.XCloseDisplay(d)
print(answered, status)
"""

ALREADY_GRABBED, GRAB_FROZEN = 1, 4  # XGrabKeyboard's answers when another client holds the keyboard


def _with_display(display):
    return None if display is None else {**os.environ, "DISPLAY": display}


def _probe(mode, timeout, display=None):
    """(seconds to the answer, XGrabKeyboard status) or None when the display did not answer in time."""
    try:
        done = subprocess.run([sys.executable, "-c", _PROBE, mode], capture_output=True, text=True, timeout=timeout,
                              env=_with_display(display))
    except subprocess.TimeoutExpired:
        return None
    if done.returncode != 0:
        raise Failure(f"the X probe failed ({done.returncode}): {done.stderr.strip()[-300:]}")
    answered, status = done.stdout.split()
    return float(answered), int(status)


def answer_time(timeout=5):
    """Seconds a new X client waits for its first answer; None when none came within `timeout`."""
    found = _probe("answer", timeout)
    return found and found[0]


def grabbed_elsewhere(timeout=5, display=None):
    """Whether another client holds the keyboard of `display` (default: $DISPLAY); None when the
    display did not answer. When nobody holds it, the probe holds it for one round trip."""
    found = _probe("grab", timeout, display)
    return found and found[1] in (ALREADY_GRABBED, GRAB_FROZEN)


def x_tool(*argv, timeout=10, display=None):
    """Runs an X command-line tool; answers its output. Fails rather than waits on a display that does not answer."""
    try:
        return subprocess.run(argv, check=True, capture_output=True, text=True, timeout=timeout,
                              env=_with_display(display)).stdout
    except subprocess.TimeoutExpired:
        raise Failure(f"{' '.join(argv)} got no answer from the display in {timeout}s") from None
    except subprocess.CalledProcessError as e:
        raise Failure(f"{' '.join(argv)} failed: {e.stderr.strip()}") from None


def xdotool(*args, timeout=10, display=None):
    return x_tool("xdotool", *args, timeout=timeout, display=display)


def map_state(window):
    """IsViewable, IsUnviewable or IsUnMapped."""
    for line in x_tool("xwininfo", "-id", str(window)).splitlines():
        if line.strip().startswith("Map State:"):
            return line.split(":", 1)[1].strip()
    raise Failure(f"xwininfo shows no map state for window {window}")


def drag(start, end, steps=6):
    """A left-button drag from `start` to `end` (screen pixels), through a few points between."""
    (x1, y1), (x2, y2) = start, end
    xdotool("mousemove", str(x1), str(y1))
    xdotool("mousedown", "1")
    for i in range(1, steps + 1):
        xdotool("mousemove", str(x1 + (x2 - x1) * i // steps), str(y1 + (y2 - y1) * i // steps))
    xdotool("mouseup", "1")


def escape():
    xdotool("key", "Escape")


def right_click():
    xdotool("mousedown", "3")
    xdotool("mouseup", "3")


def sample_answer_times(count, interval=0.3, timeout=5):
    """`count` answer times of new clients, `interval` apart; a None ends the list early."""
    times = []
    for i in range(count):
        if i:
            time.sleep(interval)
        times.append(answer_time(timeout))
        if times[-1] is None:
            break
    return times
