#!/usr/bin/env python3
"""The real application on a desktop with a window manager: menu keys in every window, the page's
size, the taskbar, the overlay's place across hide and show, and one running instance.

Run under with_xvfb.sh, dbus-run-session and with_wm.sh: starts the application with the test eval
hook (QUORVENITH_TEST_EVAL_DIR) to read its pages. Keys are pressed with xdotool. Every process
started here is stopped and waited for.
Usage: app_windows_test.py PATH_TO_QUORVENITH
"""
import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=20, interval=0.05):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = probe()
        if last:
            return last
        time.sleep(interval)
    raise Failure(f"timed out after {timeout}s waiting for {what} (last: {last!r})")


def run(*argv):
    return subprocess.run(argv, capture_output=True, text=True, timeout=30)


def xdotool(*args):
    return run("xdotool", *args).stdout.split()


class App:
    def __init__(self, binary, work, name):
        self.eval_dir = work / f"eval-{name}"
        self.eval_dir.mkdir()
        self.log_path = work / f"{name}.log"
        env = {**os.environ, "QUORVENITH_LOG": "info", "QUORVENITH_LOG_STYLE": "never",
               "QUORVENITH_TEST_EVAL_DIR": str(self.eval_dir)}
        self.proc = subprocess.Popen([binary], env=env, stdout=open(self.log_path, "w"), stderr=subprocess.STDOUT,
                                     start_new_session=True)

    def log(self):
        return self.log_path.read_text(errors="replace")

    def eval(self, label, body, timeout=15):
        """Runs `body` as an async function in the page of `label`; answers its JSON result."""
        answer = self.eval_dir / f"{label}.json"
        answer.unlink(missing_ok=True)
        partial = self.eval_dir / f"{label}.js.part"
        partial.write_text(body)
        partial.rename(self.eval_dir / f"{label}.js")
        wait_for(f"eval answer from '{label}'", lambda: self.proc.poll() is None and answer.exists(), timeout)
        result = json.loads(answer.read_text())
        answer.unlink()
        return result

    def page(self, label, body):
        """Waits until the page of `label` runs `body` without an error; answers its result."""
        def probe():
            result = self.eval(label, body)
            return None if isinstance(result, dict) and "error" in result else [result]
        return wait_for(f"the page of '{label}'", probe)[0]

    def group_alive(self):
        reap_orphans()
        try:
            os.killpg(self.proc.pid, 0)
            return True
        except ProcessLookupError:
            return False

    def stop(self):
        """Stops the application and the web processes it started (its process group)."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        try:
            wait_for("the application's processes to end", lambda: not self.group_alive(), timeout=10)
        except Failure:
            os.killpg(self.proc.pid, signal.SIGKILL)
            wait_for("the application's processes to end", lambda: not self.group_alive(), timeout=10)


def become_subreaper():
    """The application's web processes outlive it briefly: they come to us, to be waited for."""
    if ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0) != 0:  # PR_SET_CHILD_SUBREAPER
        raise Failure("cannot become a child subreaper")


def reap_orphans():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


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


FAILED = []


def check(what, condition):
    """A check the scenario can go on past; the run fails at the end."""
    print(f"{'ok' if condition else 'FAILED'}: {what}")
    if not condition:
        FAILED.append(what)


def scenario(binary, work):
    first = App(binary, work, "first")
    apps = [first]
    try:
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
        state = run("xprop", "-id", main, "_NET_WM_STATE").stdout
        check(f"main is in the taskbar ({state.strip()})", "SKIP_TASKBAR" not in state)

        first.page("main", "await __QV__.invoke('open_copilot_window'); return null;")
        overlay = wait_for("the overlay window", lambda: sorted(visible_windows() - {main}))[0]
        first.page("copilot", "return document.readyState === 'complete' || null;")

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

        # Menu keys while the overlay has the focus: Hide hides the whole application.
        focus(overlay)
        run("xdotool", "key", "--clearmodifiers", "ctrl+h")
        wait_for("Ctrl+H in the overlay hides every window", lambda: not (visible_windows() & {main, overlay}))
        hidden = first.page("main", "return document.visibilityState;")
        check(f"Ctrl+H in the overlay hides every window (main's page: {hidden})", hidden == "hidden")

        # A second start hands over to the running instance and exits.
        second = App(binary, work, "second")
        apps.append(second)
        try:
            status = second.proc.wait(30)
        except subprocess.TimeoutExpired:
            raise Failure("the second start is still running after 30 s")
        check(f"the second start exits with status 0 (got {status})", status == 0)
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
        focus(overlay)
        run("xdotool", "key", "--clearmodifiers", "ctrl+q")
        try:
            status = first.proc.wait(20)
        except subprocess.TimeoutExpired:
            raise Failure("Ctrl+Q in the overlay did not quit")
        check(f"Ctrl+Q in the overlay quits with status 0 (got {status})", status == 0)
    except Failure:
        for app in apps:
            print(f"---- {app.log_path.name} ----\n{app.log()[-3000:]}", file=sys.stderr)
        raise
    finally:
        for app in reversed(apps):
            app.stop()


def main():
    binary = sys.argv[1]
    work = Path(tempfile.mkdtemp(prefix="qv-windows."))
    try:
        become_subreaper()
        scenario(binary, work)
        if FAILED:
            raise Failure("; ".join(FAILED))
        print("app windows: passed")
        return 0
    except (Failure, subprocess.SubprocessError, OSError) as e:
        print(f"app windows: FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
