#!/usr/bin/env python3
"""The overlay during a live session, measured on its web process: CPU while it listens (with and
without a compositor; without one also of each process that listening keeps busy), CPU while answers
stream (early in the conversation and after a long one), CPU while the session is paused after that
conversation, and the growth of its memory (PSS) over a conversation of many answers and over its
second half.

Each run puts the application on a desktop of its own (with and without a compositor), signs in,
goes through the interviewer-mode wizard and starts the session on the cloud path (silence plays
into the null sink). Answers come from the dev service's scripted conversation.

Usage: overlay.py --app PATH_TO_QUORVENITH_E2E --repo REPO_DIR [--answers 500]
"""
import argparse
import json
import os
import subprocess
import sys
import threading
import time
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "native/tests/e2e"))
import run_e2e as e2e  # noqa: E402
from desktop_session import DesktopSession  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
LISTEN_S = 15
# 25 pieces a second for about 20 s: ten answers of 50 pieces, 40 ms apart.
STREAM_ANSWERS, STREAM_PIECES, STREAM_DELAY_MS = 10, 50, 40
# The long conversation: short answers in a few pieces (500 answers in about 100 s).
LONG_PIECES, LONG_DELAY_MS = 6, 30
# Seconds of quiet for a memory figure: longer than the Markdown worker's idle time (10 s) and than
# two of WebKit's memory checks (30 s apart). After a conversation the first check gives back only
# part of what the second does, so a shorter window reads 10 MiB more or less from run to run.
QUIET_S = 65
# Messages in the overlay: those drawn, and those that a block far from view stands for.
MESSAGE_COUNT = ("(document.querySelectorAll('.copilot-msg').length + [...document.querySelectorAll('[data-messages]')]"
                 ".reduce((n, e) => n + Number(e.dataset.messages), 0))")


def cpu_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def cpu_shares(pids, seconds):
    """CPU-seconds per wall second of each process over the same `seconds`."""
    cpu0, t0 = [cpu_seconds(p) for p in pids], time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - t0
    return [(cpu_seconds(p) - c) / wall for p, c in zip(pids, cpu0)]


def cpu_share(pid, seconds):
    """CPU-seconds per wall second of one process over `seconds`."""
    return cpu_shares([pid], seconds)[0]


def pss_mib(pid, field="Pss:"):
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        if line.startswith(field):
            return int(line.split()[1]) / 1024
    raise e2e.Failure(f"no {field} in smaps_rollup of {pid}")


def descendants(pid):
    found = []
    for child in e2e.children_of(pid):
        found += [child, *descendants(child)]
    return found


def overlay_web_process(app):
    """The web process that renders the overlay: the one that runs a busy loop started in its page."""
    web = [p for p in descendants(app.proc.pid)
           if Path(f"/proc/{p}/comm").read_text().strip().startswith("WebKitWebProces")]
    if not web:
        raise e2e.Failure("no web process found under the application")
    before = {p: cpu_seconds(p) for p in web}
    app.eval("copilot", "const t = Date.now(); while (Date.now() - t < 1500) {} return true;")
    busy = max(web, key=lambda p: cpu_seconds(p) - before[p])
    if cpu_seconds(busy) - before[busy] < 1.0:
        raise e2e.Failure("no web process ran the overlay's busy loop")
    return busy


class Run:
    """One application on its own desktop, signed in, with a running session in the overlay."""

    def __init__(self, args, compositor):
        self.desk = DesktopSession(args.app, args.repo, compositor=compositor)

    def __enter__(self):
        desk = self.desk.__enter__()
        try:
            desk.open_overlay()
            self.app, self.service = desk.app, desk.service
            e2e.start_in_overlay(self.app, "cloud")
            e2e.wait_for("the live session at the service", lambda: len(self.service.sessions()) == 1, 15)
            self.web = overlay_web_process(self.app)
            self.audio_server = next(p.pid for name, p in self.desk.procs.started if name == "pulseaudio")
        except BaseException:
            self.desk.__exit__()
            raise
        return self

    def __exit__(self, *_):
        self.desk.__exit__()

    def converse(self, count, pieces, delay_ms):
        body = json.dumps({"count": count, "pieces": pieces, "pieceDelayMs": delay_ms}).encode()
        request = urllib.request.Request(self.service.base + "/__control/converse", data=body, method="POST")
        with urllib.request.urlopen(request, timeout=600) as r:
            if json.loads(r.read())["sockets"] != 1:
                raise e2e.Failure("the scripted conversation reached no live session")

    def messages(self):
        return self.app.eval("copilot", f"return {MESSAGE_COUNT};")

    def settled(self, count):
        """Waits until the overlay shows `count` messages and none is streaming."""
        e2e.wait_for(f"{count} messages in the overlay", lambda: self.app.eval("copilot", f"""
          return {MESSAGE_COUNT} === {count}
            && !document.querySelector('.copilot-msg[data-streaming], .copilot-cursor');"""), 300, 1)

    def listening(self):
        """CPU share of the overlay's web process while the session listens, and of every process
        that the session keeps busy then: the application's own, its others, the audio server."""
        time.sleep(3)
        app = self.app.proc.pid
        others = [p for p in descendants(app) if p != self.web]
        pids = [self.web, app, *others, self.audio_server]
        names = ["overlay web process", "application",
                 *(Path(f"/proc/{p}/comm").read_text().strip() for p in others), "audio server"]
        shares = cpu_shares(pids, LISTEN_S)
        return shares[0], dict(zip(names, shares))

    def streaming(self):
        """CPU share while ten answers stream at 25 pieces a second; answers it with the message count before."""
        count = self.messages()
        talk = threading.Thread(target=self.converse, args=(STREAM_ANSWERS, STREAM_PIECES, STREAM_DELAY_MS))
        talk.start()
        time.sleep(1)
        share = cpu_share(self.web, STREAM_ANSWERS * STREAM_PIECES * STREAM_DELAY_MS / 1000 - 2)
        talk.join()
        self.settled(count + 2 * STREAM_ANSWERS)
        return share, count

    def quiet_pss(self):
        """PSS of the web process, and its anonymous part, with the session paused (nothing animates)."""
        self.app.wait_page("copilot", "the Pause button", "return click('Pause');")
        self.app.wait_page("copilot", "the paused overlay", "return !!button('Start');")
        return self.settled_pss()

    def settled_pss(self):
        """PSS of the web process, and its anonymous part: the lowest of samples over QUIET_S, by when
        the page has ended its idle Markdown worker and WebKit has given back what it keeps past its
        memory levels."""
        samples = []
        for _ in range(QUIET_S):
            time.sleep(1)
            samples.append((pss_mib(self.web), pss_mib(self.web, "Pss_Anon:")))
        return min(samples)

    def restart(self):
        sessions = len(self.service.sessions())
        e2e.start_in_overlay(self.app, "cloud")
        e2e.wait_for("the live session at the service", lambda: len(self.service.sessions()) > sessions, 15)

    def conversation(self, answers):
        """Answers `answers` questions in a fresh conversation; answers how long that took."""
        count = self.messages()
        started = time.monotonic()
        self.converse(answers, LONG_PIECES, LONG_DELAY_MS)
        self.settled(count + 2 * answers)
        return time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", type=Path, required=True)
    parser.add_argument("--repo", type=Path, required=True)
    parser.add_argument("--answers", type=int, default=500)
    args = parser.parse_args()
    e2e.become_subreaper()
    pct = lambda share: f"{100 * share:.1f} % of one core"  # noqa: E731
    try:
        with Run(args, compositor=False) as run:
            web, by_process = run.listening()
            print(f"listening CPU without compositor: {pct(web)}", flush=True)
            print("listening CPU by process without compositor: "
                  + ", ".join(f"{name} {100 * share:.1f} %" for name, share in by_process.items()), flush=True)
            before = run.quiet_pss()
            run.restart()
            share, at = run.streaming()
            print(f"streaming CPU at message {at}: {pct(share)}", flush=True)
            half = args.answers // 2
            took = run.conversation(half)
            middle = run.settled_pss()
            took += run.conversation(args.answers - half)
            share, at = run.streaming()
            print(f"streaming CPU at message {at}: {pct(share)}", flush=True)
            late = run.settled_pss()
            after = run.quiet_pss()
            answers = args.answers + 2 * STREAM_ANSWERS
            print(f"overlay PSS, paused: {before[0]:.1f} MiB, after {answers} answers {after[0]:.1f} MiB "
                  f"(growth {after[0] - before[0]:.1f} MiB; anonymous {before[1]:.1f} -> {after[1]:.1f} MiB; "
                  f"{args.answers} of them took {took:.0f} s)", flush=True)
            print(f"paused CPU after {answers} answers: {pct(cpu_share(run.web, LISTEN_S))}", flush=True)
            print(f"overlay PSS growth over the last {args.answers - half + STREAM_ANSWERS} answers: "
                  f"{late[0] - middle[0]:.1f} MiB (listening)", flush=True)
        with Run(args, compositor=True) as run:
            print(f"listening CPU with compositor: {pct(run.listening()[0])}", flush=True)
            share, at = run.streaming()
            print(f"streaming CPU with compositor at message {at}: {pct(share)}", flush=True)
    except (e2e.Failure, subprocess.CalledProcessError, OSError) as e:
        print(f"overlay benchmark: FAILED: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
