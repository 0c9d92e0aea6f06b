#!/usr/bin/env python3
"""The real application in a Wayland session: a headless weston, with and without XWayland.

With XWayland the application is an X11 client: its windows are on XWayland's display, the overlay
asks the window manager for _NET_WM_STATE_ABOVE, the screenshot shortcut holds its key grab, and
the region selector runs there. Asked for the native backend (GDK_BACKEND=wayland, QUORVENITH_WAYLAND=native)
or without XWayland it runs as a Wayland client, logs once what that session cannot do, and the
overlay's pin and screenshot buttons say so.

Run under dbus-run-session: makes its own HOME and runtime directory, starts one weston per case
with the test eval hook (QUORVENITH_TEST_EVAL_DIR) to read the pages, and stops and waits for every
process it started.
Usage: wayland_session_test.py PATH_TO_QUORVENITH [CASE...]  (all cases when none is named)
"""
import ctypes
import ctypes.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import x_selection
from app_process import AppProcess, Failure, stop_group, wait_for


class Weston:
    """A headless weston on a socket of its own; with XWayland, `display` is XWayland's DISPLAY."""

    def __init__(self, env, work, name, xwayland):
        self.log_path = work / f"weston-{name}.log"
        self.socket = f"qv-wayland-{os.getpid()}-{name}"
        argv = ["weston", "--backend=headless-backend.so", f"--socket={self.socket}", "--no-config",
                f"--log={self.log_path}", "--width=1280", "--height=800"]
        if xwayland:
            argv.append("--xwayland")
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        runtime = Path(env["XDG_RUNTIME_DIR"])
        wait_for("weston's socket", lambda: self.proc.poll() is None and (runtime / self.socket).is_socket())
        self.display = None
        if xwayland:
            found = wait_for("XWayland's display in weston's log", lambda: self.proc.poll() is None and re.search(
                r"xserver listening on display (:\d+)", self.log_path.read_text(errors="replace")))
            self.display = found.group(1)

    def log(self):
        return self.log_path.read_text(errors="replace") if self.log_path.exists() else ""

    def stop(self):
        stop_group(self.proc, "weston")


class App(AppProcess):
    def page(self, label, what, body, timeout=60):
        """Waits until `body` in the page of `label` answers something other than null or an error."""
        def probe():
            result = self.eval(label, body)
            return None if result is None or isinstance(result, dict) and "error" in result else [result]
        return wait_for(f"{what} in '{label}'", probe, timeout)[0]



# The pages' controls, found as the user sees them.
OVERLAY_JS = """
const button = (title) => [...document.querySelectorAll('.copilot-iconbtn')].find((b) => title.test(b.title));
const banner = () => { const b = document.querySelector('.copilot-banner[role=alert]'); return b ? b.innerText.trim() : ''; };
"""
# The web view's first, empty document is complete too: the page is ours once its bridge is there.
MAIN_READY = "return document.readyState === 'complete' && !!window.__QV__ || null;"
OPEN_OVERLAY = "await __QV__.invoke('open_copilot_window'); return true;"
OVERLAY_READY = OVERLAY_JS + "return document.readyState === 'complete' && !!button(/^Pin|^Unpin/) || null;"


def toggle_pin(app, title, next_title):
    """Clicks the overlay's pin button titled `title` and waits for it to read `next_title`."""
    app.eval("copilot", OVERLAY_JS + f"button(/^{title} /).click(); return true;")
    app.page("copilot", f"the pin button turned to {next_title}", OVERLAY_JS + f"return !!button(/^{next_title} /) || null;")


LIMITS_LINE = re.compile(r"^.*\[shell\] .*Wayland.*$", re.M)
SHORTCUT_FAILED = "[shortcut] failed to register screenshot shortcut"


def xlib():
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XStringToKeysym.restype = ctypes.c_ulong
    x.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x.XKeysymToKeycode.restype = ctypes.c_ubyte
    x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                           ctypes.c_int]
    x.XUngrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong]
    x.XSetErrorHandler.restype = ctypes.c_void_p
    x.XSetErrorHandler.argtypes = [XClient.ERROR_HANDLER]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x


class XClient:
    """A connection of the test's own to XWayland's display."""

    CLIENT_MESSAGE = 33
    SUBSTRUCTURE_NOTIFY = 1 << 19
    BAD_ACCESS = 10
    CONTROL_SHIFT = (1 << 2) | (1 << 0)
    ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

    def __init__(self, display):
        x = self.x = xlib()
        self.conn = x.XOpenDisplay(display.encode())
        if not self.conn:
            raise Failure(f"cannot open XWayland's display {display}")
        self.root = x.XDefaultRootWindow(self.conn)
        self.state = x.XInternAtom(self.conn, b"_NET_WM_STATE", 0)
        self.above = x.XInternAtom(self.conn, b"_NET_WM_STATE_ABOVE", 0)
        # EWMH: a client asks for a state with a client message to the root window, which every client
        # selecting SubstructureNotify there receives too.
        x.XSelectInput(self.conn, self.root, self.SUBSTRUCTURE_NOTIFY)
        x.XSync(self.conn, 0)
        self.requests = []  # (window, action, first state, second state)
        self.errors = []
        # XErrorEvent: type, display, resourceid, serial, error_code (a byte), ...
        self.handler = self.ERROR_HANDLER(
            lambda _, event: self.errors.append(ctypes.cast(event, ctypes.POINTER(ctypes.c_ubyte))[32]) or 0)
        x.XSetErrorHandler(self.handler)

    def asked_above(self, window, on):
        """Whether `window` asked the window manager to keep it above (on) or no longer (off)."""
        event = (ctypes.c_long * 24)()
        while self.x.XPending(self.conn):
            self.x.XNextEvent(self.conn, event)
            # XClientMessageEvent: type, serial, send_event, display, window, message_type, format, data.l[5]
            if event[0] & 0xFFFFFFFF == self.CLIENT_MESSAGE and event[5] == self.state:
                self.requests.append((event[4], event[7], event[8], event[9]))
        return any(w == window and action == (1 if on else 0) and self.above in (a, b)
                   for w, action, a, b in self.requests)

    def key_taken(self, key):
        """Whether another client holds a global grab of Ctrl+Shift+`key` (ours fails with BadAccess)."""
        code = self.x.XKeysymToKeycode(self.conn, self.x.XStringToKeysym(key.encode()))
        self.errors.clear()
        self.x.XGrabKey(self.conn, code, self.CONTROL_SHIFT, self.root, 1, 1, 1)
        self.x.XSync(self.conn, 0)
        taken = self.BAD_ACCESS in self.errors
        if not taken:
            self.x.XUngrabKey(self.conn, code, self.CONTROL_SHIFT, self.root)
            self.x.XSync(self.conn, 0)
        return taken

    def close(self):
        self.x.XCloseDisplay(self.conn)


def x11_windows(display):
    """The application's windows that XWayland shows (titled with the product name)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quorvenith$"], capture_output=True,
                           text=True, timeout=30, env={**os.environ, "DISPLAY": display})
    return set(found.stdout.split())


FAILED = []


def check(what, condition):
    print(f"{'ok' if condition else 'FAILED'}: {what}")
    if not condition:
        FAILED.append(what)


def through_xwayland(app, weston):
    """No GDK_BACKEND of the user's: the application is an X11 client of XWayland."""
    app.page("main", "the page", MAIN_READY)
    main = wait_for("main on XWayland's display", lambda: sorted(x11_windows(weston.display)))[0]
    opened = app.eval("main", OPEN_OVERLAY)
    check(f"the overlay opens ({opened!r})", opened is True)
    overlay = wait_for("the overlay on XWayland's display", lambda: sorted(x11_windows(weston.display) - {main}))[0]
    app.page("copilot", "the overlay's page", OVERLAY_READY)
    # weston's own X window manager sets _NET_WM_STATE itself when it maps a window (only its fullscreen
    # and maximized states) and ignores requests for other states, so the test watches what the overlay
    # asks of the window manager when its pin button is used, as the user does.
    x = XClient(weston.display)
    try:
        toggle_pin(app, "Unpin", "Pin")
        wait_for("the overlay asking to leave the top", lambda: x.asked_above(int(overlay), False))
        toggle_pin(app, "Pin", "Unpin")
        wait_for("the overlay asking for _NET_WM_STATE_ABOVE", lambda: x.asked_above(int(overlay), True))
        print("ok: the overlay's pin button asks the X window manager for _NET_WM_STATE_ABOVE, and back")
        check("the pin button gives no banner", app.eval("copilot", OVERLAY_JS + "return banner();") == "")

        # A headless weston has no input devices to press keys with: the grab itself is checked.
        check(f"the screenshot shortcut registered (log: {app.log().strip()!r})", SHORTCUT_FAILED not in app.log())
        check("Ctrl+Shift+S is grabbed on XWayland's display", x.key_taken("s"))
        check("Ctrl+Shift+X is free there", not x.key_taken("x"))
    finally:
        x.close()
    check("no line about a native Wayland session", not LIMITS_LINE.search(app.log()))

    # The real region selector runs on XWayland's display and holds its keyboard; Escape cancels. (A
    # headless weston has no pointer: XWayland ends when a pointer event is faked, so no region is drawn.)
    app.eval("copilot", "window.__shot = __QV__.invoke('capture_interactive_screenshot', {})"
                        ".then((v) => ({value: v}), (e) => ({error: e})); return true;")
    wait_for("the region selection on XWayland's display", lambda: x_selection.grabbed_elsewhere(display=weston.display))
    x_selection.xdotool("key", "Escape", display=weston.display)
    shot = app.eval("copilot", "return await window.__shot;")
    check(f"Escape cancels the region selection ({shot!r})", shot == {"error": "Screenshot cancelled."})


def natively(app, weston):
    """The native Wayland backend: no X11 window; one line says what the session cannot do; the overlay's
    pin and screenshot buttons explain themselves."""
    app.page("main", "the page", MAIN_READY)
    opened = app.eval("main", OPEN_OVERLAY)
    check(f"the overlay opens ({opened!r})", opened is True)
    app.page("copilot", "the overlay's page", OVERLAY_READY)
    if weston.display:
        check("no window on XWayland's display", not x11_windows(weston.display))
    lines = LIMITS_LINE.findall(app.log())
    check(f"one line says what a native Wayland session cannot do ({lines})", len(lines) == 1 and all(
        word in lines[0] for word in ("on top", "shortcut", "region capture")))

    toggle_pin(app, "Unpin", "Pin")
    check("unpinning gives no banner", app.eval("copilot", OVERLAY_JS + "return banner();") == "")
    toggle_pin(app, "Pin", "Unpin")
    pinned = app.page("copilot", "the pin button's answer", OVERLAY_JS + "return banner() || null;", 20)
    check(f"the pin button explains itself ({pinned!r})", "on top" in pinned and "Wayland" in pinned)

    if weston.display:
        return  # region capture still has XWayland's display
    app.eval("copilot", "localStorage.setItem('qv.token', 'token'); return true;")
    app.eval("copilot", OVERLAY_JS + "button(/^Analyze screenshot/).click(); return true;")
    shot = app.page("copilot", "the screenshot button's answer",
                    OVERLAY_JS + "return banner().startsWith('Failed to start screenshot tool') ? banner() : null;", 20)
    check(f"the screenshot button explains itself ({shot!r})", "Wayland" in shot and "XWayland" in shot)


CASES = [
    # name, weston with XWayland, the application's own variables, scenario
    ("xwayland", True, {}, through_xwayland),
    ("gdk-backend-wayland", True, {"GDK_BACKEND": "wayland"}, natively),
    ("quorvenith-wayland-native", True, {"QUORVENITH_WAYLAND": "native"}, natively),
    ("no-xwayland", False, {}, natively),
]


def run_case(binary, work, base_env, case):
    name, xwayland, own, scenario = case
    print(f"-- {name}")
    case_dir = work / name
    (case_dir / "home").mkdir(parents=True)
    env = {**base_env, "HOME": str(case_dir / "home"), "XDG_DATA_HOME": str(case_dir / "home/.local/share"),
           "XDG_CACHE_HOME": str(case_dir / "home/.cache"), "XDG_CONFIG_HOME": str(case_dir / "home/.config")}
    weston = Weston(env, work, name, xwayland)
    app = None
    try:
        env = {**env, "WAYLAND_DISPLAY": weston.socket, "XDG_SESSION_TYPE": "wayland", **own}
        if weston.display:
            env["DISPLAY"] = weston.display
        app = App(binary, case_dir, name, env)
        scenario(app, weston)
    except Failure:
        if app:
            print(f"---- {name}: application log ----\n{app.log()[-3000:]}", file=sys.stderr)
        print(f"---- {name}: weston log ----\n{weston.log()[-2000:]}", file=sys.stderr)
        raise
    finally:
        if app:
            app.stop()
        weston.stop()


def main():
    binary, chosen = sys.argv[1], sys.argv[2:]
    if shutil.which("weston") is None:
        print("wayland session: FAILED: weston is not installed (tools/install-deps.sh installs it)", file=sys.stderr)
        return 1
    work = Path(tempfile.mkdtemp(prefix="qv-wayland."))
    try:
        # The application's web processes outlive it briefly: they come to us, to be waited for.
        if ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0) != 0:  # PR_SET_CHILD_SUBREAPER
            raise Failure("cannot become a child subreaper")
        # XWayland listens where every X server does; an X server makes the directory when it is missing.
        x11_dir = Path("/tmp/.X11-unix")
        if not x11_dir.exists():
            x11_dir.mkdir(mode=0o1777, exist_ok=True)
            x11_dir.chmod(0o1777)
        runtime = work / "runtime"
        runtime.mkdir(mode=0o700)
        base_env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "GDK_BACKEND", "QUORVENITH_WAYLAND")}
        base_env.update({"XDG_RUNTIME_DIR": str(runtime), "NO_AT_BRIDGE": "1", "MESA_SHADER_CACHE_DISABLE": "true"})
        for case in [c for c in CASES if not chosen or c[0] in chosen]:
            try:
                run_case(binary, work, base_env, case)
            except Failure as e:
                FAILED.append(f"{case[0]}: {e}")
        if FAILED:
            raise Failure("; ".join(FAILED))
        print("wayland session: passed")
        return 0
    except (Failure, subprocess.SubprocessError, OSError) as e:
        print(f"wayland session: FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
