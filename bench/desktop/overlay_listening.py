#!/usr/bin/env python3
"""CPU of the overlay while a session runs and nobody speaks, with and without a compositor.

For each mode: a private Xvfb display with openbox (and xcompmgr in the compositor mode), a
private PulseAudio server with silent null sinks, the dev service and the application built
against it (quorvenith_e2e). Signs in, opens the overlay through the interviewer wizard and
starts a cloud session in it. Then reads each process of the application (the UI process, the
web process of the overlay, the other web processes) from /proc: CPU-seconds per wall second
over a window, and PSS. The modes alternate; each run is a fresh application.

Usage: overlay_listening.py --app build/native/tests/e2e/app/quorvenith_e2e --port 47387
         [--repo .] [--runs 2] [--seconds 20] [--modes compositor,none]
"""
import argparse
import contextlib
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "native/tests/e2e"))
import run_e2e as e2e  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def stat_fields(pid):
    text = Path(f"/proc/{pid}/stat").read_text()
    return text.rsplit(")", 1)[1].split()


def cpu_seconds(pid):
    fields = stat_fields(pid)
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def started_at(pid):
    return int(stat_fields(pid)[19])


def pss_mib(pid):
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        if line.startswith("Pss:"):
            return int(line.split()[1]) / 1024
    return 0.0


def descendants(pid):
    found = []
    for child in e2e.children_of(pid):
        found.append(child)
        found.extend(descendants(child))
    return found


def comm(pid):
    return Path(f"/proc/{pid}/comm").read_text().strip()


def processes(app_pid):
    """The application's processes by role. The overlay opens after "main", so its web process
    is the youngest; with one web process both pages share it."""
    webs = sorted((p for p in descendants(app_pid) if comm(p).startswith("WebKitWebProces")), key=started_at)
    roles = {"ui": app_pid}
    if webs:
        roles["overlay web"] = webs[-1]
    for i, pid in enumerate(webs[:-1]):
        roles["other web" if i == 0 else f"other web {i + 1}"] = pid
    return roles


def measure(roles, seconds):
    before = {role: cpu_seconds(pid) for role, pid in roles.items()}
    start = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - start
    return {role: (cpu_seconds(pid) - before[role]) / wall * 100 for role, pid in roles.items()}


@contextlib.contextmanager
def live_overlay(args, mode, work):
    """A fresh application whose overlay runs a session; yields it and its processes by role."""
    procs = e2e.Processes()
    try:
        home, runtime, eval_dir = work / "home", work / "runtime", work / "eval"
        for d in (home, runtime, eval_dir):
            d.mkdir()
        runtime.chmod(0o700)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE")}
        env.update(HOME=str(home), XDG_DATA_HOME=str(home / ".local/share"), XDG_CONFIG_HOME=str(home / ".config"),
                   XDG_CACHE_HOME=str(home / ".cache"), XDG_RUNTIME_DIR=str(runtime), NO_AT_BRIDGE="1",
                   QV_TEST_EMAIL="demo@quorvenith.test", QV_TEST_PASSWORD="demo-password")
        env["DISPLAY"] = e2e.start_display(procs, work)
        os.environ["DISPLAY"] = env["DISPLAY"]
        procs.start("openbox", ["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        e2e.wait_for("openbox", lambda: subprocess.run(["xdotool", "get_num_desktops"], env=env, capture_output=True,
                                                       timeout=10).stdout.strip() not in (b"", b"0"), 15)
        if mode == "compositor":
            procs.start("xcompmgr", ["xcompmgr"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            e2e.wait_for("xcompmgr", lambda: compositor_runs(env["DISPLAY"]), 15)
        e2e.start_pulse(procs, work, env)
        service = e2e.Service(args.port)
        procs.start("dev-service", ["node", str(args.repo / "tools/dev-service/server.mjs")],
                    env={**env, "QV_DEV_SERVICE_PORT": str(args.port)},
                    stdout=open(work / "service.log", "w"), stderr=subprocess.STDOUT)
        e2e.wait_for("the dev service", service.up, 20)
        log_path = work / "app.log"
        app_env = {**env, "QUORVENITH_LOG": "info", "QUORVENITH_LOG_STYLE": "never",
                   "QUORVENITH_TEST_EVAL_DIR": str(eval_dir)}
        proc = procs.start("app", [str(args.app)], env=app_env, stdout=open(log_path, "w"), stderr=subprocess.STDOUT)
        app = e2e.App(proc, log_path, eval_dir)
        try:
            e2e.sign_in_and_onboard(app, env)
            # Speech goes to the service: no model download is offered.
            app.eval("main", "localStorage.setItem('asr.mode', 'cloud'); return true;")
            e2e.new_interviewer_session(app)
            e2e.start_in_overlay(app, "cloud")
            app.wait_page("copilot", "the live pulse", "return !!document.querySelector('.pulse:not(.idle)');")
        except e2e.Failure:
            print("---- application log ----\n" + app.log()[-3000:], file=sys.stderr)
            raise
        yield app, processes(proc.pid)
    finally:
        procs.stop_all()


def still_live(app):
    live = app.eval("copilot", "return !!document.querySelector('.pulse:not(.idle)') && !!button('Pause');")
    if live is not True:
        raise e2e.Failure(f"the session did not stay live while measured: {live!r}")


def run_once(args, mode, work):
    with live_overlay(args, mode, work) as (app, roles):
        time.sleep(args.settle)
        shares = measure(roles, args.seconds)
        pss = {role: pss_mib(pid) for role, pid in roles.items()}
        still_live(app)
        return shares, pss


def compositor_runs(display):
    """Whether the display's screen 0 has a compositing manager (an owner of _NET_WM_CM_S0)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    handle = x11.XOpenDisplay(display.encode())
    if not handle:
        return False
    try:
        return x11.XGetSelectionOwner(handle, x11.XInternAtom(handle, b"_NET_WM_CM_S0", 0)) != 0
    finally:
        x11.XCloseDisplay(handle)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", type=Path, required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--repo", type=Path, default=Path(__file__).resolve().parents[2])
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--settle", type=float, default=5)
    parser.add_argument("--modes", default="compositor,none")
    args = parser.parse_args()
    e2e.become_subreaper()
    modes = args.modes.split(",")
    results = {mode: [] for mode in modes}
    for run in range(args.runs):
        for mode in modes:
            work = Path(tempfile.mkdtemp(prefix="qv-listen."))
            try:
                shares, pss = run_once(args, mode, work)
            finally:
                shutil.rmtree(work, ignore_errors=True)
            results[mode].append(shares["overlay web"])
            detail = ", ".join(f"{role} {share:.1f} % / {pss[role]:.0f} MiB" for role, share in shares.items())
            print(f"run {run + 1}, {mode}: CPU of one core / PSS: {detail}", flush=True)
    for mode in modes:
        values = sorted(results[mode])
        print(f"overlay web process CPU listening, {mode}: median {values[len(values) // 2]:.1f} % of one core "
              f"(runs: {', '.join(f'{v:.1f}' for v in results[mode])})")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (e2e.Failure, subprocess.CalledProcessError, OSError) as e:
        print(f"overlay listening: FAILED: {e}", file=sys.stderr)
        sys.exit(1)
