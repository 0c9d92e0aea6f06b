"""The application as a process of the desktop tests: started in a session of its own, its pages
reached through the test eval directory, stopped with every process it started."""
import json
import os
import signal
import subprocess
import time


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=30, interval=0.05):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = probe()
        if last:
            return last
        time.sleep(interval)
    raise Failure(f"timed out after {timeout}s waiting for {what} (last: {last!r})")


def reap_orphans():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def stop_group(proc, what):
    """Stops a process started in its own session, and everything it started."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()

    def group_alive():
        reap_orphans()
        try:
            os.killpg(proc.pid, 0)
            return True
        except ProcessLookupError:
            return False

    try:
        wait_for(f"{what}'s processes to end", lambda: not group_alive(), timeout=10)
    except Failure:
        os.killpg(proc.pid, signal.SIGKILL)
        wait_for(f"{what}'s processes to end", lambda: not group_alive(), timeout=10)


class AppProcess:
    def __init__(self, binary, work, name, env, stderr_apart=False):
        """`stderr_apart`: standard error goes to its own file (see stderr())."""
        self.eval_dir = work / f"eval-{name}"
        self.eval_dir.mkdir()
        self.log_path = work / f"{name}.log"
        self.stderr_path = work / f"{name}.stderr" if stderr_apart else self.log_path
        env = {**env, "QUORVENITH_LOG": "info", "QUORVENITH_LOG_STYLE": "never",
               "QUORVENITH_TEST_EVAL_DIR": str(self.eval_dir)}
        stderr = open(self.stderr_path, "w") if stderr_apart else subprocess.STDOUT
        self.proc = subprocess.Popen([binary], env=env, stdout=open(self.log_path, "w"), stderr=stderr,
                                     start_new_session=True)

    def log(self):
        text = self.log_path.read_text(errors="replace")
        if self.stderr_path != self.log_path:
            text += self.stderr_path.read_text(errors="replace")
        return text

    def stderr(self):
        return self.stderr_path.read_text(errors="replace")

    def eval(self, label, body, timeout=20):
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

    def stop(self):
        """Stops the application and the web processes it started (its process group)."""
        stop_group(self.proc, "the application")
