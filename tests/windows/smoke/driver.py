#!/usr/bin/env python3
"""Smoke test of the Windows program as a user gets it: the installer run silently, the
installed copy started against the demo board, checked from outside, then uninstalled silently.

On a Windows machine with the WebView2 Runtime (the workflow .github/workflows/windows-smoke.yml),
from the repository's root, with the Python package websocket-client:

    python tests/windows/smoke/driver.py --setup <tavrolinde-desktop-setup.exe> [--require <check>]...

The installer must come from the windows-smoke preset (scripts/build-windows-smoke.sh): the
program then opens the demo board, which the driver serves on the development URL's port read
from CMakePresets.json (scripts/dev_url.py). The program runs with the automation switch
(TAVROLINDE_AUTOMATION=true) and the runtime's DevTools port (--remote-debugging-port through
the runtime's own WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS variable, appended after the program's
switches).

Under Wine with the stand-in runtime (the test command), the same run on what the stand-in can
show; the checks it cannot support print SKIP with the reason and do not fail:

    driver.py --setup <setup.exe> --stand-in <wine session dir> --loader <stand-in WebView2Loader.dll>

Each check prints one line, "PASS <name>", "FAIL <name>: <why>" or "SKIP <name>: <why>"; the last
line is "<N> passed, <M> failed". Exit code 0 when nothing failed and every --require'd check ran.
"""
import argparse
import json
import os
import pathlib
import re
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time
import urllib.request

ROOT = pathlib.Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "scripts"))
sys.path.insert(0, str(ROOT / "tests" / "windows"))
from dev_url import BOARD_URL, DEV_URL, PORT  # noqa: E402
from records import named, read_records  # noqa: E402

# Every check, in the order it runs. The workflow names each with --require.
CHECKS = [
    "installs-silently",
    "board-loads",
    "bridge-round-trip",
    "toast-in-notification-history",
    "external-link-handed-to-default-handler",
    "service-worker-sees-no-bridge",
    "cross-origin-frame-has-no-bridge",
    "renderer-crash-recovered",
    "browser-process-kill-recovered",
    "hung-page-replaced-on-reload",
    "profile-survives-silent-uninstall",
]

APP_ID = "app.tavrolinde.desktop"
PRODUCT = "Tavrolinde"
DEVTOOLS_PORT = 9229
BRIDGE_PREFIX = "http://ipc.localhost/"
STAND_IN_RUNTIME_KEY = ("HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\"
                        "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}")
WORKER_PATH = "/smoke-worker.js"
# A service worker that keeps the address of every request it sees, and says what it sees of a
# bridge in its own global scope.
WORKER_SCRIPT = b"""
const seen = [];
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (event) => { seen.push(event.request.url); });
self.addEventListener('message', (event) => {
  event.source.postMessage({seen, bridge: typeof self.__tavrolindeBridge,
                            webview: typeof (self.chrome && self.chrome.webview)});
});
"""


class Results:
    def __init__(self):
        self.outcomes = {}

    def record(self, name, outcome, detail=""):
        assert name in CHECKS, name
        self.outcomes[name] = outcome
        print(f"{outcome} {name}" + (f": {detail}" if detail else ""), flush=True)

    def check(self, name, condition, detail=""):
        self.record(name, "PASS" if condition else "FAIL", "" if condition else detail)
        return bool(condition)

    def skip(self, name, reason):
        self.record(name, "SKIP", reason)

    def finish(self, required):
        for name in CHECKS:
            if name not in self.outcomes:
                self.record(name, "FAIL", "not run (an earlier step failed)")
        unknown = [name for name in required if name not in CHECKS]
        failed = sum(1 for o in self.outcomes.values() if o == "FAIL") + len(unknown)
        passed = sum(1 for o in self.outcomes.values() if o == "PASS")
        for name in unknown:
            print(f"FAIL {name}: required, but the driver has no such check")
        skipped = sum(1 for o in self.outcomes.values() if o == "SKIP")
        if skipped:
            print(f"({skipped} skipped)")
        print(f"{passed} passed, {failed} failed", flush=True)
        return 0 if failed == 0 else 1


def wait_for(condition, timeout, interval=0.5):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            value = condition()
        except Exception:  # not there yet (an endpoint starting, a file being written)
            value = None
        if value:
            return value
        time.sleep(interval)
    return None


# ---- where the program runs ---------------------------------------------------------------------

class WindowsMachine:
    """This Windows machine."""
    stand_in = False

    def __init__(self, work):
        self.work = work

    def run(self, args, timeout=180):
        return subprocess.run(args, capture_output=True, timeout=timeout)

    def start(self, args, environment, name):
        out = open(os.path.join(self.work, f"{name}-stdout.txt"), "wb")
        err = open(os.path.join(self.work, f"{name}-stderr.txt"), "wb")
        return subprocess.Popen(args, env=dict(os.environ, **environment), stdout=out, stderr=err)

    def kill(self, process):
        process.kill()

    def variable(self, name):
        return os.environ[name]

    def host_path(self, windows_path):
        return windows_path

    def powershell(self, script, timeout=60):
        return subprocess.run(["powershell", "-NoProfile", "-NonInteractive", "-Command", script],
                              capture_output=True, text=True, timeout=timeout).stdout

    def command_lines(self):
        """(process id, command line) of every process."""
        listing = self.powershell("Get-CimInstance Win32_Process | ForEach-Object "
                                  "{ \"$($_.ProcessId) $($_.CommandLine)\" }")
        return [tuple(line.split(" ", 1)) for line in listing.splitlines() if " " in line]


class WineMachine:
    """A Wine session of the Windows tests (tests/windows/wine_session.py)."""
    stand_in = True

    def __init__(self, work, session_dir):
        from wine_session import Session
        self.work = work
        self.session = Session.load(session_dir)
        self.session.env["WINEDLLOVERRIDES"] += ";winemenubuilder.exe=d"

    def run(self, args, timeout=180):
        return self.session.run(args, timeout=timeout)

    def start(self, args, environment, name):
        out = open(os.path.join(self.work, f"{name}-stdout.txt"), "wb")
        err = open(os.path.join(self.work, f"{name}-stderr.txt"), "wb")
        return self.session.start(args, out, err, extra_env=environment, cwd=self.work)

    def kill(self, process):
        os.killpg(process.pid, signal.SIGKILL)

    def variable(self, name):
        return self.run(["cmd", "/c", f"echo %{name}%"]).stdout.decode().strip()

    def host_path(self, windows_path):
        drive, rest = windows_path.split(":", 1)
        assert drive.upper() == "C", windows_path
        return os.path.join(self.session.state["prefix"], "drive_c", *[p for p in rest.split("\\") if p])


# ---- the demo board, served here ------------------------------------------------------------------

def serve_board():
    """The demo board on its port, with the service-worker probe beside it."""
    sys.path.insert(0, str(ROOT / "demo"))
    import http.server
    import server as demo

    class Handler(demo.BoardHandler):
        def do_GET(self):
            if self.target()[1] == WORKER_PATH:
                self.send(200, WORKER_SCRIPT, "text/javascript; charset=utf-8")
            else:
                super().do_GET()

    board = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
    board.daemon_threads = True
    board.loaded_file = None
    board.verbose = False
    threading.Thread(target=board.serve_forever, daemon=True).start()
    return board


# ---- DevTools ---------------------------------------------------------------------------------

def devtools_targets():
    with urllib.request.urlopen(f"http://127.0.0.1:{DEVTOOLS_PORT}/json", timeout=5) as answer:
        return json.load(answer)


def board_target(other_than=None):
    """The board's page target; with `other_than`, one with another target id."""
    return next((t for t in devtools_targets()
                 if t.get("type") == "page" and t.get("url", "").startswith(BOARD_URL)
                 and (other_than is None or t["id"] != other_than)), None)


class Page:
    """One DevTools connection to a target."""

    def __init__(self, target):
        import websocket  # websocket-client; only the real run needs it
        self.socket = websocket.create_connection(target["webSocketDebuggerUrl"], timeout=30)
        self.next_id = 0
        self.events = []

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(json.dumps(message["error"]))
                return message.get("result", {})
            self.events.append(message)

    def post(self, method, **params):
        """Sends a call and does not wait for its answer (a busy renderer may never give one);
        the connection is good for nothing else afterwards."""
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))

    def evaluate(self, expression, context=None):
        """The expression's value (awaited when a promise), or raises with the page's error."""
        params = {"expression": expression, "awaitPromise": True, "returnByValue": True}
        if context is not None:
            params["contextId"] = context
        result = self.call("Runtime.evaluate", **params)
        if "exceptionDetails" in result:
            raise RuntimeError(json.dumps(result["exceptionDetails"])[:500])
        return result["result"].get("value")

    def close(self):
        try:
            self.socket.close()
        except Exception:
            pass


def loaded_board(other_than=None, timeout=90):
    """A connection to the board once it has finished loading, or None; with `other_than`, in a
    page target with another id."""
    def ready():
        target = board_target(other_than)
        if not target:
            return None
        page = Page(target)
        if page.evaluate("document.readyState") == "complete":
            return page
        page.close()
        return None
    return wait_for(ready, timeout, 1.0)


INVOKE = "window.tavrolinde.core.invoke"


def round_trip(page):
    return page.evaluate(f"{INVOKE}('plugin:notification|is_permission_granted')") is True


# ---- the checks on a real runtime ---------------------------------------------------------------

def check_page(results, machine, program, nonce):
    page = loaded_board()
    if not results.check("board-loads", page, f"no loaded page at {BOARD_URL} within 90 s"):
        return
    # Kept in the profile, which must survive the uninstall at the end.
    page.evaluate(f"localStorage.setItem('smoke', {json.dumps(nonce)}); true")
    try:
        results.check("bridge-round-trip", round_trip(page), "is_permission_granted did not answer true")
    except Exception as error:
        results.check("bridge-round-trip", False, str(error))

    # A toast the page raises, looked for in the notification history of the installed identity.
    title = f"Smoke test {nonce}"
    try:
        sent = page.evaluate(f"{INVOKE}('plugin:notification|notify', "
                             f"{{options: {{title: {json.dumps(title)}, body: 'from the smoke test'}}}})"
                             ".then(() => 'sent')")
        script = (
            "[Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, "
            "ContentType = WindowsRuntime] | Out-Null; "
            f"[Windows.UI.Notifications.ToastNotificationManager]::History.GetHistory('{APP_ID}') | "
            "ForEach-Object { $_.Content.GetXml() }")
        shown = wait_for(lambda: title in machine.powershell(script), 30, 2.0)
        results.check("toast-in-notification-history", sent == "sent" and shown,
                      f"notify answered {sent!r}; the history of {APP_ID} has no toast titled {title!r}")
    except Exception as error:
        results.check("toast-in-notification-history", False, str(error))

    # A link to another site: the page stays, the default handler gets the link.
    external = f"https://example.org/tavrolinde-smoke-{nonce}"
    try:
        page.evaluate(f"location.href = {json.dumps(external)}; true")
        launched = wait_for(lambda: [c for _, c in machine.command_lines() if external in c], 30, 2.0)
        time.sleep(2)
        stayed = page.evaluate("location.href").startswith(BOARD_URL)
        results.check("external-link-handed-to-default-handler", launched and stayed,
                      f"handed over: {bool(launched)}, the page stayed: {stayed}")
    except Exception as error:
        results.check("external-link-handed-to-default-handler", False, str(error))

    # A service worker of the page sees no bridge traffic: a round trip under its control sends
    # nothing it can see, and its scope has no bridge.
    try:
        report = page.evaluate(
            "(async () => {"
            f"  const registration = await navigator.serviceWorker.register({json.dumps(WORKER_PATH)}, {{scope: '/'}});"
            "  await navigator.serviceWorker.ready;"
            "  if (!navigator.serviceWorker.controller) await new Promise((done) =>"
            "    navigator.serviceWorker.addEventListener('controllerchange', done, {once: true}));"
            "  await fetch('/board.css');"
            f"  const granted = await {INVOKE}('plugin:notification|is_permission_granted');"
            "  const answer = new Promise((done) => navigator.serviceWorker.addEventListener("
            "    'message', (event) => done(event.data), {once: true}));"
            "  navigator.serviceWorker.controller.postMessage('report');"
            "  const data = await answer;"
            "  await registration.unregister();"
            "  return Object.assign(data, {granted});"
            "})()")
        seen = report.get("seen", [])
        results.check("service-worker-sees-no-bridge",
                      report.get("granted") is True and any(u.endswith("/board.css") for u in seen)
                      and not any(u.startswith(BRIDGE_PREFIX) for u in seen)
                      and report.get("bridge") == "undefined" and report.get("webview") == "undefined",
                      json.dumps(report)[:500])
    except Exception as error:
        results.check("service-worker-sees-no-bridge", False, str(error))

    # A frame of another origin (127.0.0.1 is another site than localhost) gets no bridge.
    frame_url = BOARD_URL.replace("//localhost:", "//127.0.0.1:", 1) + "?frame"
    try:
        page.evaluate("new Promise((done) => { const frame = document.createElement('iframe');"
                      f" frame.src = {json.dumps(frame_url)}; frame.onload = () => done(true);"
                      " document.body.appendChild(frame); })")
        results.check("cross-origin-frame-has-no-bridge", frame_has_no_bridge(page, frame_url),
                      "the frame has window.__tavrolindeBridge (or could not be reached)")
    except Exception as error:
        results.check("cross-origin-frame-has-no-bridge", False, str(error))
    page.close()

    # The renderer crashes: the program reloads the page.
    try:
        crashing = Page(board_target())
        try:
            crashing.call("Page.crash")
        except Exception:
            pass  # the connection goes with the renderer
        crashing.close()
        time.sleep(3)
        page = loaded_board()
        results.check("renderer-crash-recovered", page and round_trip(page) and program.poll() is None,
                      "the board did not come back with a working bridge")
        if page:
            page.close()
    except Exception as error:
        results.check("renderer-crash-recovered", False, str(error))

    # The browser process is killed: the program starts the web view again (the runtime reads
    # the DevTools port from the environment again).
    try:
        browser = [pid for pid, line in machine.command_lines()
                   if "msedgewebview2" in line.lower() and f"--remote-debugging-port={DEVTOOLS_PORT}" in line
                   and "--type=" not in line]
        for pid in browser:
            machine.run(["taskkill", "/F", "/PID", pid])
        time.sleep(3)
        page = loaded_board()
        results.check("browser-process-kill-recovered",
                      browser and page and round_trip(page) and program.poll() is None,
                      f"browser processes killed: {browser}; the board did not come back with a working bridge")
        if page:
            page.evaluate(f"localStorage.setItem('smoke', {json.dumps(nonce)}); true")
            page.close()
    except Exception as error:
        results.check("browser-process-kill-recovered", False, str(error))

    try:
        check_hang(results, program)
    except Exception as error:
        results.check("hung-page-replaced-on-reload", False, str(error))


HANG_QUESTION = "Tavrolinde: page not responding"
TDM_CLICK_BUTTON = 0x0400 + 102  # WM_USER + 102
RELOAD_BUTTON_ID = 100  # the program's id for the question's accept button


def check_hang(results, program):
    """The board made to loop forever: once the runtime has reported the renderer unresponsive
    for a while, the program asks; Reload brings the board back in a new web view (a DevTools
    target of its own) with a working bridge."""
    import ctypes
    user32 = ctypes.windll.user32
    user32.FindWindowW.restype = ctypes.c_void_p
    user32.PostMessageW.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_size_t, ctypes.c_ssize_t]
    hung_target = board_target()
    hung = Page(hung_target)
    hung.evaluate("setTimeout(() => { for (;;) {} }, 0), true")
    started = time.monotonic()
    dialog = None
    # The runtime notices a renderer that stopped answering when input waits on it.
    while time.monotonic() - started < 150 and not dialog:
        hung.post("Input.dispatchKeyEvent", type="keyDown", windowsVirtualKeyCode=65, key="a", text="a")
        hung.post("Input.dispatchKeyEvent", type="keyUp", windowsVirtualKeyCode=65, key="a")
        time.sleep(2)
        dialog = user32.FindWindowW(None, HANG_QUESTION)
    asked_after = time.monotonic() - started
    hung.close()
    if not dialog or program.poll() is not None:
        results.check("hung-page-replaced-on-reload", False,
                      f"no question {HANG_QUESTION!r} within {asked_after:.0f} s")
        return
    user32.PostMessageW(dialog, TDM_CLICK_BUTTON, RELOAD_BUTTON_ID, 0)

    page = loaded_board(other_than=hung_target["id"], timeout=60)
    results.check("hung-page-replaced-on-reload",
                  page and round_trip(page) and program.poll() is None and not user32.FindWindowW(None, HANG_QUESTION),
                  f"asked after {asked_after:.0f} s; after Reload the board did not come back in a new web view "
                  f"with a working bridge (targets: {[(t.get('type'), t.get('url')) for t in devtools_targets()]})")
    if page:
        page.close()


def frame_has_no_bridge(page, frame_url):
    """Evaluates in the frame: its own target when it runs in a process of its own, otherwise
    its default execution context in the page's target."""
    target = wait_for(lambda: next((t for t in devtools_targets()
                                    if t.get("type") == "iframe" and t.get("url") == frame_url), None), 10)
    expression = "typeof window.__tavrolindeBridge === 'undefined'"
    if target:
        frame = Page(target)
        try:
            return frame.evaluate(expression) is True
        finally:
            frame.close()
    frames = page.call("Page.getFrameTree")["frameTree"].get("childFrames", [])
    frame_id = next((f["frame"]["id"] for f in frames if f["frame"].get("url") == frame_url), None)
    if not frame_id:
        return False
    page.events.clear()
    page.call("Runtime.enable")
    contexts = [e["params"]["context"] for e in page.events if e.get("method") == "Runtime.executionContextCreated"]
    context = next((c["id"] for c in contexts
                    if c.get("auxData", {}).get("frameId") == frame_id and c.get("auxData", {}).get("isDefault")), None)
    return context is not None and page.evaluate(expression, context) is True


# ---- the checks on the stand-in runtime -----------------------------------------------------------


def check_stand_in(results, machine, log, launched_log, program):
    done = wait_for(lambda: named(read_records(log), "scenario done") and len(named(read_records(log), "navigate")) >= 2, 180, 1.0)
    entries = read_records(log)
    results.check("board-loads", [e["uri"] for e in named(entries, "navigate")][:1] == [BOARD_URL],
                  f"navigated to {[e['uri'] for e in named(entries, 'navigate')]}")
    # The stand-in's web message (is_permission_granted, callback 21) answered with a script.
    answered = any(re.search(r"\(21,\s*true\)", e["script"]) for e in named(entries, "execute script"))
    results.check("bridge-round-trip", named(entries, "web message") and answered,
                  "the stand-in's bridge message got no answer in the page")
    results.skip("toast-in-notification-history",
                 "Wine's Windows Runtime shows no toasts and keeps no notification history")
    decisions = {e["uri"]: e["cancelled"] for e in named(entries, "navigation starting")}
    external = "https://example.org/a?b=1#c"
    handed = wait_for(lambda: external in open(launched_log).read().splitlines(), 30)
    results.check("external-link-handed-to-default-handler", decisions.get(external) is True and handed,
                  f"cancelled: {decisions.get(external)}, handed over: {bool(handed)}")
    results.skip("service-worker-sees-no-bridge", "the stand-in runtime runs no page script")
    results.skip("cross-origin-frame-has-no-bridge", "the stand-in runtime has no frames")
    # The stand-in plays the renderer exiting, then the browser process (TAVROLINDE_FAKE_PROCESS_FAILURES).
    kinds = [e["kind"] for e in named(entries, "process failed")]
    order = [e["call"] for e in entries if e["call"] in ("process failed", "reload", "create environment", "navigate")]
    results.check("renderer-crash-recovered", kinds[:1] == [1] and order[order.index("process failed") + 1:][:1] == ["reload"]
                  if "process failed" in order else False, f"after the renderer exited: {order}")
    results.check("browser-process-kill-recovered",
                  done and kinds == [1, 0] and order[-2:] == ["create environment", "navigate"]
                  and program.poll() is None, f"after the browser process exited: {order}")
    results.skip("hung-page-replaced-on-reload", "the stand-in runtime runs no page script to hang "
                 "(windows.wine_robustness_on_stand_in_runtime plays the reports and answers Reload)")


# ---- the run ----------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--setup", required=True, help="the installer (windows-smoke preset)")
    parser.add_argument("--require", action="append", default=[], help="a check that must run")
    parser.add_argument("--stand-in", help="Wine session folder: run there on the stand-in runtime")
    parser.add_argument("--loader", help="the stand-in WebView2Loader.dll (with --stand-in)")
    parser.add_argument("--work", help="folder for the program's output (default: ./smoke-work)")
    args = parser.parse_args()
    if bool(args.stand_in) != bool(args.loader):
        parser.error("--stand-in and --loader go together")

    work = os.path.abspath(args.work or "smoke-work")
    os.makedirs(work, exist_ok=True)
    machine = WineMachine(work, args.stand_in) if args.stand_in else WindowsMachine(work)
    results = Results()
    nonce = f"{os.getpid()}-{int(time.time())}"
    setup = os.path.abspath(args.setup)
    board = None if machine.stand_in else serve_board()
    local_app_data = machine.variable("LOCALAPPDATA")
    installed = f"{local_app_data}\\Programs\\{PRODUCT}\\tavrolinde-desktop.exe"
    uninstaller = f"{local_app_data}\\Programs\\{PRODUCT}\\uninstall.exe"
    profile = machine.host_path(f"{local_app_data}\\{APP_ID}")
    program = None
    environment = {"TAVROLINDE_AUTOMATION": "true"}
    launched_log = os.path.join(work, "launched.log")
    log = os.path.join(work, "stand-in-calls.log")
    try:
        if machine.stand_in:
            prepare_stand_in(machine, args.loader, work, launched_log)
            environment.update({
                "TAVROLINDE_FAKE_WEBVIEW_LOG": "Z:" + log.replace("/", "\\"),
                "TAVROLINDE_FAKE_PAGE_ORIGIN": DEV_URL.rstrip("/"),
                "TAVROLINDE_FAKE_PROCESS_FAILURES": "1,0"})
        else:
            environment["WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"] = f"--remote-debugging-port={DEVTOOLS_PORT}"

        result = machine.run([setup, "/S"], timeout=300)
        if not results.check("installs-silently",
                             result.returncode == 0 and os.path.exists(machine.host_path(installed)),
                             f"exit {result.returncode}; {installed} exists: "
                             f"{os.path.exists(machine.host_path(installed))}"):
            return results.finish(args.require)

        program = machine.start([installed], environment, "program")
        if machine.stand_in:
            check_stand_in(results, machine, log, launched_log, program)
            # What the real runtime writes there; the stand-in writes nothing.
            os.makedirs(os.path.join(profile, "EBWebView", "Default", "Local Storage"), exist_ok=True)
            with open(os.path.join(profile, "EBWebView", "Default", "Local Storage", "smoke"), "w") as f:
                f.write(nonce)
        else:
            check_page(results, machine, program, nonce)

        # The silent uninstall closes the running program (and waits for its processes), removes
        # the program and keeps the user's profile, with what the page stored in it.
        result = machine.run([uninstaller, "/S"], timeout=180)
        gone = wait_for(lambda: not os.path.exists(machine.host_path(installed)), 90, 1.0)
        ended = wait_for(lambda: program.poll() is not None, 60, 1.0)
        stored = holds_text(os.path.join(profile, "EBWebView", "Default", "Local Storage"), nonce)
        results.check("profile-survives-silent-uninstall", result.returncode == 0 and gone and ended and stored,
                      f"exit {result.returncode}, program removed: {bool(gone)}, program ended: {bool(ended)}, "
                      f"the page's stored value still in the profile: {stored}")
    finally:
        if program is not None and program.poll() is None:
            machine.kill(program)
        if board:
            board.shutdown()
        if machine.stand_in:
            clean_up_stand_in(machine, profile)
    return results.finish(args.require)


def holds_text(folder, text):
    """Whether a file under the folder holds the text (as Latin-1 or UTF-16, as the runtime's
    storage writes it)."""
    wanted = (text.encode("latin-1"), text.encode("utf-16-le"))
    for path in pathlib.Path(folder).rglob("*"):
        try:
            data = path.read_bytes() if path.is_file() else b""
        except OSError:
            continue
        if any(w in data for w in wanted):
            return True
    return False


def prepare_stand_in(machine, loader, work, launched_log):
    """The stand-in registered as the user's runtime (as our discovery finds one), and a
    recorder as the prefix's default browser."""
    runtime_dll = machine.host_path("C:\\smoke-runtime\\120.0.2210.91\\EBWebView\\x64\\EmbeddedBrowserWebView.dll")
    os.makedirs(os.path.dirname(runtime_dll), exist_ok=True)
    shutil.copy(loader, runtime_dll)
    machine.run(["reg", "add", STAND_IN_RUNTIME_KEY, "/v", "EBWebView", "/d", "C:\\smoke-runtime\\120.0.2210.91", "/f"])
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    recorder = os.path.join(bin_dir, "tavrolinde-url-recorder")
    with open(recorder, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{launched_log}"\n')
    os.chmod(recorder, os.stat(recorder).st_mode | stat.S_IEXEC)
    open(launched_log, "w").close()
    machine.session.env["PATH"] = bin_dir + os.pathsep + machine.session.env["PATH"]
    for kind in ("Browsers", "Mailers"):
        machine.run(["reg", "add", "HKCU\\Software\\Wine\\WineBrowser", "/v", kind, "/d", "tavrolinde-url-recorder", "/f"])


def clean_up_stand_in(machine, profile):
    """What the run added to the shared prefix."""
    machine.run(["reg", "delete", STAND_IN_RUNTIME_KEY, "/f"])
    machine.run(["reg", "delete", "HKCU\\Software\\Wine\\WineBrowser", "/f"])
    shutil.rmtree(machine.host_path("C:\\smoke-runtime"), ignore_errors=True)
    shutil.rmtree(profile, ignore_errors=True)
    machine.session.stop_wine()


if __name__ == "__main__":
    sys.exit(main())
