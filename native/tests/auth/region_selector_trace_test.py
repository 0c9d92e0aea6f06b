#!/usr/bin/env python3
"""The region selector's border leaves no trace on a loaded machine: after slow drags, back and forth,
whose moving corner passes through what ends inside the rectangle (one of them released at once after
a quick last move), no pixel of the border's colour is on the screen once the tool has exited, nor in
the picture. While the button is held, the border shows just outside the rectangle.

Run under with_xvfb.sh and with_wm.sh (with its compositor or without). The test loads every core
with stress-ng for its own run, and stops it at the end.
Usage: region_selector_trace_test.py PATH_TO_QV_SCREENCAPTURE
"""
import ctypes
import ctypes.util
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "desktop"))
import region_selector_test as rs  # noqa: E402
import x_selection as xs  # noqa: E402
from app_process import Failure, stop_group, wait_for  # noqa: E402

# The border's colour (cairo's 0.24, 0.55, 0.99), and how far from it a pixel still counts as the
# border's: every colour of the pattern is much farther than that.
EDGE = (61, 140, 252)
EDGE_TOLERANCE = 40
# A compositor repaints what it was told is damaged within this; a trace it missed stays for good.
CLEAN_TIMEOUT = 3
# Pointer steps of a drag, in pixels: the border is 2 pixels wide.
STEP = 8
# Every core busy; stress-ng ends by itself should this test be killed.
LOAD = ["stress-ng", "--cpu", "8", "--timeout", "120s", "--quiet"]

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
x11.XClearArea.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                           ctypes.c_int]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
Z_PIXMAP, LSB_FIRST, PROP_MODE_REPLACE = 2, 0, 0
ALL_PLANES = 0xFFFFFFFF


def show_pattern(screen, rect):
    """Paints the pattern (see region_selector_test.Screen.paint) and names it the desktop's wallpaper,
    so that a compositor paints the desktop with it too, not with a colour of its own; then has the
    whole screen repainted."""
    screen.paint(rect)
    pixmap = ctypes.c_ulong(screen.pixmap)
    wallpaper = x11.XInternAtom(screen.display, b"_XROOTPMAP_ID", 0)
    pixmap_type = x11.XInternAtom(screen.display, b"PIXMAP", 0)
    x11.XChangeProperty(screen.display, screen.root, wallpaper, pixmap_type, 32, PROP_MODE_REPLACE,
                        ctypes.byref(pixmap), 1)
    x11.XClearArea(screen.display, screen.root, 0, 0, 0, 0, 1)
    x11.XSync(screen.display, 0)


def screen_pixels(screen):
    """The whole screen as shown, as rows of RGB."""
    image = x11.XGetImage(screen.display, screen.root, 0, 0, screen.width, screen.height, ALL_PLANES, Z_PIXMAP)
    if not image:
        raise Failure("cannot read the screen")
    try:
        i = image.contents
        if i.bits_per_pixel != 32 or i.byte_order != LSB_FIRST:
            raise Failure(f"unexpected screen image: {i.bits_per_pixel} bits per pixel, byte order {i.byte_order}")
        data = ctypes.string_at(i.data, i.bytes_per_line * i.height)
        bgrx = np.frombuffer(data, np.uint8).reshape(i.height, i.bytes_per_line // 4, 4)[:, :i.width]
        return bgrx[:, :, 2::-1]
    finally:
        x11.XDestroyImage(image)


def edge_coloured(rgb):
    """(x, y) of every pixel of the border's colour in rows of RGB."""
    near = (np.abs(rgb.astype(np.int16) - np.array(EDGE, np.int16)) <= EDGE_TOLERANCE).all(axis=2)
    rows, columns = np.nonzero(near)
    return list(zip(columns.tolist(), rows.tolist()))


def picture_pixels(path):
    width, height, rgb = rs.read_jpeg(path)
    return np.frombuffer(rgb, np.uint8)[:width * height * 3].reshape(height, width, 3)


def summary(points, rect=None):
    """How many points, a few of them, and how many inside `rect`."""
    text = f"{len(points)} pixels, e.g. {points[:6]}"
    if rect:
        x, y, w, h = rect
        inside = sum(1 for px, py in points if x <= px < x + w and y <= py < y + h)
        text += f", {inside} inside {rect}"
    return text


def span(a, b):
    return min(a, b), max(a, b)


def frame_shown(screen, anchor, pointer):
    """Whether the border shows just outside the rectangle from the pixel pressed to the pointer's, both
    included, and not on the rectangle's own pixels next to it."""
    (x0, x1), (y0, y1) = span(anchor[0], pointer[0]), span(anchor[1], pointer[1])
    mx, my = (x0 + x1) // 2, (y0 + y1) // 2
    rgb = screen_pixels(screen)

    def edge(x, y):
        return bool(edge_coloured(rgb[y:y + 1, x:x + 1]))

    outside = [(x0 - 1, my), (x1 + 1, my), (mx, y0 - 1), (mx, y1 + 1)]
    inside = [(x0, my), (x1, my), (mx, y0), (mx, y1)]
    return all(edge(*p) for p in outside) and not any(edge(*p) for p in inside)


def steps(start, stops):
    """The pointer's positions after `start`, through each of `stops`, at most STEP pixels apart."""
    points = [start]
    for target in stops:
        last = points[-1]
        count = max(1, -(-max(abs(target[0] - last[0]), abs(target[1] - last[1])) // STEP))
        points += [(last[0] + (target[0] - last[0]) * i // count, last[1] + (target[1] - last[1]) * i // count)
                   for i in range(1, count + 1)]
    return points[1:]


def test_drags(tool, work, screen):
    w, h = rs.even(screen.width * 0.25), rs.even(screen.height * 0.3)
    # what, pressed at (fractions of the screen), direction of the drag, where the moving corner goes (as
    # fractions of w x h from the pressed pixel), where the border is checked, whether the last stretch is
    # one quick move. The corner is released at (1, 1), with the last move.
    cases = [
        ("down and right, through the middle and past the end", (0.1, 0.1), (1, 1),
         [(0.5, 0.5), (0.2, 0.8), (0.8, 0.2), (1.15, 1.15), (0.9, 1.05)], 3, False),
        ("up and left, back and forth inside", (0.8, 0.85), (-1, -1),
         [(0.3, 0.6), (0.6, 0.3), (0.4, 0.4), (1.1, 0.9), (0.85, 1.1)], 3, False),
        ("down and left, with a turn back across the rectangle", (0.75, 0.15), (-1, 1),
         [(0.9, 0.3), (0.3, 0.9), (0.6, 0.6), (1.05, 1.1)], 2, False),
        ("up and right, released at once after a quick move out from inside", (0.3, 0.5), (1, -1),
         [(0.6, 0.5), (1.1, 1.1), (0.5, 0.6)], 2, True),
    ]
    for what, (fx, fy), (dx, dy), waypoints, check_at, quick in cases:
        anchor = (rs.even(screen.width * fx), rs.even(screen.height * fy))
        end = (anchor[0] + dx * w, anchor[1] + dy * h)
        rect = (min(anchor[0], end[0]), min(anchor[1], end[1]), w + 1, h + 1)  # both ends' pixels included
        show_pattern(screen, rect)
        wait_for("the screen to show no border before the drag", lambda: not edge_coloured(screen_pixels(screen)),
                 CLEAN_TIMEOUT)
        stops = [(anchor[0] + round(sx * dx * w), anchor[1] + round(sy * dy * h)) for sx, sy in waypoints]
        check_point = stops[check_at - 1]
        # The end is reached with the release: slowly, the last small step; quickly, all the way from the last stop.
        points = steps(anchor, stops if quick else stops + [end])
        moves = points if quick else points[:-1]
        seen = {}

        def drag():
            xs.xdotool("mousemove", *map(str, anchor))
            xs.xdotool("mousedown", "1")
            for point in moves:
                xs.xdotool("mousemove", *map(str, point))
                if point == check_point and "frame" not in seen:
                    try:
                        seen["frame"] = wait_for("the border", lambda p=point: frame_shown(screen, anchor, p), 10)
                    except Failure:
                        seen["frame"] = False
            xs.xdotool("mousemove", *map(str, end), "mouseup", "1")

        out = work / "shot.jpg"
        status, err = rs.select(tool, work, out, drag)
        rs.check(f"{what}: while held, the border shows just outside the rectangle from {anchor} to {check_point}",
                 seen.get("frame"))
        rs.check(f"{what}: {len(moves) + 1} positions, exits 0 (got {status}: {err.strip()!r})", status == 0)

        try:
            wait_for("the screen to show no border", lambda: not edge_coloured(screen_pixels(screen)), CLEAN_TIMEOUT)
            left = []
        except Failure:
            left = edge_coloured(screen_pixels(screen))
        rs.check(f"{what}: {CLEAN_TIMEOUT}s after the tool has exited, nothing of the border is on the screen "
                 f"(found {summary(left, rect)})", not left)

        if status == 0:
            picture = picture_pixels(out)
            size = (picture.shape[1], picture.shape[0])
            rs.check(f"{what}: the picture is the rectangle, {w + 1}x{h + 1} (got {size[0]}x{size[1]})",
                     size == (w + 1, h + 1))
            found = edge_coloured(picture)
            rs.check(f"{what}: nothing of the border is in the picture (found {summary(found)})", not found)
            out.unlink()


def main():
    tool = sys.argv[1]
    work = Path(tempfile.mkdtemp(prefix="qv-trace."))
    screen = None
    load = None
    try:
        screen = rs.Screen()
        load = subprocess.Popen(LOAD, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, start_new_session=True)
        print(f"screen {screen.width}x{screen.height}, under {' '.join(LOAD)}")
        test_drags(tool, work, screen)
        if rs.FAILED:
            raise Failure(f"{len(rs.FAILED)} of the checks above failed")
        print("region selector trace: passed")
        return 0
    except (Failure, subprocess.SubprocessError, OSError) as e:
        print(f"region selector trace: FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        if load:
            stop_group(load, "stress-ng")
        if screen:
            screen.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
