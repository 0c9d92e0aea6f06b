#!/usr/bin/env python3
"""The region screenshot tool (qv-screencapture) on the current X display, driven through xdotool:

- bad arguments and a missing display are refused;
- a drag captures exactly its rectangle, from the pixel pressed to the pixel released, both included,
  in device pixels and without the selection's border: corner to corner the whole screen, and at
  odd positions the same rectangle at a scale of 2;
- while a selection waits, new X clients are answered and the keyboard is the tool's;
- Escape and the right button cancel silently, leaving no file;
- a click, a double click or a slip of a pixel or two selects nothing, on a window or on the bare
  root: the selection goes on until a drag or a cancel;
- the picture is a new file only the user can read; nothing already at the path is touched.

Run under with_xvfb.sh, at any screen size and GDK_SCALE: every position and size here is in
device pixels.
Usage: region_selector_test.py PATH_TO_QV_SCREENCAPTURE
"""
import ctypes
import ctypes.util
import os
import shutil
import stat
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "desktop"))
import x_selection as xs  # noqa: E402
from app_process import Failure, wait_for  # noqa: E402

USAGE, CANNOT_CREATE = 64, 73
ANSWER_LIMIT = 1.0
# Colour distance a JPEG at the tool's quality keeps within on blocks of one colour.
TOLERANCE = 24

OUTSIDE = (128, 128, 128)
QUADRANTS = ((255, 0, 0), (0, 255, 0), (255, 0, 255), (255, 255, 0))  # top left, top right, bottom left, bottom right
WINDOW = (0, 255, 255)

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
for name in ("XDefaultScreen", "XSync", "XFlush", "XCloseDisplay"):
    getattr(x11, name).argtypes = [ctypes.c_void_p] + ([ctypes.c_int] if name == "XSync" else [])
x11.XRootWindow.restype = ctypes.c_ulong
x11.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
for name in ("XDefaultDepth", "XDisplayWidth", "XDisplayHeight"):
    getattr(x11, name).argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCreatePixmap.restype = ctypes.c_ulong
x11.XCreatePixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
x11.XCreateGC.restype = ctypes.c_void_p
x11.XCreateGC.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p]
x11.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
x11.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                               ctypes.c_uint, ctypes.c_uint]
x11.XSetWindowBackgroundPixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
x11.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.c_void_p]
Z_PIXMAP = 2


def pixel(rgb):
    r, g, b = rgb
    return r << 16 | g << 8 | b


class Screen:
    """A connection held for the whole run: the root shows a pattern as its background, which X
    repaints whenever something over it goes away. While it is open the server never resets."""

    def __init__(self):
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise Failure("cannot open the display")
        screen = x11.XDefaultScreen(self.display)
        if x11.XDefaultDepth(self.display, screen) != 24:
            raise Failure("the test needs a screen of depth 24")
        self.root = x11.XRootWindow(self.display, screen)
        self.width = x11.XDisplayWidth(self.display, screen)
        self.height = x11.XDisplayHeight(self.display, screen)
        self.gc = x11.XCreateGC(self.display, self.root, 0, None)
        self.pixmap = x11.XCreatePixmap(self.display, self.root, self.width, self.height, 24)

    def fill(self, drawable, rect, rgb):
        x11.XSetForeground(self.display, self.gc, pixel(rgb))
        x11.XFillRectangle(self.display, drawable, self.gc, *rect)

    def paint(self, rect):
        """The whole screen in OUTSIDE, `rect` (x, y, width, height) split into QUADRANTS."""
        x, y, w, h = rect
        self.fill(self.pixmap, (0, 0, self.width, self.height), OUTSIDE)
        for i, rgb in enumerate(QUADRANTS):
            self.fill(self.pixmap, (x + i % 2 * w // 2, y + i // 2 * h // 2, w // 2, h // 2), rgb)
        x11.XSetWindowBackgroundPixmap(self.display, self.root, self.pixmap)
        x11.XClearWindow(self.display, self.root)
        x11.XSync(self.display, 0)

    def window(self, rect):
        """A plain top-level window in WINDOW; without a window manager it is where it was asked to be."""
        window = x11.XCreateSimpleWindow(self.display, self.root, *rect, 0, 0, pixel(WINDOW))
        x11.XMapWindow(self.display, window)
        x11.XSync(self.display, 0)
        wait_for(f"window {window} to be viewable", lambda: xs.map_state(window) == "IsViewable", timeout=10)
        return window

    def colour(self, x, y):
        """What the screen shows at (x, y), windows over the root included."""
        image = x11.XGetImage(self.display, self.root, x, y, 1, 1, 0xFFFFFFFF, Z_PIXMAP)
        if not image:
            raise Failure(f"cannot read the screen at {x},{y}")
        value = x11.XGetPixel(image, 0, 0)
        x11.XDestroyImage(image)
        return value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF

    def destroy(self, window):
        x11.XDestroyWindow(self.display, window)
        x11.XSync(self.display, 0)

    def close(self):
        x11.XCloseDisplay(self.display)


FAILED = []


def check(what, condition):
    """A check the run goes on past; it fails at the end."""
    print(f"{'ok' if condition else 'FAILED'}: {what}")
    if not condition:
        FAILED.append(what)


class Selection:
    """One run of the tool that writes to `path`."""

    def __init__(self, tool, work, path):
        self.err_path = work / "stderr"
        with open(self.err_path, "w") as err:
            self.proc = subprocess.Popen([tool, "-x", "-i", "-s", "-t", "jpg", str(path)], stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=err)

    def wait_grabbed(self):
        """Until the tool holds the keyboard (it takes the pointer before it), so input is the selection's."""
        wait_for("the selector to grab the keyboard",
                 lambda: self.proc.poll() is not None or xs.grabbed_elsewhere(), timeout=15)
        if self.proc.poll() is not None:
            raise Failure(f"the selector ended ({self.proc.returncode}) before it grabbed: {self.stderr()}")

    def finish(self, timeout=20):
        """The exit status and standard error."""
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise Failure(f"the selector was still running after {timeout}s") from None
        return self.proc.returncode, self.stderr()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def stderr(self):
        return self.err_path.read_text(errors="replace")


def select(tool, work, path, act):
    """Starts the tool, acts once it has grabbed, answers (status, stderr)."""
    selection = Selection(tool, work, path)
    try:
        selection.wait_grabbed()
        act()
        return selection.finish()
    finally:
        selection.stop()
        xs.xdotool("mouseup", "1")  # a button a failed case left down


def read_jpeg(path):
    """(width, height, rgb bytes) of a JPEG file."""
    data = path.read_bytes()
    if data[:3] != b"\xff\xd8\xff":
        raise Failure(f"{path.name} is not a JPEG (starts with {data[:8]!r})")
    # Chroma as stored, not smoothed across the blocks' edges: a block of one colour reads as that colour.
    ppm = subprocess.run(["convert", "-define", "jpeg:fancy-upsampling=off", f"jpeg:{path}", "-depth", "8", "ppm:-"],
                         check=True, capture_output=True, timeout=60).stdout
    fields = ppm.split(maxsplit=4)  # P6, width, height, maximum, pixels
    if fields[0] != b"P6" or fields[3] != b"255":
        raise Failure(f"convert gave an unexpected header {fields[:4]}")
    return int(fields[1]), int(fields[2]), fields[4]


def colour_at(image, x, y):
    width, _, rgb = image
    i = 3 * (y * width + x)
    return tuple(rgb[i:i + 3])


def close_to(seen, wanted):
    return max(abs(a - b) for a, b in zip(seen, wanted)) <= TOLERANCE


def wrong_pixels(image, expected, points):
    """The first few points whose colour is not the expected one, with what is there and what should be."""
    return [((x, y), colour_at(image, x, y), expected(x, y)) for x, y in points
            if not close_to(colour_at(image, x, y), expected(x, y))][:4]


def even(value):
    return int(value) // 2 * 2


def rect_in(screen, fx, fy, fw, fh):
    """A rectangle at fractions of the screen; its halves are whole JPEG blocks (multiples of 16)."""
    w, h = int(screen.width * fw) // 32 * 32, int(screen.height * fh) // 32 * 32
    return even(screen.width * fx), even(screen.height * fy), w, h


def run_tool(tool, args, env=None):
    done = subprocess.run([tool, *args], capture_output=True, text=True, timeout=20, env=env)
    return done.returncode, done.stderr


def test_arguments(tool, work):
    target = work / "shot.jpg"
    cases = [
        ("no arguments", []),
        ("a short argument list", ["-i", "-s", "-t", "jpg", str(target)]),
        ("another file type", ["-x", "-i", "-s", "-t", "png", str(target)]),
        ("an extra argument", ["-x", "-i", "-s", "-t", "jpg", str(target), "more"]),
        ("an empty path", ["-x", "-i", "-s", "-t", "jpg", ""]),
    ]
    for what, args in cases:
        status, err = run_tool(tool, args)
        check(f"{what}: exit {USAGE} with a usage line (got {status}: {err.strip()!r})",
              status == USAGE and "usage:" in err)
    env = dict(os.environ)
    del env["DISPLAY"]
    for what, display in (("DISPLAY empty", {"DISPLAY": ""}), ("DISPLAY unset", {})):
        status, err = run_tool(tool, ["-x", "-i", "-s", "-t", "jpg", str(target)], {**env, **display})
        check(f"{what}: exit 1 with a message (got {status}: {err.strip()!r})", status == 1 and err.strip() != "")
    check("refused runs write no file", sorted(os.listdir(work)) == [])


def press_and_move(start, end, steps=4):
    """The first part of a drag: the left button pressed at `start` and held, moved to `end`."""
    xs.xdotool("mousemove", *map(str, start))
    xs.xdotool("mousedown", "1")
    for i in range(1, steps + 1):
        xs.xdotool("mousemove", *(str(a + (b - a) * i // steps) for a, b in zip(start, end)))


def border_shown(screen, rect):
    """Whether the selection's border is on the screen just outside `rect`, in one colour on all four
    sides, and the rectangle's own pixels are still the pattern's."""
    x, y, w, h = rect
    outside = [screen.colour(*p) for p in ((x - 1, y + h // 4), (x + w, y + 3 * h // 4), (x + w // 4, y - 1),
                                            (x + 3 * w // 4, y + h))]
    inside = [screen.colour(*p) for p in ((x, y + h // 4), (x + w - 1, y + 3 * h // 4), (x + w // 4, y),
                                           (x + 3 * w // 4, y + h - 1))]
    return (len(set(outside)) == 1 and outside[0] not in (OUTSIDE, *QUADRANTS)
            and inside == [QUADRANTS[0], QUADRANTS[3], QUADRANTS[0], QUADRANTS[3]])


def quadrants_at(w, h):
    """The pattern's colour at (px, py) of a w x h picture of the painted rectangle."""
    return lambda px, py: QUADRANTS[(px >= w // 2) + 2 * (py >= h // 2)]


def test_drags(tool, work, screen):
    """Each drag shows its rectangle's border outside it and captures the rectangle exactly, without
    the border: from the pixel pressed to the pixel released, both included."""
    odd = (even(screen.width * 0.2) + 1, even(screen.height * 0.3) + 1, 300, 200)
    cases = [  # what, rectangle, dragged backwards, the border is checked, points checked only away from the middle
        ("a drag down and right", rect_in(screen, 0.1, 0.1, 0.35, 0.4), False, True, False),
        ("a drag up and left", rect_in(screen, 0.5, 0.45, 0.45, 0.5), True, True, False),
        ("a drag from corner to corner", (0, 0, screen.width, screen.height), False, False, False),
        # Off the grid of a scale of 2: the middle is no JPEG block's edge, so only the sides are looked at.
        ("a drag between odd positions", odd, False, False, True),
    ]
    for what, rect, backwards, with_border, sides_only in cases:
        x, y, w, h = rect
        screen.paint(rect)
        start, end = (x, y), (x + w - 1, y + h - 1)
        if backwards:
            start, end = end, start
        seen = {}

        def drag():
            press_and_move(start, end)
            if with_border:
                try:
                    seen["border"] = wait_for("the border around the selection", lambda: border_shown(screen, rect), 10)
                except Failure:
                    seen["border"] = False
            xs.xdotool("mouseup", "1")

        out = work / "shot.jpg"
        status, err = select(tool, work, out, drag)
        if with_border:
            check(f"{what}: while held, a border shows just outside {rect}", seen.get("border"))
        check(f"{what} over {rect} exits 0 (got {status}: {err.strip()!r})", status == 0)
        if status != 0:
            continue
        image = read_jpeg(out)
        check(f"{what}: the picture is {w}x{h} (got {image[0]}x{image[1]})", image[:2] == (w, h))
        if image[:2] == (w, h):
            if sides_only:
                points = [(px, py) for px in (0, w // 4, 3 * w // 4, w - 1) for py in (0, h - 1)]
                points += [(px, py) for px in (0, w - 1) for py in (h // 4, 3 * h // 4)]
            else:
                points = [(px, py) for px in (0, w // 4, w // 2 - 1, w // 2, 3 * w // 4, w - 1) for py in (0, h - 1)]
                points += [(px, py) for px in (0, w - 1) for py in (h // 4, h // 2 - 1, h // 2, 3 * h // 4)]
                points += [(px, py) for px in (1, w // 2 - 1, w // 2, w - 2) for py in (1, h // 2 - 1, h // 2, h - 2)]
            wrong = wrong_pixels(image, quadrants_at(w, h), points)
            check(f"{what}: the picture shows the rectangle to its edges, no border (wrong: {wrong})", not wrong)
        out.unlink()
    check("drags leave only their pictures", sorted(os.listdir(work)) == ["stderr"])


def test_waiting(tool, work, screen):
    """While the selection waits, other programs go on: a new client is answered, the keyboard is the tool's."""
    screen.paint(rect_in(screen, 0.1, 0.1, 0.3, 0.3))
    selection = Selection(tool, work, work / "shot.jpg")
    try:
        selection.wait_grabbed()
        times = xs.sample_answer_times(5)
        check(f"new X clients are answered within {ANSWER_LIMIT}s while the selection waits (got {times})",
              len(times) == 5 and all(t is not None and t < ANSWER_LIMIT for t in times))
        check("another client holds the keyboard while the selection waits", xs.grabbed_elsewhere() is True)
        xs.escape()
        selection.finish()
    finally:
        selection.stop()
    check("the waiting selection, cancelled, writes nothing", not (work / "shot.jpg").exists())


def test_cancel(tool, work, screen):
    x, y, w, h = rect_in(screen, 0.2, 0.2, 0.3, 0.3)

    def mid_drag(key):
        def act():
            press_and_move((x, y), (x + w, y + h))
            key()
        return act

    cases = [
        ("Escape", xs.escape),
        ("a right click", xs.right_click),
        ("Escape during a drag", mid_drag(xs.escape)),
        ("a right click during a drag", mid_drag(xs.right_click)),
    ]
    for what, act in cases:
        screen.paint((x, y, w, h))
        out = work / "out" / "shot.jpg"
        out.parent.mkdir()
        status, err = select(tool, work, out, act)
        left = sorted(os.listdir(out.parent))
        check(f"{what} cancels: exit 1, nothing on stderr, no file (got {status}, {err!r}, files {left})",
              status == 1 and err == "" and left == [])
        shutil.rmtree(out.parent)


def test_clicks_select_nothing(tool, work, screen):
    """A press and release without a drag, a double click, or a drag of a pixel or two, on a window or
    on the bare root, selects nothing: the selection goes on, and the drag or the cancel after it
    is what counts."""
    rect = rect_in(screen, 0.05, 0.05, 0.2, 0.2)
    x, y, w, h = rect
    wx, wy = even(screen.width * 0.4), even(screen.height * 0.45)
    window_centre = (wx + 150, wy + 100)
    bare = (screen.width - 20, screen.height - 20)

    def click(point, *extra):
        return lambda: xs.xdotool("mousemove", *map(str, point), "click", *extra, "1")

    def slip(point, dx, dy):
        def act():
            xs.xdotool("mousemove", *map(str, point))
            xs.xdotool("mousedown", "1")
            xs.xdotool("mousemove", str(point[0] + dx), str(point[1] + dy))
            xs.xdotool("mouseup", "1")
        return act

    cases = [  # what, act first, then a drag (True) or Escape
        ("a click on a window", click(window_centre), True),
        ("a click on the bare root", click(bare), True),
        ("a double click on a window", click(window_centre, "--repeat", "2", "--delay", "150"), True),
        ("a slip of two pixels on the bare root", slip(bare, -2, -1), True),
        ("a slip of a pixel on a window", slip(window_centre, 1, 1), True),
        ("a click on a window", click(window_centre), False),
    ]
    for what, first, then_drag in cases:
        screen.paint(rect)
        window = screen.window((wx, wy, 300, 200))
        out = work / "shot.jpg"
        seen = {}

        def act():
            first()
            seen["running"] = selection.proc.poll() is None
            if then_drag:
                xs.drag((x, y), (x + w - 1, y + h - 1))
            else:
                xs.escape()

        selection = Selection(tool, work, out)
        try:
            selection.wait_grabbed()
            act()
            status, err = selection.finish()
        finally:
            selection.stop()
            xs.xdotool("mouseup", "1")
            screen.destroy(window)
        check(f"{what}: the selection still runs after it", seen.get("running"))
        if not then_drag:
            check(f"{what}, then Escape: exit 1 and no file (got {status}, {err!r}, file {out.exists()})",
                  status == 1 and err == "" and not out.exists())
            continue
        check(f"{what}, then a drag: exit 0 (got {status}: {err.strip()!r})", status == 0)
        if status != 0:
            continue
        image = read_jpeg(out)
        check(f"{what}, then a drag: the picture is the dragged {w}x{h} (got {image[0]}x{image[1]})",
              image[:2] == (w, h))
        if image[:2] == (w, h):
            wrong = wrong_pixels(image, quadrants_at(w, h), [(1, 1), (w - 2, 1), (1, h - 2), (w - 2, h - 2)])
            check(f"{what}, then a drag: the picture shows the dragged rectangle (wrong: {wrong})", not wrong)
        out.unlink()


def test_output_file(tool, work, screen):
    """The picture is a new file only the user can read; whatever is at the path already stays as it was."""
    rect = rect_in(screen, 0.1, 0.1, 0.2, 0.2)
    x, y, w, h = rect
    screen.paint(rect)

    def drag():
        xs.drag((x, y), (x + w - 1, y + h - 1))

    out = work / "out"
    out.mkdir()
    status, err = select(tool, work, out / "shot.jpg", drag)
    made = out / "shot.jpg"
    if status == 0 and made.exists():
        st = made.lstat()
        check(f"the new file is a regular file of mode 600 with one name (mode {stat.filemode(st.st_mode)}, "
              f"{st.st_nlink} links)", stat.S_ISREG(st.st_mode) and stat.S_IMODE(st.st_mode) == 0o600
              and st.st_nlink == 1)
        check(f"nothing is left beside the new file (found {sorted(os.listdir(out))})",
              sorted(os.listdir(out)) == ["shot.jpg"])
    else:
        check(f"a drag writes the file (got {status}: {err.strip()!r})", False)
    shutil.rmtree(out)

    def existing(d):
        (d / "shot.jpg").write_text("mine")

    def link(d):
        (d / "target").write_text("theirs")
        (d / "shot.jpg").symlink_to(d / "target")

    def dangling(d):
        (d / "shot.jpg").symlink_to(d / "absent")

    for what, make in (("a file", existing), ("a link to a file", link), ("a link to nothing", dangling)):
        out.mkdir()
        make(out)
        before = {p.name: (p.is_symlink(), p.read_text() if p.exists() else None) for p in out.iterdir()}
        status, err = select(tool, work, out / "shot.jpg", drag)
        after = {p.name: (p.is_symlink(), p.read_text() if p.exists() else None) for p in out.iterdir()}
        check(f"over {what}: exit {CANNOT_CREATE} with a message (got {status}: {err.strip()!r})",
              status == CANNOT_CREATE and err.strip() != "")
        check(f"over {what}: the directory is as it was ({before} -> {after})", after == before)
        shutil.rmtree(out)


def main():
    tool = sys.argv[1]
    work = Path(tempfile.mkdtemp(prefix="qv-selector."))
    os.umask(0o022)
    screen = None
    try:
        test_arguments(tool, work)
        screen = Screen()
        print(f"screen {screen.width}x{screen.height}, GDK_SCALE {os.environ.get('GDK_SCALE', 'unset')}")
        for test in (test_drags, test_waiting, test_cancel, test_clicks_select_nothing, test_output_file):
            test(tool, work, screen)
        if FAILED:
            raise Failure(f"{len(FAILED)} of the checks above failed")
        print("region selector: passed")
        return 0
    except (Failure, subprocess.SubprocessError, OSError) as e:
        print(f"region selector: FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        if screen:
            screen.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
