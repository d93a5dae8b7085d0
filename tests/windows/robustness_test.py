#!/usr/bin/python3
"""The Windows backend under Wine against the stand-in runtime (tests/windows/fake_loader) when
the runtime is slow, fails or goes away, and on a small screen:

- the environment answers late: the main window is on screen before it does;
- the environment never answers: start-up gives up after its bound with the fatal line;
- the quit message, or the user closing the window, while set-up waits: exit code 0;
- a failure after the web view's window was subclassed: the fatal line, no crash, the
  controller closed;
- the page's renderer exits, then the browser process: the page is reloaded, then the web
  view is created again with the same scripts and handlers;
- the renderer unresponsive: a short hang leaves the page alone; a long one asks once (the
  question's dialog), "Reload" replaces the web view with a new one at the page's address (a
  reload would go through the busy renderer) and "Wait" leaves it, with no second question;
- a 1366 x 768 screen: the window is fitted to it and fully on it.

usage: robustness_test.py <session dir> <exe> <fake loader dll> <window_texts.exe> <artifacts dir>
Screenshots: <artifacts>/early-window.png, <artifacts>/small-screen-1366x768.png.
"""
import os
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
from private_session import PrivateSession  # noqa: E402
from records import json_lines, named, read_records  # noqa: E402
from wine_session import Session, wait_for  # noqa: E402

session_dir, exe, fake_loader, window_texts, artifacts = sys.argv[1:6]
session = Session.load(session_dir)
problems = []
FATAL_EXIT = 3  # TerminateProcess's code for a failed start


def expect(what, condition, detail=""):
    if not condition:
        problems.append(f"{what} {detail}".strip())


def main_window():
    result = session.run([window_texts, "Tavrolinde"])
    tops = json_lines(result.stdout)
    tops = [w for w in tops if w["parent"] == 0]
    return tops[0] if len(tops) == 1 else None


class Run:
    """One start of the program in a folder of its own, with the stand-in beside it."""

    def __init__(self, name, environment):
        self.folder = os.path.join(work, name)
        os.makedirs(self.folder)
        program = os.path.join(self.folder, "tavrolinde-desktop.exe")
        shutil.copy(exe, program)
        shutil.copy(fake_loader, os.path.join(self.folder, "WebView2Loader.dll"))
        self.log = os.path.join(self.folder, "calls.log")
        self.stderr = os.path.join(self.folder, "stderr.txt")
        extra = {"TAVROLINDE_FAKE_WEBVIEW_LOG": "Z:" + self.log.replace("/", "\\")}
        extra.update(environment)
        with open(os.path.join(self.folder, "stdout.txt"), "wb") as out, open(self.stderr, "wb") as err:
            self.process = session.start([program], out, err, extra_env=extra, cwd=self.folder)

    def calls(self):
        return read_records(self.log)

    def errors(self):
        return open(self.stderr, "rb").read().decode(errors="replace")

    def end(self, timeout=30):
        """The exit code, or None after killing a process that did not end."""
        if wait_for(lambda: self.process.poll() is not None, timeout):
            return self.process.poll()
        os.killpg(self.process.pid, signal.SIGKILL)
        return None


work = tempfile.mkdtemp(prefix="robustness-")
# The stand-in's page also clicks external links: the prefix's browser and mail program do nothing.
for kind in ("Browsers", "Mailers"):
    session.run(["reg", "add", "HKCU\\Software\\Wine\\WineBrowser", "/v", kind, "/d", "true", "/f"])
try:
    # ---- a slow runtime: the window is there before the environment is ----------------------
    run = Run("early", {"TAVROLINDE_FAKE_ENVIRONMENT_DELAY_MS": "8000"})
    early = wait_for(lambda: named(run.calls(), "create environment") and (main_window() or {}).get("visible"), 60)
    expect("slow runtime: the window is visible while the environment is awaited", early)
    expect("slow runtime: ... and before it completed", not named(run.calls(), "environment completed"),
           str(run.calls()[-3:]))
    session.screenshot(os.path.join(artifacts, "early-window.png"))
    expect("slow runtime: the start page once the runtime answered",
           wait_for(lambda: named(run.calls(), "navigate"), 60))
    session.run([window_texts, "--close", "Tavrolinde"])
    expect("slow runtime: closing the window ends with 0", run.end() == 0, run.errors()[-500:])

    # ---- quit while set-up waits: the quit message, or the user closing the window ------------
    for name, environment, action in [
        ("quit-message", {"TAVROLINDE_FAKE_ENVIRONMENT_DELAY_MS": "20000", "TAVROLINDE_FAKE_QUIT_AFTER_MS": "2000"},
         None),
        ("closed-during-setup", {"TAVROLINDE_FAKE_ENVIRONMENT_DELAY_MS": "20000"}, "close"),
    ]:
        run = Run(name, environment)
        if action:
            wait_for(lambda: (main_window() or {}).get("visible"), 60)
            session.run([window_texts, "--close", "Tavrolinde"])
        code = run.end(60)
        expect(f"{name}: exit code 0", code == 0, f"(exit {code}, stderr {run.errors()[-500:]!r})")
        expect(f"{name}: no fatal line", "Failed to setup app" not in run.errors(), repr(run.errors()))
        expect(f"{name}: the environment was still awaited", not named(run.calls(), "environment completed"))

    # ---- a runtime that never answers: the bound, then the fatal line ---------------------------
    run = Run("never", {"TAVROLINDE_FAKE_ENVIRONMENT_DELAY_MS": "never"})
    code = run.end(90)
    expect("hung runtime: start-up fails", code == FATAL_EXIT, f"(exit {code})")
    expect("hung runtime: the fatal line names the bound", run.errors().strip() ==
           "Failed to setup app: cannot create the web view environment: "
           "no answer from the WebView2 runtime within 30 s", repr(run.errors()))

    # ---- a failure after the host window was subclassed -----------------------------------------
    run = Run("late-failure", {"TAVROLINDE_FAKE_FAIL_NAVIGATE": "1"})
    code = run.end(60)
    log = run.calls()
    expect("late failure: start-up fails (no crash)", code == FATAL_EXIT, f"(exit {code}, stderr {run.errors()!r})")
    expect("late failure: one fatal line", run.errors().startswith("Failed to setup app: cannot start loading the page")
           and run.errors().count("\n") == 1, repr(run.errors()))
    expect("late failure: the controller was closed", named(log, "controller close"), str(log[-5:]))
    expect("late failure: no undeclared slot", not named(log, "unexpected slot"), str(named(log, "unexpected slot")))

    # ---- the renderer exits, then the browser process ----------------------------------------------
    run = Run("process-failures", {"TAVROLINDE_FAKE_SERVICE_HOST": "tavrolinde.com",
                                   "TAVROLINDE_FAKE_PROCESS_FAILURES": "1,0"})
    recreated = wait_for(lambda: len(named(run.calls(), "navigate")) == 2, 120)
    log = run.calls()
    expect("process failures: the web view created again", recreated, str(log[-5:]))
    failures = [i for i, e in enumerate(log) if e["call"] == "process failed"]
    if len(failures) == 2:
        renderer, browser = failures
        between = [e["call"] for e in log[renderer:browser]]
        expect("renderer exited: the page reloaded", "reload" in between, str(between))
        after = [e["call"] for e in log[browser:]]
        expect("browser exited: the controller closed, then a new environment and controller",
               after[:4] == ["process failed", "controller close", "create environment", "environment completed"]
               and "create controller" in after, str(after))
        first_scripts = [e["script"] for e in log[:renderer] if e["call"] == "add script"]
        again_scripts = [e["script"] for e in log[browser:] if e["call"] == "add script"]
        expect("browser exited: the same page scripts again (same invoke key)",
               first_scripts and first_scripts == again_scripts)
        for handler in ("add_NavigationStarting", "add_WebResourceRequested", "add_WebMessageReceived",
                        "add_WindowCloseRequested", "add_ProcessFailed", "add filter"):
            expect(f"browser exited: {handler} again", len(named(log, handler)) == 2)
        expect("browser exited: the same start page", len({e["uri"] for e in named(log, "navigate")}) == 1)
    else:
        problems.append(f"process failures: two failures played, got {failures}")
    expect("process failures: the window stayed", (main_window() or {}).get("visible"))
    expect("process failures: no undeclared slot", not named(log, "unexpected slot"), str(named(log, "unexpected slot")))
    session.run([window_texts, "--close", "Tavrolinde"])
    expect("process failures: closing the window ends with 0", run.end() == 0, run.errors()[-500:])

    # ---- an unresponsive renderer: left alone, then asked about once --------------------------------
    QUESTION = "Tavrolinde: page not responding"

    def unresponsive(from_ms, to_ms):
        return [f"2@{t}" for t in range(from_ms, to_ms + 1, 5000)]

    def question_open():
        return [w for w in session_windows(QUESTION) if w["parent"] == 0 and w["visible"]]

    def session_windows(title):
        result = session.run([window_texts, title])
        return json_lines(result.stdout)

    def failures_played(run, count):
        return len(named(run.calls(), "process failed")) >= count

    def replaced(run):
        return named(run.calls(), "controller close") and len(named(run.calls(), "create controller")) == 2

    # A hang of 10 s, 20 s of silence, then one of 25 s: only the second is asked about (at a
    # report 20 s or more into it, so one of its last two), and "Reload" brings a new web view.
    reports = unresponsive(0, 10000) + unresponsive(30000, 55000)
    run = Run("hang-reload", {"TAVROLINDE_FAKE_SERVICE_HOST": "tavrolinde.com",
                              "TAVROLINDE_FAKE_PROCESS_FAILURES": ",".join(reports)})
    expect("short hang: played", wait_for(lambda: failures_played(run, 3), 120))
    asked_early = wait_for(lambda: question_open() or failures_played(run, 4), 60)
    expect("short hang: no question", not question_open(), str(asked_early))
    expect("short hang: no reload", not named(run.calls(), "reload") and not replaced(run))
    asked = wait_for(question_open, 90)
    expect("long hang: the question is asked", asked)
    expect("long hang: not reloaded before the answer", not named(run.calls(), "reload") and not replaced(run))
    expect("long hang: asked 20 s into it, not before",
           len(named(run.calls(), "process failed")) >= len(reports) - 1, str(len(named(run.calls(), "process failed"))))
    if asked:
        session.screenshot(os.path.join(artifacts, "page-not-responding.png"))
        session.run([window_texts, "--click", QUESTION, "Reload"])
        expect("Reload: a new web view", wait_for(lambda: replaced(run), 30), str(run.calls()[-8:]))
        navigated = [e["uri"] for e in named(run.calls(), "navigate")]
        expect("Reload: the new view opens the page's address",
               len(navigated) == 2 and navigated[0] == navigated[1], str(navigated))
        expect("Reload: not through the busy renderer", not named(run.calls(), "reload"))
        expect("Reload: the question closed", wait_for(lambda: not question_open(), 30))
    session.run([window_texts, "--close", "Tavrolinde"])
    expect("hang answered Reload: closing the window ends with 0", run.end() == 0, run.errors()[-500:])

    # A hang of 40 s answered "Wait": no reload, and no second question for the same hang.
    reports = unresponsive(0, 40000)
    run = Run("hang-wait", {"TAVROLINDE_FAKE_SERVICE_HOST": "tavrolinde.com",
                            "TAVROLINDE_FAKE_PROCESS_FAILURES": ",".join(reports)})
    asked = wait_for(question_open, 150)
    expect("long hang (Wait): the question is asked", asked)
    if asked:
        session.run([window_texts, "--click", QUESTION, "Wait"])
        expect("Wait: the question closed", wait_for(lambda: not question_open(), 30))
        asked_again = wait_for(lambda: question_open() or failures_played(run, len(reports)), 60)
        expect("Wait: the rest of the hang played", failures_played(run, len(reports)))
        expect("Wait: not asked again for the same hang", not question_open(), str(asked_again))
        expect("Wait: the page was not reloaded", not named(run.calls(), "reload") and not replaced(run))
    session.run([window_texts, "--close", "Tavrolinde"])
    expect("hang answered Wait: closing the window ends with 0", run.end() == 0, run.errors()[-500:])

    # ---- a 1366 x 768 screen -----------------------------------------------------------------------
    session.stop_wine()  # Wine takes the screen from the display it starts on
    small = PrivateSession(screen="1366x768x24").start()
    try:
        session.env.update(small.env)
        run = Run("small-screen", {})
        shown = wait_for(lambda: named(run.calls(), "navigate") and (main_window() or {}).get("visible"), 120)
        window = main_window() or {}
        expect("1366 x 768: the window shown", shown, str(window))
        if window:
            left, top, right, bottom = window["rect"]
            w_left, w_top, w_right, w_bottom = window["work_area"]
            expect("1366 x 768: the work area is within the screen",
                   0 <= w_left and 0 <= w_top and w_right <= 1366 and w_bottom <= 768, str(window))
            expect("1366 x 768: the whole window on screen",
                   w_left <= left and w_top <= top and right <= w_right and bottom <= w_bottom, str(window))
            expect("1366 x 768: the client area as large as fits",
                   window["client"][0] == (w_right - w_left) - ((right - left) - window["client"][0])
                   and window["client"][1] == (w_bottom - w_top) - ((bottom - top) - window["client"][1]),
                   str(window))
        bounds = [(e["width"], e["height"]) for e in named(run.calls(), "controller bounds")]
        expect("1366 x 768: the web view fills the client area",
               window and bounds[-1:] == [tuple(window["client"])], f"{bounds} {window}")
        session.screenshot(os.path.join(artifacts, "small-screen-1366x768.png"))
        session.run([window_texts, "--close", "Tavrolinde"])
        expect("1366 x 768: closing the window ends with 0", run.end() == 0, run.errors()[-500:])
    finally:
        session.stop_wine()
        small.stop()
        session.env.update(Session.load(session_dir).env)
finally:
    session.run(["reg", "delete", "HKCU\\Software\\Wine\\WineBrowser", "/f"])
    session.stop_wine()
    shutil.rmtree(work, ignore_errors=True)

if problems:
    print("\n".join(problems))
    sys.exit(1)
print("the backend held up on a slow, failing and vanishing stand-in runtime and on a small screen")
