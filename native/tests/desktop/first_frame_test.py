#!/usr/bin/env python3
"""The real application's windows from their first mapped frame: every frame a window shows is
already at its final size and painted in its page's background, in the dark and the light theme.

Run under with_xvfb.sh and with_wm.sh. Grabs the window's pixels as fast as X answers from process
start (or from the overlay's opening) until the page has rendered, then compares each frame with
the last one. Every process started here is stopped and waited for.
Usage: first_frame_test.py PATH_TO_QUORVENITH
"""
import ctypes
import ctypes.util
import json
import os
import shutil
import sqlite3
import sys
import tempfile
from pathlib import Path

from app_windows_test import App, Failure, become_subreaper, wait_for

TITLE = b"Quorvenith"
# Unchanged frames in a row, once the page has drawn at the window's size: the last one is the page.
SETTLE_FRAMES = 30


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
                ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("screen", ctypes.c_void_p)]


IS_VIEWABLE = 2
Z_PIXMAP = 2
ALL_PLANES = ctypes.c_ulong(~0 & 0xFFFFFFFFFFFFFFFF)

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                           ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.POINTER(XImage), ctypes.c_int, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]

# A window may go away between finding and grabbing it: X errors are not fatal here.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)
x11.XSetErrorHandler(ERROR_HANDLER)


class Screen:
    def __init__(self):
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise Failure("cannot open the display")
        self.root = x11.XDefaultRootWindow(self.display)

    def _children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x11.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                              ctypes.byref(children), ctypes.byref(count)):
            return []
        found = [children[i] for i in range(count.value)]
        if children:
            x11.XFree(children)
        return found

    def _title(self, window):
        name = ctypes.c_char_p()
        if not x11.XFetchName(self.display, window, ctypes.byref(name)) or not name.value:
            return None
        title = name.value
        x11.XFree(name)
        return title

    def app_windows(self):
        """The application's toplevels (below a window manager's frames), mapped or not."""
        found, todo = [], [self.root]
        while todo:
            for child in self._children(todo.pop()):
                if self._title(child) == TITLE:
                    found.append(child)
                else:
                    todo.append(child)
        return found

    def frame(self, window):
        """(width, height, edge pixels, depth) of what the window shows; None while it is not viewable."""
        attrs = XWindowAttributes()
        if not x11.XGetWindowAttributes(self.display, window, ctypes.byref(attrs)) or attrs.map_state != IS_VIEWABLE:
            return None
        image = x11.XGetImage(self.display, window, 0, 0, attrs.width, attrs.height, ALL_PLANES, Z_PIXMAP)
        if not image:
            return None
        w, h = image.contents.width, image.contents.height
        # Along the page's edges, below a menu bar and inside the overlay's transparent margin.
        points = [(20, h - 20), (w - 20, h - 20), (w // 2, h - 20), (20, h // 2), (w - 20, h // 2)]
        corners = tuple(x11.XGetPixel(image, x, y) for x, y in points)
        x11.XDestroyImage(image)
        return w, h, corners, attrs.depth


# Answers [innerWidth, innerHeight, theme, background as [r, g, b, a]] once the page has rendered, is
# shown and has drawn since.
RENDERED = ("if (!performance.getEntriesByName('qv-first-render').length || document.visibilityState !== 'visible')"
            " return null;"
            " await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));"
            " const rgba = getComputedStyle(document.documentElement).backgroundColor.match(/[\\d.]+/g).map(Number);"
            " return [innerWidth, innerHeight, document.documentElement.dataset.theme, [...rgba, 1].slice(0, 4)];")


def pixel(rgba, depth):
    """The X pixel of a CSS colour in a window of `depth` (32: premultiplied ARGB)."""
    r, g, b, a = rgba
    if depth != 32:
        return (r << 16) | (g << 8) | b
    alpha = round(a * 255)
    return (alpha << 24) | (round(r * a) << 16) | (round(g * a) << 8) | round(b * a)


class Request:
    """A script sent to a page through the test eval hook, answered without waiting."""

    def __init__(self, app, label, body):
        self.path = app.eval_dir / f"{label}.json"
        self.path.unlink(missing_ok=True)
        partial = app.eval_dir / f"{label}.js.part"
        partial.write_text(body)
        partial.rename(app.eval_dir / f"{label}.js")

    def answer(self):
        """The answer (a JSON error object for a failed script), or None while there is none."""
        if not self.path.exists():
            return None
        return json.loads(self.path.read_text()) or False


def record(screen, app, label, windows_of, theme):
    """Grabs the frames of `label`'s window until its page has rendered at the window's size; answers
    them and the page's background colour."""
    frames, settled, window, background = [], 0, None, None
    pending = Request(app, label, RENDERED)

    def rendered():
        nonlocal pending
        answer = pending.answer()
        if answer is None:
            return None
        pending = Request(app, label, RENDERED)
        return answer if isinstance(answer, list) else None

    def bare(frame):
        return all(p == pixel(background, frame[3]) for p in frame[2])

    def probe():
        nonlocal settled, window, background
        if window is None:
            # The application has toplevels that never show: the window is the one that does.
            frame = None
            for candidate in windows_of():
                frame = screen.frame(candidate)
                if frame:
                    window = candidate
                    break
        else:
            frame = screen.frame(window)
        if frame:
            frames.append(frame)
        page = rendered() if settled == 0 else None
        # The window may hold a menu bar above the page.
        if settled == 0 and page and frame and frame[0] == page[0] and frame[1] >= page[1]:
            if page[2] != theme:
                raise Failure(f"'{label}' renders in the {page[2]} theme, not {theme}")
            background = page[3]
            settled = 1
        elif settled and frame:
            # A transparent page has drawn once something shows.
            drawn = background[3] == 1 or not bare(frame)
            settled = settled + 1 if drawn and frame == frames[-2] else 1
        return settled > SETTLE_FRAMES

    wait_for(f"'{label}' rendered at its window's size", probe, timeout=30, interval=0)
    return frames, background


def check_frames(label, theme, recorded):
    """Each frame is the last one (the page) or the page's bare background, at the final size."""
    frames, background = recorded
    final = frames[-1]
    wrong = [(i, f) for i, f in enumerate(frames)
             if f[:2] != final[:2] or (f[2] != final[2] and any(p != pixel(background, f[3]) for p in f[2]))]
    print(f"{label} ({theme}): {len(frames)} frames, final {final[0]}x{final[1]}"
          f" background {[hex(p) for p in final[2]]}")
    if wrong:
        kinds = sorted({f"{f[0]}x{f[1]} {f[2][0]:#x}" for _, f in wrong})
        raise Failure(f"'{label}' in the {theme} theme showed {len(wrong)} of {len(frames)} frames unlike its page"
                      f" (first: frame {wrong[0][0]}): {', '.join(kinds)}")
    return final


def stored_theme():
    """The theme in the page's local storage on disk (WebKit keeps values as UTF-16), or None."""
    data = Path(os.environ["XDG_DATA_HOME"]) / "webkit"
    for path in data.glob("*/localstorage/*.localstorage"):
        try:
            with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
                row = db.execute("SELECT value FROM ItemTable WHERE key = 'qv.theme'").fetchone()
        except sqlite3.Error:
            continue
        if row:
            return bytes(row[0]).decode("utf-16-le")
    return None


def run_theme(binary, work, screen, theme):
    app = App(binary, work, theme)
    try:
        main = record(screen, app, "main", screen.app_windows, theme)
        main_final = check_frames("main", theme, main)
        known = set(screen.app_windows())
        app.page("main", "await __QV__.invoke('open_copilot_window'); return null;")
        overlay = record(screen, app, "copilot", lambda: set(screen.app_windows()) - known, theme)
        check_frames("copilot", theme, overlay)
        if theme == "dark":
            app.page("main", "localStorage.setItem('qv.theme', 'light'); return null;")
            # Written behind the page's back: stopped at once, a loaded machine may not have it yet.
            wait_for("the light theme stored on disk", lambda: stored_theme() == "light")
        return main_final
    except Failure:
        print(f"---- {app.log_path.name} ----\n{app.log()[-3000:]}", file=sys.stderr)
        raise
    finally:
        app.stop()


def main():
    binary = sys.argv[1]
    work = Path(tempfile.mkdtemp(prefix="qv-first-frame."))
    try:
        become_subreaper()
        screen = Screen()
        dark = run_theme(binary, work, screen, "dark")
        light = run_theme(binary, work, screen, "light")
        if dark[2] == light[2]:
            raise Failure("the dark and the light page show the same background")
        print("first frames: passed")
        return 0
    except (Failure, OSError) as e:
        print(f"first frames: FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
