#!/usr/bin/env python3
"""The overlay when the service is away, on the desktop (Xvfb, openbox + xcompmgr, PulseAudio):

- the service going away in the middle of an answer: the answer keeps its text and loses its
  cursor while the client reconnects, and the session goes on once the service is back;
- then, paused, Start while the service is down: the failure banner above the idle hint, never
  "Connecting…".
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


def overlay_when(app, what, condition, timeout=40):
    """Waits until the overlay's state satisfies `condition`; answers the state, or fails showing the last one."""
    return e2e.page_state_when(app, "copilot", what, OVERLAY_STATE, condition, timeout)


def check(what, ok, state):
    if not ok:
        raise e2e.Failure(f"{what}; the overlay shows {json.dumps(state, ensure_ascii=False)}")


def cut_answer_text(state):
    return [m for m in state["messages"] if m["text"] == CUT_ANSWER]


def drop_mid_answer(desk):
    e2e.start_in_overlay(desk.app, "cloud")
    e2e.wait_for("the live session at the service", lambda: len(desk.service.sessions()) == 1, 15)
    body = json.dumps({"text": CUT_ANSWER, "chunkChars": 8, "end": False}).encode()
    urllib.request.urlopen(urllib.request.Request(desk.service.base + "/__control/answer", data=body), timeout=10)
    overlay_when(desk.app, "the answer streaming", lambda s: any(m["streaming"] for m in cut_answer_text(s)))

    desk.stop_service()
    # The banner and the conversation change in one step: what shows with the banner is what stays.
    state = overlay_when(desk.app, "the reconnection banner", lambda s: s["banner"].startswith("Reconnecting (attempt "))
    check("the cut answer lost its text", cut_answer_text(state), state)
    check("the cut answer still streams while reconnecting",
          state["cursors"] == 0 and not any(m["streaming"] for m in state["messages"]), state)

    desk.start_service()
    state = overlay_when(desk.app, "the session back (banner cleared)", lambda s: s["banner"] == "" and not s["start"])
    check("the cut answer came back streaming or was lost",
          state["cursors"] == 0 and [m["streaming"] for m in cut_answer_text(state)] == [False], state)
    print(f"drop mid-answer: '{CUT_ANSWER}' ended without a cursor; reconnected with {len(state['messages'])} messages")


def start_while_service_down(desk):
    """After a session (so the list holds messages), Start while the service is down."""
    desk.app.wait_page("copilot", "the Pause button", "return click('Pause');")
    overlay_when(desk.app, "the paused overlay", lambda s: s["start"] and s["messages"])
    desk.stop_service()
    desk.app.wait_page("copilot", "the Start button", "return click('Start');")
    state = overlay_when(desk.app, "the connection failure above the idle hint", lambda s: (
        s["banner"].startswith("Connection failed: ") and s["start"] and not s["messages"] and s["hint"] == IDLE_HINT))
    check("the failed Start does not end idle", state["phase"] == "Idle", state)
    print(f"failed Start: '{state['banner']}' above '{state['hint']}'")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", type=Path, required=True)
    parser.add_argument("--repo", type=Path, required=True)
    args = parser.parse_args()
    e2e.become_subreaper()
    started = time.monotonic()
    desk = None
    try:
        with DesktopSession(args.app, args.repo) as desk:
            try:
                desk.open_overlay()
                drop_mid_answer(desk)
                start_while_service_down(desk)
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
