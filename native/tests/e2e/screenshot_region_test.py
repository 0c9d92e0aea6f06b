#!/usr/bin/env python3
"""The region screenshot on the desktop (Xvfb, openbox + xcompmgr), with the real region selector
beside the application as its qv-screencapture:

- while a selection waits, the desktop goes on (a new X client is answered at once), the selector
  holds the keyboard and the overlay is hidden;
- Escape (after Ctrl+Shift+S), then a right click (after ✂), cancel: the overlay comes back
  focused and says nothing, and nothing goes to the service;
- a double click on ✂, 150 ms and 500 ms apart, selects nothing with its second click: the
  selection goes on, nothing goes to the service, and Escape ends it silently;
- a drag (after ✂) captures that rectangle, from the pixel pressed to the pixel released, which
  the service analyses and the overlay shows.
"""
import argparse
import json
import os
import signal
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "desktop"))
import run_e2e as e2e  # noqa: E402
import x_selection as xs  # noqa: E402
from desktop_session import DesktopSession  # noqa: E402

ANSWER_LIMIT = 1.0
DRAG = ((100, 100), (499, 399))

OVERLAY_STATE = """
  const banner = document.querySelector('.copilot-banner[role=alert]');
  return {
    visibility: document.visibilityState,
    focused: document.hasFocus(),
    banner: banner ? norm(banner.innerText) : '',
    messages: [...document.querySelectorAll('.copilot-msg')].map((m) => norm(m.innerText)),
  };"""

# Records the size of every image the page uploads, as the page decodes it.
WATCH_UPLOADS = """
  if (!window.__qvShots) {
    window.__qvShots = [];
    const send = window.fetch;
    window.fetch = function (input, init) {
      const image = init && init.body instanceof FormData ? init.body.get('image') : null;
      if (image instanceof Blob) {
        window.__qvShots.push(createImageBitmap(image).then(
          (b) => ({ width: b.width, height: b.height, bytes: image.size }),
          (e) => ({ error: String(e), bytes: image.size })));
      }
      return send.apply(this, arguments);
    };
  }
  return true;"""

SCISSORS_CENTRE = """
  const b = [...document.querySelectorAll('button')].find((b) => b.title.startsWith('Analyze screenshot'));
  if (!b) return null;
  const r = b.getBoundingClientRect();
  return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];"""


def show(value):
    return json.dumps(value, ensure_ascii=False)


def descendants(pid):
    found = []
    for child in e2e.children_of(pid):
        found += [child, *descendants(child)]
    return found


def selectors(desk):
    """The application's running selector processes (a script runs under its interpreter)."""
    tool = str(desk.app_path.parent / "qv-screencapture").encode()
    found = []
    for pid in descendants(desk.app.proc.pid):
        try:
            argv = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        if tool in argv[:2]:
            found.append(pid)
    return found


def end_selection(desk):
    """Kills a selection still waiting, with what it started, so that the display is free again."""
    doomed = [p for pid in selectors(desk) for p in (pid, *descendants(pid))]
    for pid in doomed:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def overlay_when(desk, what, condition, timeout=20):
    """Waits until the overlay's state satisfies `condition`; fails showing the last state."""
    return e2e.page_state_when(desk.app, "copilot", what, OVERLAY_STATE, condition, timeout)


def overlay_window(desk):
    """The overlay's X window: the visible application window of the page's size."""
    size = desk.app.eval("copilot", "return `${window.innerWidth}x${window.innerHeight}`;")
    windows = xs.xdotool("search", "--onlyvisible", "--name", "^Quorvenith$").split()
    for window in windows:
        if f"Geometry: {size}" in xs.xdotool("getwindowgeometry", window):
            return window
    raise e2e.Failure(f"no visible application window of the overlay's size {size} among {windows}")


def shown_on_top(window, timeout=5):
    """Whether the overlay window is viewable and kept above others, as the window manager has it
    once it has caught up; answers that and what X shows."""
    seen = {}

    def probe():
        mapped = xs.map_state(window)
        above = "_NET_WM_STATE_ABOVE" in xs.x_tool("xprop", "-id", window, "_NET_WM_STATE")
        seen["text"] = f"X map state {mapped}, {'' if above else 'not '}kept above"
        return mapped == "IsViewable" and above

    try:
        return e2e.wait_for("the overlay window shown on top", probe, timeout, 0.1), seen["text"]
    except e2e.Failure:
        return False, seen["text"]


def press_scissors(desk, window, *click):
    """Clicks ✂; `click` adds options of xdotool's click, such as a repeat."""
    x, y = desk.app.wait_page("copilot", "the ✂ button", SCISSORS_CENTRE)
    xs.xdotool("mousemove", "--window", window, str(x), str(y), "click", *click, "1")


def selection_waits(desk, window, how):
    """After `how` the selector runs, new X clients are answered, the keyboard is the selector's
    and the overlay is hidden."""
    e2e.wait_for(f"the region selector to start after {how}", lambda: selectors(desk), 15, 0.1)
    times = xs.sample_answer_times(4)
    if None in times or max(times) > ANSWER_LIMIT:
        seen = ", ".join("no answer within 5 s" if t is None else f"{t:.2f} s" for t in times)
        raise e2e.Failure(f"while the selection started by {how} waits, a new X client must be answered within "
                          f"{ANSWER_LIMIT:.0f} s; new clients waited: {seen}")
    e2e.wait_for(f"the keyboard held by the selector after {how}", lambda: xs.grabbed_elsewhere() is True, 10, 0.1)
    if not selectors(desk):
        raise e2e.Failure(f"the selector started by {how} ended by itself")
    mapped = xs.map_state(window)
    state = desk.app.eval("copilot", OVERLAY_STATE)
    if mapped == "IsViewable" or state.get("visibility") != "hidden":
        raise e2e.Failure(f"the overlay stays shown while the selection started by {how} waits: "
                          f"X map state {mapped}, page {show(state)}")
    print(f"{how}: the selection waits; new X clients answered in {', '.join(f'{t:.3f}' for t in times)} s")


def cancelled_silently(desk, window, how, before, sent):
    e2e.wait_for(f"the selector to end after {how}", lambda: not selectors(desk), 10, 0.1)
    state = overlay_when(desk, f"the overlay shown and focused again after {how}",
                         lambda s: s["visibility"] == "visible" and s["focused"])
    on_top, seen = shown_on_top(window)
    requests = len(e2e.analysis_requests(desk.service)) - sent
    problems = [text for text, bad in (
        (f"the banner '{state['banner']}'", state["banner"]),
        (f"new messages {show(state['messages'][len(before['messages']):])}", state["messages"] != before["messages"]),
        (f"{requests} analysis request(s) at the service", requests),
        (f"the overlay window: {seen}", not on_top),
    ) if bad]
    if problems:
        raise e2e.Failure(f"the selection cancelled by {how} is not silent: {'; '.join(problems)}")
    print(f"{how}: cancelled; the overlay is back, focused, and says nothing")


def cancel_cases(desk, window):
    """Each way of starting a selection, with a way of cancelling it."""
    cases = (
        ("Ctrl+Shift+S", lambda: xs.xdotool("key", "ctrl+shift+s"), "Escape", xs.escape),
        ("✂", lambda: press_scissors(desk, window), "a right click", xs.right_click),
    )
    on_top, seen = shown_on_top(window)
    if not on_top:
        raise e2e.Failure(f"before any screenshot, the pinned overlay window is not shown on top: {seen}")
    for start_how, start, cancel_how, cancel in cases:
        before, sent = desk.app.eval("copilot", OVERLAY_STATE), len(e2e.analysis_requests(desk.service))
        start()
        selection_waits(desk, window, start_how)
        cancel()
        cancelled_silently(desk, window, cancel_how, before, sent)


def double_clicks_select_nothing(desk, window):
    """The second click of a double click on ✂ lands in the selection (or, before it starts, on what
    the hidden overlay uncovers): it selects nothing and sends nothing."""
    for delay in (150, 500):
        how = f"a double click on ✂ {delay} ms apart"
        before, sent = desk.app.eval("copilot", OVERLAY_STATE), len(e2e.analysis_requests(desk.service))

        def new_requests():
            return len(e2e.analysis_requests(desk.service)) - sent

        press_scissors(desk, window, "--repeat", "2", "--delay", str(delay))
        e2e.wait_for(f"the region selector to start after {how}", lambda: selectors(desk) or new_requests(), 15, 0.02)
        if new_requests():
            raise e2e.Failure(f"{how} sent {new_requests()} picture(s) for analysis that the user never selected")
        selection_waits(desk, window, how)
        if new_requests():
            raise e2e.Failure(f"{how} sent {new_requests()} picture(s) for analysis that the user never selected")
        xs.escape()
        cancelled_silently(desk, window, f"Escape after {how}", before, sent)


def drag_captures(desk, window):
    desk.app.eval("copilot", WATCH_UPLOADS)
    before, sent = desk.app.eval("copilot", OVERLAY_STATE), len(e2e.analysis_requests(desk.service))
    press_scissors(desk, window)
    selection_waits(desk, window, "✂")
    xs.drag(*DRAG)
    requests = e2e.wait_for("the screenshot analysis at the service", lambda: e2e.analysis_requests(desk.service)[sent:], 20)
    state = overlay_when(desk, "the analysis in the overlay, shown and focused again", lambda s: (
        s["visibility"] == "visible" and s["focused"]
        and any(m.startswith("Screenshot analysis") for m in s["messages"][len(before["messages"]):])))
    new = state["messages"][len(before["messages"]):]
    image = next((p for p in requests[0].get("parts", []) if p.get("name") == "image"), {})
    (x1, y1), (x2, y2) = DRAG
    expected = [{"width": x2 - x1 + 1, "height": y2 - y1 + 1, "bytes": image.get("size")}]
    shots = desk.app.eval("copilot", "return await Promise.all(window.__qvShots);")
    on_top, seen = shown_on_top(window)
    problems = [text for text, bad in (
        (f"{len(requests)} analysis requests", len(requests) != 1),
        (f"the uploaded images {show(shots)} (expected {show(expected)})", shots != expected),
        (f"the messages {show(new)}", new[:1] != ["Screenshot selected for analysis."] or len(new) != 2),
        (f"an answer not about the uploaded {image.get('size')} bytes", f"({image.get('size')} bytes, image/jpeg" not in new[-1]),
        (f"the banner '{state['banner']}'", state["banner"]),
        (f"the overlay window: {seen}", not on_top),
    ) if bad]
    if problems:
        raise e2e.Failure(f"the dragged rectangle {DRAG} was not captured and analysed: {'; '.join(problems)}")
    print(f"a drag: {x2 - x1 + 1}x{y2 - y1 + 1} pixels ({image['size']} bytes) analysed: '{new[-1][:80]}'")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", type=Path, required=True)
    parser.add_argument("--repo", type=Path, required=True)
    parser.add_argument("--selector", type=Path, required=True)
    args = parser.parse_args()
    e2e.become_subreaper()
    started = time.monotonic()
    try:
        with DesktopSession(args.app, args.repo, selector=args.selector) as desk:
            try:
                desk.open_overlay()
                window = overlay_window(desk)
                cancel_cases(desk, window)
                double_clicks_select_nothing(desk, window)
                drag_captures(desk, window)
            except e2e.Failure:
                print("---- logs ----\n" + desk.log_tail(), file=sys.stderr)
                raise
            finally:
                end_selection(desk)
        print(f"screenshot region: passed in {time.monotonic() - started:.0f}s")
        return 0
    except (e2e.Failure, OSError) as e:
        print(f"screenshot region: FAILED: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
