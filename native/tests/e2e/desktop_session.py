"""The application on a desktop of its own, signed in, with the overlay open for an interview.

A private Xvfb display with openbox (and xcompmgr when asked), a private session bus and
PulseAudio, the dev service on a port it picks itself (kept across restarts), and the application,
whose page takes the service's address from QV_E2E_SERVICE.
Used as a context manager; every process started is stopped and waited for on exit.
"""
import os
import shutil
import signal
import subprocess
import tempfile
from pathlib import Path

import run_e2e as e2e

EMAIL = "demo@quorvenith.test"
PASSWORD = "demo-password"


class DesktopSession:
    def __init__(self, app, repo, compositor=True, chunk_delay_ms=40):
        self.app_path = app
        self.repo = repo
        self.compositor = compositor
        self.chunk_delay_ms = chunk_delay_ms
        self.procs = e2e.Processes()
        self.work = Path(tempfile.mkdtemp(prefix="qv-desktop."))
        self.service = None
        self.env = None
        self.app = None

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *_):
        self.procs.stop_all()
        shutil.rmtree(self.work, ignore_errors=True)

    def _start(self):
        work = self.work
        home, runtime, eval_dir = work / "home", work / "runtime", work / "eval"
        for d in (home, runtime, eval_dir):
            d.mkdir()
        runtime.chmod(0o700)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE")}
        env.update(HOME=str(home), XDG_DATA_HOME=str(home / ".local/share"), XDG_CONFIG_HOME=str(home / ".config"),
                   XDG_CACHE_HOME=str(home / ".cache"), XDG_RUNTIME_DIR=str(runtime), NO_AT_BRIDGE="1",
                   QV_TEST_EMAIL=EMAIL, QV_TEST_PASSWORD=PASSWORD)
        env["DISPLAY"] = e2e.start_display(self.procs, work)
        os.environ["DISPLAY"] = env["DISPLAY"]
        self.procs.start("openbox", ["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        e2e.wait_for("openbox", lambda: subprocess.run(["xdotool", "get_num_desktops"], env=env, capture_output=True,
                                                       timeout=10).stdout.strip() not in (b"", b"0"), 15)
        if self.compositor:
            self.procs.start("xcompmgr", ["xcompmgr"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        bus = work / "bus"
        self.procs.start("dbus-daemon", ["dbus-daemon", "--session", "--nofork", f"--address=unix:path={bus}"],
                         env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        e2e.wait_for("the session bus", bus.exists, 10)
        env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={bus}"
        e2e.start_pulse(self.procs, work, env)
        for key in ("PULSE_RUNTIME_PATH", "PULSE_SERVER", "PULSE_COOKIE"):
            os.environ[key] = env[key]
        self.env = env
        self.start_service()

        log_path = work / "app.log"
        app_env = {**env, "QV_E2E_SERVICE": self.service.base, "QUORVENITH_LOG": "info", "QUORVENITH_LOG_STYLE": "never",
                   "QUORVENITH_TEST_EVAL_DIR": str(eval_dir)}
        proc = self.procs.start("app", [str(self.app_path)], env=app_env,
                                stdout=open(log_path, "w"), stderr=subprocess.STDOUT)
        self.app = e2e.App(proc, log_path, eval_dir)

    def start_service(self):
        """Starts the dev service; it keeps users and interviews on disk, so a restart keeps the sign-in.
        The first start picks a free port; a restart takes the same one, which the page knows."""
        port = int(self.service.base.rsplit(":", 1)[1]) if self.service else 0
        self.service = e2e.start_service(self.procs, self.work, self.env, self.repo, port,
                                         self.chunk_delay_ms)

    def stop_service(self):
        """Stops the dev service; live sockets end without a close frame."""
        self.procs.stop(self.service.proc, signal.SIGKILL)

    def open_overlay(self):
        """Signs in, goes through the interviewer-mode wizard on the cloud speech path (no model to
        download) and waits for the overlay's Start button."""
        e2e.sign_in_and_onboard(self.app, self.env)
        self.app.eval("main", "localStorage.setItem('asr.mode', 'cloud'); return true;")
        e2e.new_interviewer_session(self.app)

    def log_tail(self):
        return (self.app.log()[-4000:] if self.app else "") + "\n---- service ----\n" + \
            (self.work / "service.log").read_text(errors="replace")[-1500:]
