"""The application on a desktop of its own, signed in, with the overlay open for an interview.

A private Xvfb display with openbox (and xcompmgr when asked), a private session bus and
PulseAudio, the dev service on a port it picks itself (kept across restarts), and the application,
whose page takes the service's address from QV_E2E_SERVICE.
Used as a context manager; every process started is stopped and waited for on exit.
"""
import shutil
import signal
import subprocess
import tempfile
from pathlib import Path

import run_e2e as e2e


class DesktopSession:
    def __init__(self, app, repo, compositor=True, chunk_delay_ms=40, selector=None):
        self.app_path = app
        self.selector = selector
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
        env = e2e.private_desktop(self.procs, work, self.compositor)
        bus = work / "bus"
        self.procs.start("dbus-daemon", ["dbus-daemon", "--session", "--nofork", f"--address=unix:path={bus}"],
                         env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        e2e.wait_for("the session bus", bus.exists, 10)
        env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={bus}"
        self.env = env
        self.start_service()

        if self.selector:
            self.app_path = e2e.install_beside(self.app_path, self.selector, work)
        log_path, eval_dir = work / "app.log", work / "eval"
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
