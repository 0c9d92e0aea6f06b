#!/usr/bin/env python3
"""The overlay when the service is away, on the desktop (Xvfb, openbox + xcompmgr, PulseAudio):

- Start while the service is down: the failure banner above the idle hint, never "Connecting…";
- the service going away in the middle of an answer: the answer keeps its text and loses its
  cursor while the client reconnects, and the session goes on once the service is back.
"""
import argparse
import json
import sys
import time
import urllib.request
from pathlib import Path

import run_e2e as e2e
from desktop_session import DesktopSession

IDLE_HINT = "Click ▶ to start a interview."
CUT_ANSWER = "An answer that the service cut off in the middle"

# What the overlay shows: banner, phase, hint, messages (with whether each streams) and cursors.
OVERLAY_STATE = """
  const banner = document.querySelector('.copilot-banner[role=alert]');
  return {
    banner: banner ? norm(banner.innerText) : '',
    phase: norm(document.querySelector('[data-testid=copilot-phase]').innerText),
    hint: norm(document.querySelector('.copilot-empty')?.innerText),
    messages: [...document.querySelectorAll('.copilot-msg')].map((m) => ({
      text: norm(m.innerText), streaming: m.hasAttribute('data-streaming') })),
    cursors: document.querySelectorAll('.copilot-cursor').length,
    start: !!button('Start'),
  };"""


def overlay_when(app, what, condition):
    """Waits until the overlay's state satisfies `condition` (a JS expression on `s`); answers the state."""
    return app.wait_page("copilot", what, OVERLAY_STATE.replace("return {", "const s = {", 1) +
                         f"\n  return ({condition}) ? s : null;", 40)


def check(what, ok, state):
    if not ok:
        raise e2e.Failure(f"{what}; the overlay shows {json.dumps(state)}")


def start_while_service_down(desk):
    desk.stop_service()
    desk.app.wait_page("copilot", "the Start button", "return click('Start');")
    state = overlay_when(desk.app, "the connection failure", "s.banner.startsWith('Connection failed: ') && s.start")
    check("the failed Start left the list saying it connects", "Connecting…" not in json.dumps(state), state)
    check("the failed Start does not show the idle hint", state["hint"] == IDLE_HINT and not state["messages"], state)
    check("the failed Start does not end idle", state["phase"] == "Idle", state)
    print(f"failed Start: '{state['banner']}' above '{state['hint']}'")


def drop_mid_answer(desk):
    desk.start_service()
    e2e.start_in_overlay(desk.app, "cloud")
    e2e.wait_for("the live session at the service", lambda: len(desk.service.sessions()) == 1, 15)
    body = json.dumps({"text": CUT_ANSWER, "chunkChars": 8, "end": False}).encode()
    urllib.request.urlopen(urllib.request.Request(desk.service.base + "/__control/answer", data=body), timeout=10)
    overlay_when(desk.app, "the answer streaming", f"s.messages.some((m) => m.streaming && m.text === {json.dumps(CUT_ANSWER)})")

    desk.stop_service()
    state = overlay_when(desk.app, "the reconnection banner", "s.banner.startsWith('Reconnecting (attempt ')")
    check("the cut answer lost its text", any(m["text"] == CUT_ANSWER for m in state["messages"]), state)
    check("the cut answer still streams while reconnecting",
          state["cursors"] == 0 and not any(m["streaming"] for m in state["messages"]), state)

    desk.start_service()
    state = overlay_when(desk.app, "the session back (banner cleared)", "s.banner === '' && !s.start")
    check("the cut answer came back streaming or was lost",
          state["cursors"] == 0 and any(m["text"] == CUT_ANSWER and not m["streaming"] for m in state["messages"]), state)
    print(f"drop mid-answer: '{CUT_ANSWER}' ended without a cursor; reconnected with {len(state['messages'])} messages")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", type=Path, required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--repo", type=Path, required=True)
    args = parser.parse_args()
    e2e.become_subreaper()
    started = time.monotonic()
    desk = None
    try:
        with DesktopSession(args.app, args.port, args.repo) as desk:
            try:
                desk.open_overlay()
                start_while_service_down(desk)
                drop_mid_answer(desk)
            except e2e.Failure:
                print("---- logs ----\n" + desk.log_tail(), file=sys.stderr)
                raise
        print(f"overlay connection: passed in {time.monotonic() - started:.0f}s")
        return 0
    except (e2e.Failure, OSError) as e:
        print(f"overlay connection: FAILED: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
