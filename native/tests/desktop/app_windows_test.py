#!/usr/bin/env python3
"""The real application on a desktop with a window manager and a panel that reserves part of the
screen: both windows inside the work area, signed out and signed in; and with --keys: menu keys in
every window and the overlay's own keys, the page's size, the taskbar, the overlay's place across
hide and show, and one running instance that a later start quietly hands over to.

Run under with_xvfb.sh, dbus-run-session and with_wm.sh: starts the application with the test eval
hook (QUORVENITH_TEST_EVAL_DIR) to read its pages. Keys are pressed with xdotool, with the X server's
key repeat off so that no key goes on past its press. Every process started here is stopped and
waited for.
Usage: app_windows_test.py PATH_TO_QUORVENITH SIDE:PIXELS [--keys]
  SIDE:PIXELS  where the panel sits and how much it reserves, e.g. bottom:40
"""
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from app_process import AppProcess, Failure, wait_for


def run(*argv):
    return subprocess.run(argv, capture_output=True, text=True, timeout=30)


def xdotool(*args):
    return run("xdotool", *args).stdout.split()


class App(AppProcess):
    def __init__(self, binary, work, name, stderr_apart=False):
        super().__init__(binary, work, name, os.environ, stderr_apart)

    def page(self, label, body):
        """Waits until the page of `label` runs `body` without an error; answers its result."""
        def probe():
            result = self.eval(label, body)
            return None if isinstance(result, dict) and "error" in result else [result]
        return wait_for(f"the page of '{label}'", probe)[0]


def become_subreaper():
    """The application's web processes outlive it briefly: they come to us, to be waited for."""
    if ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0) != 0:  # PR_SET_CHILD_SUBREAPER
        raise Failure("cannot become a child subreaper")


def visible_windows():
    return set(xdotool("search", "--onlyvisible", "--name", "^Quorvenith$"))


def geometry(window):
    fields = dict(line.split("=", 1) for line in run("xdotool", "getwindowgeometry", "--shell", window).stdout.split())
    return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])


def active_window():
    return run("xdotool", "getactivewindow").stdout.strip()


def focus(window):
    run("xdotool", "windowactivate", "--sync", window)
    wait_for(f"window {window} active", lambda: active_window() == window)


def press(window, keys):
    """Presses and releases `keys` in `window`, once it has the focus."""
    focus(window)
    run("xdotool", "key", "--clearmodifiers", keys)


class Panel:
    """A dock that reserves a strip at one side of the screen, as a taskbar does: _NET_WM_STRUT and
    _NET_WM_STRUT_PARTIAL on a window of type _NET_WM_WINDOW_TYPE_DOCK. Its connection to the X
    server also turns the server's key repeat off, and holds both while the test runs."""
    SIDES = ("left", "right", "top", "bottom")

    def __init__(self, side, size):
        x = ctypes.CDLL(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XDisplayWidth.argtypes = x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                      ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        x.XMapWindow.argtypes = x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XAutoRepeatOff.argtypes = x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise Failure("cannot open the display")
        x.XAutoRepeatOff(self.display)
        width, height = x.XDisplayWidth(self.display, 0), x.XDisplayHeight(self.display, 0)
        where = {"left": (0, 0, size, height), "right": (width - size, 0, size, height),
                 "top": (0, 0, width, size), "bottom": (0, height - size, width, size)}[side]
        self.window = x.XCreateSimpleWindow(self.display, x.XDefaultRootWindow(self.display), *where, 0, 0, 0x303030)

        def atom(name):
            return x.XInternAtom(self.display, name.encode(), 0)
        # left, right, top, bottom; then the start and end of each strip along its edge.
        strut = [0] * 12
        index = self.SIDES.index(side)
        strut[index] = size
        strut[4 + 2 * index + 1] = (height if side in ("left", "right") else width) - 1
        self._set(atom("_NET_WM_WINDOW_TYPE"), 4, [atom("_NET_WM_WINDOW_TYPE_DOCK")])  # XA_ATOM
        self._set(atom("_NET_WM_STRUT"), 6, strut[:4])  # XA_CARDINAL
        self._set(atom("_NET_WM_STRUT_PARTIAL"), 6, strut)
        x.XMapWindow(self.display, self.window)
        x.XFlush(self.display)

    def _set(self, name, kind, values):
        data = (ctypes.c_long * len(values))(*values)  # format 32 goes as longs
        self.x.XChangeProperty(self.display, self.window, name, kind, 32, 0, data, len(values))

    def close(self):
        self.x.XDestroyWindow(self.display, self.window)
        self.x.XCloseDisplay(self.display)


def screen_size():
    width, height = run("xdotool", "getdisplaygeometry").stdout.split()
    return int(width), int(height)


def work_area():
    """The window manager's work area of the current desktop: (x, y, width, height)."""
    out = run("xprop", "-root", "_NET_WORKAREA").stdout
    if "=" not in out:
        return None
    return tuple(int(v) for v in out.split("=", 1)[1].replace(",", " ").split()[:4])


def frame(window):
    """The window with the window manager's frame around it: (x, y, width, height)."""
    # Where X has the window on the screen (xdotool counts the frame's offset twice).
    info = dict(line.strip().split(": ", 1) for line in run("xwininfo", "-id", window).stdout.splitlines()
                if ": " in line)
    x, y = int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])
    width, height = int(info["Width"]), int(info["Height"])
    out = run("xprop", "-id", window, "_NET_FRAME_EXTENTS").stdout
    left, right, top, bottom = (int(v) for v in out.split("=", 1)[1].split(",")) if "=" in out else (0, 0, 0, 0)
    return x - left, y - top, width + left + right, height + top + bottom


def inside(rect, area):
    x, y, width, height = rect
    ax, ay, aw, ah = area
    return x >= ax and y >= ay and x + width <= ax + aw and y + height <= ay + ah


def settled(window):
    """The window's frame once it has stayed the same for a second."""
    seen = {"rect": None, "since": 0.0}

    def probe():
        now = frame(window)
        if now != seen["rect"]:
            seen.update(rect=now, since=time.monotonic())
            return None
        return now if time.monotonic() - seen["since"] >= 1.0 else None
    return wait_for(f"window {window} to settle", probe)


FAILED = []


def check(what, condition):
    """A check the scenario can go on past; the run fails at the end."""
    print(f"{'ok' if condition else 'FAILED'}: {what}")
    if not condition:
        FAILED.append(what)


SIGNED_IN = ("localStorage.setItem('qv.token', 'test-token'); localStorage.setItem('qv.onboarded', 'true');"
             "setTimeout(() => location.reload(), 50); return null;")
HANDED_OVER = "[shell] the application already runs: brought it forward"


def check_inside(what, window, area):
    rect = settled(window)
    check(f"{what} lies inside the work area {area} (frame {rect})", inside(rect, area))
    return rect


def scenario(binary, work, keys):
    width, height = screen_size()
    area = wait_for("the panel's space reserved", lambda: (a := work_area()) and a != (0, 0, width, height) and a)
    print(f"screen {width}x{height}, work area {area}")
    first = App(binary, work, "first")
    apps = [first]
    try:
        if keys:
            # The page sizes its window itself while signed out; the menu bar takes nothing from it.
            first.page("main", "await __QV__.window.setSize(720, 670); return null;")
            try:
                wait_for("the page at 720x670",
                         lambda: first.page("main", "return [innerWidth, innerHeight];") == [720, 670], timeout=5)
            except Failure:
                pass
            size = first.page("main", "return [innerWidth, innerHeight];")
            check(f"the main page's viewport is 720x670 (got {size[0]}x{size[1]})", size == [720, 670])
            inner = first.page("main", "return await __QV__.window.innerSize();")
            check(f"the page's inner size is 720x670 (got {inner})", inner == {"width": 720, "height": 670})

        main = wait_for("the main window", lambda: sorted(visible_windows()))[0]
        if keys:
            state = run("xprop", "-id", main, "_NET_WM_STATE").stdout
            check(f"main is in the taskbar ({state.strip()})", "SKIP_TASKBAR" not in state)
        signed_out = check_inside("main, signed out,", main, area)

        first.page("main", "await __QV__.invoke('open_copilot_window'); return null;")
        overlay = wait_for("the overlay window", lambda: sorted(visible_windows() - {main}))[0]
        first.page("copilot", "return document.readyState === 'complete' || null;")
        check_inside("the overlay, where it first opens,", overlay, area)

        first.page("main", SIGNED_IN)
        wait_for("main at its signed-in size", lambda: frame(main)[2:] != signed_out[2:])
        check_inside("main, signed in,", main, area)
        if keys:
            key_scenario(binary, work, first, apps, main, overlay)
    except Failure:
        for app in apps:
            print(f"---- {app.log_path.name} ----\n{app.log()[-3000:]}", file=sys.stderr)
        raise
    finally:
        for app in reversed(apps):
            app.stop()


def key_scenario(binary, work, first, apps, main, overlay):
    # The overlay comes back where the user left it.
    run("xdotool", "windowmove", "--sync", overlay, "333", "177")
    run("xdotool", "windowsize", "--sync", overlay, "500", "400")
    placed = wait_for("the overlay moved", lambda: geometry(overlay)[2:] == (500, 400) and geometry(overlay))
    first.page("copilot", "await __QV__.window.hide(); return null;")
    wait_for("the overlay hidden", lambda: overlay not in visible_windows())
    first.page("main", "await __QV__.window.showWindow('copilot'); return null;")
    wait_for("the overlay shown", lambda: overlay in visible_windows())
    # The window manager may place the window after mapping it: give it a moment to settle.
    try:
        wait_for("the overlay at its place", lambda: geometry(overlay) == placed, timeout=5)
    except Failure:
        pass
    again = geometry(overlay)
    check(f"the overlay keeps its place and size across hide and show ({placed} -> {again})", again == placed)

    # In the overlay, its page's own Ctrl+H hides the overlay alone.
    press(overlay, "ctrl+h")
    wait_for("Ctrl+H in the overlay hides it", lambda: overlay not in visible_windows())
    # A window being unmapped can hide the others from one search: main gets a few.
    try:
        wait_for("main still shown", lambda: main in visible_windows(), timeout=5)
    except Failure:
        pass
    shown = first.page("main", "return document.visibilityState;")
    check(f"Ctrl+H in the overlay leaves main shown (main's page: {shown})",
          main in visible_windows() and shown == "visible")

    # In main, Ctrl+H is the menu's Hide: every window goes.
    first.page("main", "await __QV__.window.showWindow('copilot'); return null;")
    wait_for("the overlay shown", lambda: overlay in visible_windows())
    press(main, "ctrl+h")
    wait_for("Ctrl+H in main hides every window", lambda: not (visible_windows() & {main, overlay}))
    hidden = first.page("main", "return document.visibilityState;")
    check(f"Ctrl+H in main hides every window (main's page: {hidden})", hidden == "hidden")

    # A second start hands over to the running instance and exits, saying so in one line.
    second = App(binary, work, "second", stderr_apart=True)
    apps.append(second)
    try:
        status = second.proc.wait(30)
    except subprocess.TimeoutExpired:
        raise Failure("the second start is still running after 30 s")
    check(f"the second start exits with status 0 (got {status})", status == 0)
    lines = [line for line in second.stderr().splitlines() if line.strip()]
    check(f"the second start writes one line, the hand-over, to standard error (got {lines})",
          len(lines) == 1 and lines[0].endswith(HANDED_OVER))
    wait_for("main and the overlay shown again", lambda: {main, overlay} <= visible_windows())
    wait_for("main focused", lambda: active_window() == main)
    check("the second start showed main and the overlay and focused main", len(visible_windows()) == 2)

    # ... also when main is minimised.
    run("xdotool", "windowminimize", "--sync", main)
    wait_for("main minimised", lambda: main not in visible_windows())
    third = App(binary, work, "third")
    apps.append(third)
    check("the third start exits with status 0", third.proc.wait(30) == 0)
    wait_for("main restored and focused", lambda: main in visible_windows() and active_window() == main)
    print("ok: a start while main is minimised restores and focuses it")

    # The edit keys act on the overlay's page.
    focus(overlay)
    first.page("copilot", "getSelection().removeAllRanges(); return null;")
    run("xdotool", "key", "--clearmodifiers", "ctrl+a")
    wait_for("Ctrl+A in the overlay selects its page",
             lambda: first.page("copilot", "return getSelection().toString().length;") > 0)
    print("ok: Ctrl+A in the overlay selects its page")

    # Close Window in the overlay destroys it.
    run("xdotool", "key", "--clearmodifiers", "ctrl+w")
    wait_for("Ctrl+W in the overlay closes it",
             lambda: "copilot" not in first.page("main", "return await __QV__.window.allWindows();"))
    print("ok: Ctrl+W in the overlay destroys it")

    # Quit from the overlay.
    first.page("main", "await __QV__.invoke('open_copilot_window'); return null;")
    overlay = wait_for("a new overlay", lambda: sorted(visible_windows() - {main}))[0]
    first.page("copilot", "return document.readyState === 'complete' || null;")
    press(overlay, "ctrl+q")
    try:
        status = first.proc.wait(20)
    except subprocess.TimeoutExpired:
        raise Failure("Ctrl+Q in the overlay did not quit")
    check(f"Ctrl+Q in the overlay quits with status 0 (got {status})", status == 0)


def main():
    binary, panel = sys.argv[1], sys.argv[2]
    keys = sys.argv[3:] == ["--keys"]
    side, size = panel.split(":")
    work = Path(tempfile.mkdtemp(prefix="qv-windows."))
    dock = None
    try:
        become_subreaper()
        dock = Panel(side, int(size))
        scenario(binary, work, keys)
        if FAILED:
            raise Failure("; ".join(FAILED))
        print("app windows: passed")
        return 0
    except (Failure, subprocess.SubprocessError, OSError) as e:
        print(f"app windows: FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        if dock:
            dock.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
