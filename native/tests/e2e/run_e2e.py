#!/usr/bin/env python3
"""End to end on the desktop: the real application against the dev service, driven like a user.

Starts a private Xvfb display with openbox and xcompmgr, a private PulseAudio server whose
default sink is a null sink, the dev service on a free port and the application, whose page
takes that service's address from QV_E2E_SERVICE. Then: sign in, onboarding, the interviewer-mode wizard, Start on the cloud
path and on the local path (fixture models in the model store) while espeak-ng speech plays
into the null sink, Pause, the screenshot shortcut (first with the region selector
missing, then with it: a dragged rectangle), and a candidate-mode session on the cloud path whose speech
plays into the microphone (a second null sink's monitor remapped as the default source).
Pages are read and clicked through the application's test eval hook (QUORVENITH_TEST_EVAL_DIR);
text is typed and the shortcut pressed with xdotool. Every process started here is stopped and waited for.
"""
import argparse
import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "desktop"))
import x_selection  # noqa: E402
from app_process import Failure, wait_for  # noqa: E402  (shared with the desktop tests)

MODEL_DIR = "sherpa-onnx-nemo-parakeet_tdt_ctc_110m-en-36000-int8"
JOB_TITLE = "Staff Engineer"
SINK = "e2e_out"
MIC_FEED = "e2e_mic_feed"
MIC = "e2e_mic"
BACKEND_CANDIDATE = 2
PHRASE = "please tell me about the last project you led and what you learned from it"

# Page helpers, put before every script run in a page.
PAGE_HELPERS = r"""
const norm = (s) => (s || '').replace(/\s+/g, ' ').trim();
const button = (text) => [...document.querySelectorAll('button')]
  .find((b) => !b.disabled && (norm(b.textContent).startsWith(text) || b.title === text));
const field = (text) => {
  const byAria = document.querySelector(`[aria-label="${text}"]`);
  if (byAria) return byAria;
  const label = [...document.querySelectorAll('label')].find((l) => norm(l.textContent) === text);
  return label ? document.getElementById(label.htmlFor) : null;
};
const click = (text) => { const b = button(text); if (!b) return false; b.click(); return true; };
"""


class Processes:
    """Processes of the run; stopped in reverse order and waited for."""

    def __init__(self):
        self.started = []

    def start(self, name, argv, **kwargs):
        proc = subprocess.Popen(argv, start_new_session=True, **kwargs)
        self.started.append((name, proc))
        return proc

    def stop(self, proc, sig=signal.SIGTERM, grace=10):
        if proc.poll() is None:
            proc.send_signal(sig)
            try:
                proc.wait(grace)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def stop_all(self):
        for _, proc in reversed(self.started):
            self.stop(proc)
        reap_orphans()


def reap_orphans(grace=10):
    """Waits for children handed to us as subreaper (the web view's helper processes)."""
    deadline = time.monotonic() + grace
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid:
            continue
        if time.monotonic() > deadline:
            for child in children_of(os.getpid()):
                try:
                    os.kill(child, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            deadline = time.monotonic() + grace
        time.sleep(0.1)


def children_of(parent):
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        if int(stat.rsplit(")", 1)[1].split()[1]) == parent:
            found.append(int(entry.name))
    return found


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(36, 1, 0, 0, 0) != 0:  # PR_SET_CHILD_SUBREAPER
        raise Failure("cannot become a child subreaper")


class App:
    """The running application: its log and the eval hook's directory."""

    def __init__(self, proc, log_path, eval_dir):
        self.proc = proc
        self.log_path = log_path
        self.eval_dir = eval_dir

    def log(self):
        return self.log_path.read_text(errors="replace")

    def log_mark(self):
        return len(self.log())

    def wait_log(self, pattern, since=0, timeout=30):
        regex = re.compile(pattern, re.M)
        return wait_for(f"log line /{pattern}/", lambda: self._alive() and regex.search(self.log(), since), timeout)

    def _alive(self):
        if self.proc.poll() is not None:
            raise Failure(f"the application exited with {self.proc.returncode}")
        return True

    def eval(self, label, body, timeout=15):
        """Runs `body` (an async function body) in the page of window `label`; answers its JSON result."""
        answer = self.eval_dir / f"{label}.json"
        answer.unlink(missing_ok=True)
        partial = self.eval_dir / f"{label}.js.part"
        partial.write_text(PAGE_HELPERS + body)
        partial.rename(self.eval_dir / f"{label}.js")
        wait_for(f"eval answer from '{label}'", lambda: self._alive() and answer.exists(), timeout, 0.02)
        result = json.loads(answer.read_text())
        answer.unlink()
        return result

    def wait_page(self, label, what, body, timeout=30):
        """Polls a page until `body` answers something true (not an error)."""

        def probe():
            result = self.eval(label, body)
            if isinstance(result, dict) and "error" in result:
                return None
            return result

        return wait_for(what, probe, timeout, 0.2)


class Service:
    def __init__(self, base):
        self.base = base

    def get(self, path):
        with urllib.request.urlopen(self.base + path, timeout=5) as r:
            return json.loads(r.read())

    def up(self):
        try:
            self.get("/__control/log")
            return True
        except OSError:
            return False

    def sessions(self):
        return self.get("/__control/log")["sessions"]


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=20)


def start_display(procs, work):
    read_fd, write_fd = os.pipe()
    # Keys do not repeat (-r): on a loaded server typed text would gain letters.
    procs.start("Xvfb", ["Xvfb", "-displayfd", str(write_fd), "-r", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=open(work / "xvfb.log", "w"))
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise Failure("Xvfb did not start: " + (work / "xvfb.log").read_text())
    wait_for("the X socket", lambda: Path(f"/tmp/.X11-unix/X{number}").exists(), 10)
    return f":{number}"


def start_pulse(procs, work, env):
    run = work / "pulse"
    run.mkdir()
    env.update(PULSE_RUNTIME_PATH=str(run), PULSE_SERVER=f"unix:{run}/native", PULSE_COOKIE=str(work / "cookie"))
    procs.start("pulseaudio", ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                               "-L", "module-native-protocol-unix auth-anonymous=1",
                               "-L", f"module-null-sink sink_name={SINK} rate=48000 channels=2",
                               f"--log-target=file:{work}/pulse.log"], env=env)
    wait_for("PulseAudio", lambda: subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0, 15)
    subprocess.run(["pactl", "set-default-sink", SINK], env=env, check=True, capture_output=True)
    # The microphone: what plays into the feed sink is heard on its monitor, remapped as a real source.
    for command in (["load-module", "module-null-sink", f"sink_name={MIC_FEED}", "rate=48000", "channels=1"],
                    ["load-module", "module-remap-source", f"source_name={MIC}", f"master={MIC_FEED}.monitor",
                     f"source_properties=device.description={MIC}"],
                    ["set-default-source", MIC]):
        subprocess.run(["pactl", *command], env=env, check=True, capture_output=True)


def install_models(data_dir, fixtures, silero):
    store = data_dir / "asr-models"
    (store / MODEL_DIR).mkdir(parents=True)
    shutil.copy(fixtures / "model" / "model.int8.onnx", store / MODEL_DIR / "model.int8.onnx")
    shutil.copy(fixtures / "model" / "tokens.txt", store / MODEL_DIR / "tokens.txt")
    shutil.copy(silero, store / "silero_vad.onnx")


def play_speech(wav, env, device=SINK):
    """Plays the phrase into a null sink; the silence after it ends the speech segment."""
    subprocess.run(["paplay", "-d", device, str(wav)], env=env, check=True)


def type_into(app, what, label, text, window_focus=True):
    """Focuses the field labelled `label` in "main" and types `text` into it as a user would."""
    # The window holds the keyboard too: a loaded machine gives it focus a moment after it shows.
    window = "document.hasFocus() && " if window_focus else ""
    app.wait_page("main", what, f"""
      const input = field({json.dumps(label)});
      if (!input) return false;
      input.focus();
      return {window}document.activeElement === input;""")
    xdotool("type", "--delay", "15", text)
    app.wait_page("main", f"the typed {label}", f"return field({json.dumps(label)}).value === {json.dumps(text)};", 10)


def sign_in_and_onboard(app, env):
    app.wait_page("main", "the sign-in form", "return !!field('Email') && !!field('Password');")
    for label, text in (("Email", env["QV_TEST_EMAIL"]), ("Password", env["QV_TEST_PASSWORD"])):
        type_into(app, f"the {label} field focused", label, text)
    xdotool("key", "Return")
    app.wait_page("main", "the welcome step", "return click('Get started');")
    app.wait_page("main", "the permission step", "return click('Continue');")


def new_interviewer_session(app):
    app.wait_page("main", "the home page", "return click('Interviewer mode');")
    type_into(app, "the setup step", "Target role *", JOB_TITLE)
    app.wait_page("main", "the setup step's Continue", "return click('Continue');")
    app.wait_page("main", "the candidate step", "return !!field('Candidate name (optional)') && click('Continue');")
    app.wait_page("main", "the ready step", "return click('Start interview');")
    app.wait_page("copilot", "the overlay with its Start button", "return !!button('Start');", 30)


def page_state_when(app, label, what, script, condition, timeout=40):
    """Waits until the state that `script` reads in the page of `label` satisfies `condition`;
    answers that state, or fails showing the last one."""
    last = {}

    def probe():
        state = app.eval(label, script)
        if isinstance(state, dict) and "error" not in state:
            last["state"] = state
            return condition(state) and state
        return None

    try:
        return wait_for(what, probe, timeout, 0.2)
    except Failure as e:
        raise Failure(f"{e}; the page shows {json.dumps(last.get('state'), ensure_ascii=False)}") from None


def overlay_messages(app):
    return app.eval("copilot", """
      return [...document.querySelectorAll('.copilot-msg')].map((m) => ({
        role: m.classList.contains('is-a') ? 'a' : 'q',
        streaming: m.hasAttribute('data-streaming') || m.classList.contains('is-partial'),
        text: norm(m.innerText),
      }));""")


def wait_answer(app, question_pattern, timeout=40):
    """Waits for a finished answer in the overlay to a question matching the pattern; answers the question."""
    regex = re.compile(question_pattern)

    def probe():
        messages = overlay_messages(app)
        if not isinstance(messages, list):
            return None
        for i, m in enumerate(messages):
            if m["role"] != "q" or m["streaming"] or not regex.fullmatch(m["text"]):
                continue
            expected = f"Suggested answer as a {JOB_TITLE}, to: {m['text']}"
            for a in messages[i + 1:]:
                if a["role"] == "a" and not a["streaming"] and a["text"].startswith(expected):
                    return m["text"], a["text"]
        return None

    question, answer = wait_for(f"an answer rendered in the overlay to /{question_pattern}/", probe, timeout, 0.25)
    partials = app.eval("copilot", "return window.__qvE2eStreamed || [];")
    if not any(answer.startswith(p) and len(p) < len(answer) for p in partials):
        raise Failure(f"the answer was not rendered while streaming (partial texts seen: {partials!r})")
    return question


def watch_streaming(app):
    """Records the texts of answers the overlay shows while they are still streaming."""
    app.eval("copilot", """
      window.__qvE2eObserver?.disconnect();
      window.__qvE2eStreamed = [];
      const record = () => {
        for (const m of document.querySelectorAll('.copilot-msg.is-a[data-streaming]')) {
          const text = norm(m.innerText.replace('\u258d', ''));
          if (text && !window.__qvE2eStreamed.includes(text)) window.__qvE2eStreamed.push(text);
        }
      };
      window.__qvE2eObserver = new MutationObserver(record);
      window.__qvE2eObserver.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
      return true;""")


def start_in_overlay(app, mode):
    app.eval("copilot", f"localStorage.setItem('asr.mode', '{mode}'); return true;")
    app.wait_page("copilot", "the Start button", "return click('Start');")
    app.wait_page("copilot", "the running overlay (Pause button)", "return !!button('Pause');", 30)


def pause(app):
    """Pauses in the overlay; the capture worker must end. Answers the log position before it."""
    mark = app.log_mark()
    app.wait_page("copilot", "the Pause button", "return click('Pause');")
    app.wait_page("copilot", "the stopped overlay (Start button)", "return !!button('Start');")
    app.wait_log(r"\[audio\.(mac|mic)\] worker exited", since=mark, timeout=15)
    return mark


def cloud_path(app, service, wav, env):
    sessions_before = len(service.sessions())
    start_in_overlay(app, "cloud")
    wait_for("the live session at the service", lambda: len(service.sessions()) > sessions_before, 15)
    watch_streaming(app)
    play_speech(wav, env)
    question = wait_answer(app, r"Can you walk me through a project you are proud of\? \(\d+\.\d s of speech\)")
    session = service.sessions()[sessions_before]
    if session["audioFrames"] == 0:
        raise Failure("the service got no audio on the cloud path")
    if any(m.get("type") == "transcript_text" for m in session["messages"]):
        raise Failure("the cloud path sent transcript texts")
    mark = pause(app)
    if re.search(r"\[asr\.pipeline\] started", app.log()[:mark]):
        raise Failure("the speech pipeline ran on the cloud path")
    print(f"cloud path: answered '{question}' ({session['audioFrames']} audio frames)")


def local_path(app, service, wav, env):
    sessions_before = len(service.sessions())
    mark = app.log_mark()
    start_in_overlay(app, "local")
    app.wait_log(r"\[asr\.pipeline\] started", since=mark, timeout=15)
    wait_for("the live session at the service", lambda: len(service.sessions()) > sessions_before, 15)
    watch_streaming(app)
    play_speech(wav, env)
    decoded = app.wait_log(r"\[asr\.pipeline\] decoded \S+ audio in \d+ms: (.+)$", since=mark, timeout=30)
    text = decoded.group(1).strip()

    def sent():
        session = service.sessions()[sessions_before]
        return [m["text"] for m in session["messages"] if m.get("type") == "transcript_text"]

    wait_for(f"the transcript '{text}' at the service", lambda: text in sent(), 15)
    wait_answer(app, re.escape(text))
    session = service.sessions()[sessions_before]
    if session["audioFrames"] != 0:
        raise Failure("the local path streamed audio to the service")
    stop_mark = pause(app)
    app.wait_log(r"\[asr\.pipeline\] stopped", since=stop_mark, timeout=15)
    print(f"local path: transcript '{text}' answered")


def analysis_requests(service):
    return [r for r in service.get("/__control/log")["requests"] if r.get("path") == "/ai/analyze-screenshot"]


def screenshot_selector_missing(app, service, selector):
    """Without the region selector beside the application the shortcut says why in the overlay."""
    analyses = len(analysis_requests(service))
    away = selector.with_name(selector.name + ".away")
    selector.rename(away)
    try:
        xdotool("key", "ctrl+shift+s")
        shown = app.wait_page("copilot", "the screenshot failure in the overlay", """
          const banner = document.querySelector('.copilot-banner[role=alert]');
          const text = banner ? norm(banner.innerText) : '';
          return text.startsWith('Failed to start screenshot tool: ') ? text : null;""", 20)
    finally:
        away.rename(selector)
    if selector.name not in shown:
        raise Failure(f"the failure does not name the missing selector: {shown!r}")
    app.wait_page("copilot", "the overlay shown again", "return document.visibilityState === 'visible';", 10)
    if len(analysis_requests(service)) != analyses:
        raise Failure("a failed screenshot was sent for analysis")
    print(f"shortcut: without the selector the overlay said '{shown}'")


def screenshot_shortcut(app, service):
    """The shortcut reaches the overlay; a dragged rectangle goes to the service, whose analysis shows."""
    xdotool("key", "ctrl+shift+s")
    wait_for("the region selection", x_selection.grabbed_elsewhere, 20, 0.1)
    x_selection.drag((100, 100), (500, 400))
    analyzed = wait_for("the screenshot analysis at the service", lambda: analysis_requests(service), 20)
    app.wait_page("copilot", "the screenshot analysis in the overlay", """
      return [...document.querySelectorAll('.copilot-msg.is-a:not([data-streaming])')]
        .some((m) => norm(m.innerText).startsWith('Screenshot analysis'));""", 20)
    app.wait_page("copilot", "the overlay shown again", "return document.visibilityState === 'visible';", 10)
    print(f"shortcut: the overlay took a screenshot and showed its analysis ({len(analyzed)} request)")


def install_beside(app, selector, work):
    """A copy of the application in work/bin with `selector` beside it as its region screenshot
    tool, which a test may then take away; answers the copy's path."""
    bin_dir = work / "bin"
    bin_dir.mkdir()
    copy = bin_dir / app.name
    try:
        os.link(app, copy)
    except OSError:
        shutil.copy2(app, copy)
    shutil.copy2(selector, bin_dir / "qv-screencapture")
    (bin_dir / "qv-screencapture").chmod(0o755)
    return copy


def candidate_session(app, service, wav, env):
    """Candidate mode captures the microphone: speech played into its feed alone is answered."""
    app.wait_page("main", "the home page", "return click('Candidate mode');")
    type_into(app, "the job step", "Job title *", JOB_TITLE, window_focus=False)
    app.wait_page("main", "the job step's Continue", "return click('Continue');")
    app.wait_page("main", "the resume step", "return !!field('...or paste resume text') && click('Continue');")
    app.wait_page("main", "the ready step", "return click('Start interview');")
    app.wait_page("main", "the home page again", "return !!button('Candidate mode');", 30)

    sessions_before = len(service.sessions())
    mark = app.log_mark()
    start_in_overlay(app, "cloud")
    app.wait_log(rf'\[audio\.mic\] device=Some\("{MIC}"\)', since=mark, timeout=15)
    wait_for("the live session at the service", lambda: len(service.sessions()) > sessions_before, 15)
    session = service.sessions()[sessions_before]
    config = next((m for m in session["messages"] if m.get("type") == "config"), None)
    if not config or config.get("interview_type") != BACKEND_CANDIDATE:
        raise Failure(f"the live session is not a candidate session: {config!r}")
    watch_streaming(app)
    play_speech(wav, env, MIC_FEED)
    question = wait_answer(app, r"Can you walk me through a project you are proud of\? \(\d+\.\d s of speech\)")
    pause(app)
    print(f"candidate mode: the microphone's speech was answered: '{question}'")


def start_service(procs, work, env, repo, port=0, chunk_delay_ms=1000):
    """Starts the dev service on the given port, or on one it picks itself (0); answers it once it
    is up, with the process in `proc`. Its log goes on in work/service.log across restarts."""
    log = work / "service.log"
    mark = log.stat().st_size if log.exists() else 0
    # Pieces far enough apart that a loaded machine still renders each one on its own.
    proc = procs.start("dev-service", ["node", str(repo / "tools/dev-service/server.mjs")],
                       env={**env, "QV_DEV_SERVICE_PORT": str(port),
                            "QV_DEV_SERVICE_CHUNK_DELAY_MS": str(chunk_delay_ms)},
                       stdout=open(log, "a"), stderr=subprocess.STDOUT)

    def listening():
        text = log.read_bytes()[mark:].decode(errors="replace")
        if proc.poll() is not None:
            raise Failure("the dev service exited: " + text)
        found = re.search(r"listening on (http://127\.0\.0\.1:\d+)", text)
        return found and found.group(1)

    service = Service(wait_for("the dev service's address", listening, 30))
    service.proc = proc
    wait_for("the dev service", service.up, 20)
    return service


def private_desktop(procs, work, compositor=True):
    """A private home, an Xvfb display with openbox (and xcompmgr) and a PulseAudio server with a
    null sink, all under `work`; answers the environment to run the application in."""
    home, runtime = work / "home", work / "runtime"
    for d in (home, runtime, work / "eval"):
        d.mkdir()
    runtime.chmod(0o700)
    env = {k: v for k, v in os.environ.items()
           if k not in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE")}
    env.update(HOME=str(home), XDG_DATA_HOME=str(home / ".local/share"), XDG_CONFIG_HOME=str(home / ".config"),
               XDG_CACHE_HOME=str(home / ".cache"), XDG_RUNTIME_DIR=str(runtime), NO_AT_BRIDGE="1",
               QV_TEST_EMAIL="demo@quorvenith.test", QV_TEST_PASSWORD="demo-password")
    env["DISPLAY"] = start_display(procs, work)
    os.environ["DISPLAY"] = env["DISPLAY"]
    procs.start("openbox", ["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The window manager announces its desktops once it manages the screen.
    wait_for("openbox", lambda: subprocess.run(["xdotool", "get_num_desktops"], env=env, capture_output=True,
                                               timeout=10).stdout.strip() not in (b"", b"0"), 15)
    if compositor:
        procs.start("xcompmgr", ["xcompmgr"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    start_pulse(procs, work, env)
    for key in ("PULSE_RUNTIME_PATH", "PULSE_SERVER", "PULSE_COOKIE"):
        os.environ[key] = env[key]
    return env


def run(args, procs, work):
    env = private_desktop(procs, work)
    home, eval_dir = work / "home", work / "eval"

    service = start_service(procs, work, env, args.repo)

    install_models(home / ".local/share/app.quorvenith.desktop", args.fixtures, args.silero)
    wav = work / "speech.wav"
    subprocess.run(["espeak-ng", "-v", "en-us", "-s", "150", "-w", str(wav), PHRASE], check=True)

    # A copy of the application, so that a test can take its region selector away.
    binary = install_beside(args.app, args.selector, work)

    log_path = work / "app.log"
    app_env = {**env, "QV_E2E_SERVICE": service.base, "QUORVENITH_LOG": "info", "QUORVENITH_LOG_STYLE": "never",
               "QUORVENITH_TEST_EVAL_DIR": str(eval_dir)}
    proc = procs.start("app", [str(binary)], env=app_env, stdout=open(log_path, "w"), stderr=subprocess.STDOUT)
    app = App(proc, log_path, eval_dir)
    try:
        sign_in_and_onboard(app, env)
        new_interviewer_session(app)
        created = [r for r in service.get("/__control/log")["requests"]
                   if r.get("method") == "POST" and r.get("path") == "/interviews"]
        if not created:
            raise Failure("the wizard created no interview at the service")
        cloud_path(app, service, wav, env)
        local_path(app, service, wav, env)
        screenshot_selector_missing(app, service, binary.with_name("qv-screencapture"))
        screenshot_shortcut(app, service)
        candidate_session(app, service, wav, env)
    except Failure:
        print("---- application log ----\n" + app.log()[-6000:], file=sys.stderr)
        print("---- service log ----\n" + (work / "service.log").read_text()[-2000:], file=sys.stderr)
        try:
            for i, session in enumerate(service.sessions()):
                print(f"---- service session {i}: {session['audioFrames']} audio frames, "
                      f"messages {json.dumps(session['messages'])[:600]}", file=sys.stderr)
            if proc.poll() is None:
                print("---- overlay: " + json.dumps(overlay_messages(app))[:2000], file=sys.stderr)
        except (OSError, Failure) as e:
            print(f"(no more state: {e})", file=sys.stderr)
        raise
    finally:
        procs.stop(proc)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", type=Path, required=True)
    parser.add_argument("--repo", type=Path, required=True)
    parser.add_argument("--fixtures", type=Path, required=True)
    parser.add_argument("--silero", type=Path, required=True)
    parser.add_argument("--selector", type=Path, required=True, help="the region screenshot tool")
    args = parser.parse_args()
    become_subreaper()
    procs = Processes()
    work = Path(tempfile.mkdtemp(prefix="qv-e2e."))
    started = time.monotonic()
    status = 0
    try:
        run(args, procs, work)
        print(f"end to end: passed in {time.monotonic() - started:.0f}s")
    except (Failure, subprocess.CalledProcessError, OSError) as e:
        print(f"end to end: FAILED: {e}", file=sys.stderr)
        status = 1
    finally:
        procs.stop_all()
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
