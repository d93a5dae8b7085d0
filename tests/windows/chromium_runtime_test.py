#!/usr/bin/python3
"""The Windows program end to end under Wine on a real engine: the Chromium-backed stand-in
runtime (tests/windows/chromium_runtime: its WebView2Loader.dll beside the executable, its
adapter driving Debian's Chromium) serves the program's production start page
https://tavrolinde.com/board from a local server, so real pages meet the program's handlers.

usage: chromium_runtime_test.py <session dir> <exe> <loader dll> <window_texts.exe> <artifacts dir>
                                [scenario ...]

Each scenario runs the program afresh; the board's screenshots go to the artifacts folder.
"""
import json
import os
import pathlib
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(REPO / "tests" / "e2e"))
from records import json_lines  # noqa: E402
from wine_session import Session, wait_for  # noqa: E402
from board_server import BoardServer  # noqa: E402

session_dir, exe, loader, window_texts, artifacts = sys.argv[1:6]
only = set(sys.argv[6:])
session = Session.load(session_dir)
ADAPTER = HERE / "chromium_runtime" / "adapter.mjs"
BOARD_URL = "https://tavrolinde.com/board"
problems = []
work = pathlib.Path(tempfile.mkdtemp(prefix="chromium-runtime-"))


def expect(what, condition, detail=""):
    if not condition:
        problems.append(f"{what} {detail}".strip())
        print(f"FAILED: {what} {detail}".strip(), flush=True)
    return condition


def windows(title):
    result = session.run([window_texts, title])
    return json_lines(result.stdout)


def main_window():
    tops = [w for w in windows("Tavrolinde") if w["parent"] == 0]
    return tops[0] if len(tops) == 1 else None


# The default browser and mail program of the prefix: a recorder of what the program launched.
bin_dir = work / "bin"
bin_dir.mkdir()
launched_log = work / "launched.log"
recorder = bin_dir / "tavrolinde-url-recorder"
recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{launched_log}"\n')
recorder.chmod(recorder.stat().st_mode | stat.S_IEXEC)
session.env["PATH"] = f"{bin_dir}{os.pathsep}{session.env['PATH']}"
for kind in ("Browsers", "Mailers"):
    session.run(["reg", "add", "HKCU\\Software\\Wine\\WineBrowser", "/v", kind, "/d", "tavrolinde-url-recorder", "/f"])


def launches():
    return launched_log.read_text().splitlines() if launched_log.exists() else []


class DemoServer:
    """demo/server.py on a free port: the demo board, the page the pictures show."""

    def __init__(self, folder):
        self.loaded = folder / "loaded.txt"
        self.process = subprocess.Popen(
            [sys.executable, str(REPO / "demo" / "server.py"), "--port", "0", "--loaded-file", str(self.loaded)],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        line = self.process.stdout.readline()
        self.proxy = "http://127.0.0.1:" + line.strip().rsplit(":", 1)[1].split("/")[0] + "/"

    def stop(self):
        os.killpg(self.process.pid, signal.SIGTERM)
        self.process.wait(10)


class Run:
    """One start of the program on the Chromium-backed runtime, with its adapter and server."""

    def __init__(self, name, board_page="board.html", demo=False, tray=False):
        self.name = name
        self.tray = tray
        self.server = self.board = self.adapter = self.process = self.tray_host = None
        try:
            self._start(board_page, demo)
        except BaseException:
            self.stop()
            raise

    def _start(self, board_page, demo):
        name = self.name
        self.folder = work / name
        self.folder.mkdir()
        if demo:
            self.server = DemoServer(self.folder)
            proxy = self.server.proxy
        else:
            self.server = BoardServer(board_page, BOARD_URL).start()
            proxy = self.server.proxy
        self.board = None if demo else self.server
        self.adapter_log = self.folder / "adapter.log"
        self.adapter = subprocess.Popen(
            [shutil.which("node") or "node", str(ADAPTER), "--board-proxy", proxy, "--log", str(self.adapter_log)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=open(self.folder / "adapter.err", "wb"),
            start_new_session=True)
        first = self.adapter.stdout.readline()
        if not first.startswith(b"{"):
            raise RuntimeError("the adapter did not start (is `npm ci` done?): "
                               + (self.folder / "adapter.err").read_text(errors="replace")[-1000:])
        port = json.loads(first)["port"]
        if self.tray:
            # A notification area for the icon, before the program starts (tray_host.py).
            tray_log = self.folder / "tray.log"
            self.tray_host = subprocess.Popen([sys.executable, str(HERE / "tray_host.py"), str(tray_log)],
                                              env=session.env, start_new_session=True)
            wait_for(lambda: tray_log.exists() and "ready" in tray_log.read_text(), 20)
        program = self.folder / "tavrolinde-desktop.exe"
        shutil.copy(exe, program)
        shutil.copy(loader, self.folder / "WebView2Loader.dll")
        self.stderr_path = self.folder / "stderr.txt"
        with open(self.folder / "stdout.txt", "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = session.start([str(program)], out, err, cwd=str(self.folder),
                                         extra_env={"TAVROLINDE_CHROMIUM_ADAPTER_PORT": str(port)})

    def events(self, name=None):
        if not self.adapter_log.exists():
            return []
        with open(self.adapter_log, encoding="utf-8") as f:
            entries = [json.loads(line) for line in f if line.endswith("\n")]
        return [e for e in entries if name is None or e["event"] == name]

    def first_report(self, key, timeout=120):
        """The board's first report `key`; when it does not come, the failure says what the
        program, the adapter and the page got to (a page that never reports is otherwise
        silent)."""
        try:
            return self.board.report(key, timeout=timeout)
        except AssertionError as error:
            code = self.process.poll()
            events = [e["event"] for e in self.events()]
            raise AssertionError(
                f"{error}\nprogram: {'running' if code is None else f'ended with {code}'}; "
                f"adapter events: {len(events)}, the last: {events[-25:]}; "
                f"adapter errors: {(self.folder / 'adapter.err').read_text(errors='replace')[-800:]!r}; "
                f"program's standard error: {self.stderr()[-1500:]!r}") from None

    def order(self, text):
        self.adapter.stdin.write(text.encode() + b"\n")
        self.adapter.stdin.flush()

    def stderr(self):
        return self.stderr_path.read_bytes().decode(errors="replace")

    def screenshot(self, picture):
        path = os.path.join(artifacts, picture)
        session.screenshot(path)
        return path

    def close(self):
        """Closes the main window as a user would; the program must end with 0."""
        session.run([window_texts, "--close", "Tavrolinde"])
        code = wait_for(lambda: self.process.poll() is not None, 30)
        expect(f"[{self.name}] closing the main window ends the program with 0",
               code and self.process.poll() == 0, f"(exit {self.process.poll()})")

    def stop(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(10)
        if self.adapter:
            self.adapter.stdin.close()
            try:
                self.adapter.wait(20)
            except subprocess.TimeoutExpired:
                os.killpg(self.adapter.pid, signal.SIGKILL)
                self.adapter.wait(10)
        if self.server:
            self.server.stop()
        if self.tray_host:
            os.killpg(self.tray_host.pid, signal.SIGTERM)
            self.tray_host.wait(10)


def dark_share(path, window):
    """The share of the web view's area that is not white in a screenshot (the board's
    background is a light grey; a window the runtime never painted is white)."""
    from PIL import Image
    image = Image.open(path).convert("RGB")
    width, height = window["client"]
    x, y = client_origin(window)
    region = image.crop((x, y, x + width, y + height)).resize((width // 8, height // 8))
    pixels = list(region.getdata())
    return sum(1 for p in pixels if sum(p) < 750) / max(1, len(pixels))


def settled(run, quiet=2.0, timeout=30):
    """Waits until the page has sent no new frame for `quiet` seconds (it has painted what it
    will), so that a screenshot shows the page at rest."""
    deadline = time.monotonic() + timeout
    count, since = -1, time.monotonic()
    while time.monotonic() < deadline:
        now = len(run.events("frame"))
        if now != count:
            count, since = now, time.monotonic()
        elif now and time.monotonic() - since >= quiet:
            return True
        time.sleep(0.25)
    return False


SCENARIOS = {}


def scenario(function):
    SCENARIOS[function.__name__] = function
    return function


@scenario
def board_on_screen():
    """The demo board loads in the program's window and is painted there."""
    run = Run("board_on_screen", demo=True, tray=True)
    try:
        loaded = wait_for(lambda: run.server.loaded.exists() and run.server.loaded.read_text().strip(), 120)
        expect("the demo board reports it is on screen", loaded == BOARD_URL, f"({loaded!r}; {run.stderr()[-1500:]!r})")
        window = wait_for(main_window, 30)
        settled(run)
        picture = run.screenshot("chromium-runtime-board.png")
        if expect("the main window is there", window, str(windows("Tavrolinde"))):
            share = dark_share(picture, window)
            expect("the board is painted in the window (not a white window)", share > 0.5, f"({share:.3f})")
            # The web view's area alone, for the pictures.
            from PIL import Image
            x, y = client_origin(window)
            Image.open(picture).crop((x, y, x + window["client"][0], y + window["client"][1])).save(
                os.path.join(artifacts, "chromium-runtime-board-client.png"))
        # The tray menu over the board (the pictures' tray menu).
        for _ in range(3):
            session.host(["xdotool", "mousemove", "8", "8", "click", "1"])
            if wait_for(lambda: any(l.strip() for l in session.run([window_texts, "--menus"]).stdout.decode().splitlines()), 20):
                run.screenshot("chromium-runtime-tray-menu.png")
                session.host(["xdotool", "key", "Escape"])
                break
        else:
            expect("the tray menu opens over the board", False)
        run.close()
    finally:
        run.stop()


@scenario
def bridge_and_notifications():
    """Bridge calls travel as host messages and are answered in the page; notifications reach
    the toast presenter (Wine has none: one line on standard error says a toast was not shown)."""
    run = Run("bridge_and_notifications", board_page="notify.html")
    board = run.board
    try:
        first = run.first_report("permission-first")
        expect("Notification.permission at first", first == "denied", repr(first))
        requested = board.report("permission-requested", timeout=30)
        expect("requestPermission answered through the bridge", requested == {"answer": "granted", "now": "granted"},
               repr(requested))
        expect("the permission after a reload", board.report("permission-after-reload", timeout=30) == "denied")
        toasts = wait_for(lambda: [l for l in run.stderr().splitlines() if l.startswith("Toasts:")], 30)
        expect("the notifications reached the toast presenter", toasts, repr(run.stderr()[-1500:]))
        messages = run.events("message")
        expect("calls arrived as host messages of the board", messages and all(
            m["source"].startswith("https://tavrolinde.com/") for m in messages), str(messages[:3]))
        expect("no request to the bridge address", not [
            e for e in run.events("resource requested")] and not board.requests_to("ipc.localhost"))
        run.close()
    finally:
        run.stop()


def client_origin(window):
    """The screen position of a window's client area (Wine draws the frame without a window
    manager: the same border on the left, right and bottom)."""
    width, height = window["client"]
    left, top, right, bottom = window["rect"]
    border = (right - left - width) // 2
    return left + border, bottom - border - height


def click(window, point):
    x, y = client_origin(window)
    session.host(["xdotool", "mousemove", str(x + point[0]), str(y + point[1]), "click", "1"])


@scenario
def links():
    """Real clicks on the hostile links of the end-to-end page, through the window's input:
    other hosts and mail go to the default handler unchanged while the page stays; a server
    redirect to another host is cancelled and handed over; new windows open nowhere; the www.
    form of the service host stays in the window."""
    run = Run("links", board_page="links.html")
    board = run.board
    try:
        page = run.first_report("links")
        found = page["links"]
        window = wait_for(main_window, 30)
        settled(run)

        def still_here(what):
            start = len(board.reports)
            value = board.report("alive", timeout=20, after=start)
            expect(f"after {what} the window keeps its page", value == page["loadId"])

        def click_and_expect_launch(link_id, expected):
            before = len(launches())
            click(window, found[link_id]["centre"])
            wait_for(lambda: launches()[before:], 20)
            time.sleep(0.5)  # a second launch would show up by now
            # Wine's default-handler launch percent-encodes ^ and ` on the way; the program
            # hands over the URL as the engine reported it (its text is compared unescaped).
            got = [urllib.parse.unquote(u) for u in launches()[before:]]
            expect(f"{link_id}: launched exactly its URL", got == [urllib.parse.unquote(expected)],
                   f"({launches()[before:]}, expected {expected!r})")
            still_here(link_id)

        for link_id in ("blank", "blank-other"):
            click(window, found[link_id]["centre"])
        time.sleep(2)
        still_here("the _blank links")
        expect("a _blank link launched nothing", launches() == [], str(launches()))
        expect("a _blank link opened no page", board.reports_named("arrived") == [])
        expect("the new windows were asked about and handled",
               len([e for e in run.events("new window requested") if e["handled"]]) >= 2,
               str(run.events("new window requested")))

        click_and_expect_launch("mail", found["mail"]["href"])
        click_and_expect_launch("external", found["external"]["href"])
        click_and_expect_launch("redirect", "https://accounts.example.test/sign-in?return=board&s=1")
        expect("the redirect target was not requested in the window", board.requests_to("accounts.example.test") == [])
        expect("another host was not requested in the window", board.requests_to("other.example.test") == [])

        before = len(launches())
        click(window, found["www"]["centre"])
        arrived = board.report("arrived", timeout=20)
        expect("the www. link arrives in the window", arrived == found["www"]["href"], repr(arrived))
        expect("the www. link was not launched", launches()[before:] == [])
        run.close()
    finally:
        run.stop()


# A field that reports what is typed into it, and a button that closes the window.
TYPE_AND_CLOSE = b"""<!doctype html><meta charset="utf-8"><script src="/e2e.js"></script>
<body style="margin:0; background:#ff00ff">
<input id="field" style="width:300px; height:40px; margin:40px; font-size:20px">
<button id="close" style="width:300px; height:80px; margin:40px" onclick="window.close()">close</button>
<script>
  field.addEventListener('input', () => { if (field.value === 'Wine') e2e.report('typed', field.value); });
  e2e.afterPaint(() => e2e.report('loaded', { field: e2e.centre('field'), close: e2e.centre('close') }));
</script></body>"""


@scenario
def window_close():
    """Keys typed into the window reach a field of the page; window.close() from the page (a
    real click on its button) removes the web view and leaves the empty window; the program
    keeps running until the window itself is closed."""
    run = Run("window_close")
    run.board.route("/board", lambda request: (200, [("Content-Type", "text/html; charset=utf-8")], TYPE_AND_CLOSE))
    try:
        loaded = run.first_report("loaded")
        window = wait_for(main_window, 30)
        settled(run)
        click(window, loaded["field"])
        session.host(["xdotool", "type", "--delay", "50", "Wine"])
        expect("typed keys reach the page's field", run.board.report("typed", timeout=20) == "Wine")
        click(window, loaded["close"])
        expect("the page asked to close its window", wait_for(lambda: run.events("close requested"), 20))
        expect("the program closed the web view", wait_for(lambda: run.events("controller closed"), 20))
        gone = wait_for(lambda: not [w for w in windows("Tavrolinde") if w["class"] == "TavrolindeWebViewHost"], 20)
        expect("the web view's window is gone", gone)
        time.sleep(1)
        expect("the program keeps running", run.process.poll() is None)
        run.screenshot("chromium-runtime-after-window-close.png")
        run.close()
    finally:
        run.stop()


@scenario
def crash_recovery():
    """A crashed renderer is reloaded, and a crashed browser process replaced by a new web view
    in the same window; the board loads again each time."""
    run = Run("crash_recovery", board_page="board.html")
    board = run.board
    try:
        run.first_report("loaded")
        for order, event, what in (("crash-renderer", "renderer crashed", "a crashed renderer"),
                                   ("crash-browser", "browser exited", "a crashed browser process")):
            before = len(board.reports_named("loaded"))
            run.order(order)
            expect(f"{what}: the engine reported it", wait_for(lambda: run.events(event), 30))
            expect(f"{what}: the board loads again",
                   board.wait_for(lambda: len(board.reports_named("loaded")) > before, 60, "the board again"))
        expect("the new web view has a connection of its own", len(run.events("connected")) == 2,
               str(run.events("connected")))
        window = wait_for(main_window, 30)
        settled(run)
        picture = run.screenshot("chromium-runtime-after-crashes.png")
        if expect("the main window is there", window):
            share = dark_share(picture, window)
            expect("the board is painted again (its heading on white)", share > 0.001, f"({share:.4f})")
        run.close()
    finally:
        run.stop()


# A board that reports once it is painted, then never returns to the event loop.
HANGING_BOARD = b"""<!doctype html><meta charset="utf-8"><script src="/e2e.js"></script>
<body style="margin:0; background:#ff00ff"><script>
  e2e.afterPaint(() => e2e.report('hanging', e2e.loadId).then(() => { for (;;) {} }));
</script></body>"""
HANG_QUESTION = "Tavrolinde: page not responding"


@scenario
def page_hang():
    """A page that stops answering is asked about once the hang has lasted, in the program's
    dialog; "Reload" brings up a new document, which the busy renderer never would; closing the
    window over the busy new page ends the program with 0."""
    run = Run("page_hang")
    run.board.route("/board", lambda request: (200, [("Content-Type", "text/html; charset=utf-8")], HANGING_BOARD))
    try:
        first = run.first_report("hanging")
        hung_at = time.monotonic()

        def question_open():
            return [w for w in windows(HANG_QUESTION) if w["parent"] == 0 and w["visible"]]

        asked = wait_for(question_open, 90)
        waited = time.monotonic() - hung_at
        expect("the engine reported the page unresponsive", run.events("renderer unresponsive"))
        if expect("the question is asked", asked, str(run.events()[-10:])):
            expect("asked once the hang has lasted, not before", waited >= 15, f"({waited:.0f} s)")
            expect("not reloaded before the answer", len(run.board.requests_to("tavrolinde.com", "/board")) == 1)
            run.screenshot("chromium-runtime-page-not-responding.png")
            session.run([window_texts, "--click", HANG_QUESTION, "Reload"])
            again = run.board.report("hanging", timeout=45, after=1)
            expect("Reload: a new document ran", again != first, repr(again))
            expect("Reload: the question closed", wait_for(lambda: not question_open(), 20))
        run.close()
    finally:
        run.stop()


# A probe of what a document can reach of the shell (as the browser suite's attacks look), and
# a call forged on the host channel with a made-up key, posted where the channel exists.
PROBE = b"""<!doctype html><meta charset="utf-8"><script src="/e2e.js"></script><script>
  const seen = {
    shell: '__tavrolindeShell' in window, bridge: '__tavrolindeBridge' in window, ipc: 'ipc' in window,
    globalApi: 'tavrolinde' in window, eventInternals: '__tavrolindeEventInternals' in window,
    nativeNotification: Function.prototype.toString.call(window.Notification).includes('[native code]'),
  };
  if (window.chrome && chrome.webview) chrome.webview.postMessage(JSON.stringify({
    invokeKey: 'AAAAAAAAAAAAAAAAAAAA', cmd: 'plugin:notification|notify', callback: 1, error: 2,
    payload: { options: { title: 'forged by a frame' } }, options: { headers: {} } }));
  e2e.report('probe', { href: location.href, seen });
</script>"""
FRAMES = b"""<!doctype html><meta charset="utf-8"><script src="/e2e.js"></script><body>
<iframe src="/probe?same-origin"></iframe><iframe src="https://embed.example.test/probe?other-origin"></iframe>
<script>e2e.report('top', { bridge: '__tavrolindeBridge' in window })</script></body>"""
NO_SHELL = {"shell": False, "bridge": False, "ipc": False, "globalApi": False, "eventInternals": False,
            "nativeNotification": True}


@scenario
def attacks():
    """The attacks of the browser suite on the program itself: a service worker of the board's
    origin that records every request sees no bridge traffic while calls complete; frames of the
    same and of another origin find no bridge, and a call they forge goes nowhere; the key hunt
    of the browser suite finds no invoke key in the top document or a frame, and the program
    never writes the key to standard error; a request to the bridge address made by page script
    with the key is refused."""
    run = Run("attacks", board_page="service-worker.html")
    board = run.board
    board.route("/probe", lambda request: (200, [("Content-Type", "text/html; charset=utf-8")], PROBE))
    board.route("/pages/frames-attack", lambda request: (200, [("Content-Type", "text/html; charset=utf-8")], FRAMES))
    try:
        outcome = run.first_report("service-worker")
        expect("the page used a service worker", "error" not in outcome, repr(outcome))
        if "error" not in outcome:
            expect("the calls completed under the worker", outcome["results"] == [True, "granted"],
                   repr(outcome["results"]))
            seen = outcome["seen"]
            expect("the worker saw the page's own request",
                   any(e["url"].endswith("/pages/arrived.html?control") for e in seen), repr(seen))
            bridge = [e for e in seen if not e["url"].startswith("https://tavrolinde.com/")
                      or any(name.startswith("x-tavrolinde") for name, _ in e["headers"])]
            expect("the worker saw no bridge traffic", bridge == [], repr(bridge))
        expect("no request to the bridge address", not run.events("resource requested")
               and not board.requests_to("ipc.localhost"))

        # The frames, in the same window: a page of the board's origin navigates there itself.
        run.order("navigate-top https://tavrolinde.com/pages/frames-attack")
        expect("the top document has the bridge", board.report("top", timeout=60) == {"bridge": True})
        probes = board.wait_for(lambda: len(board.reports_named("probe")) >= 2 and board.reports_named("probe"),
                                60, "both frames")
        for probe in probes:
            expect(f"no shell in the frame {probe['href']}", probe["seen"] == NO_SHELL, repr(probe["seen"]))
        # The key hunt of the browser suite, in the top document and in each frame.
        run.order("find-key")
        searches = wait_for(lambda: len(run.events("key search")) >= 3 and run.events("key search"), 30)
        expect("the key was looked for in the top document and both frames", searches, repr(run.events("key search")))
        for search in searches or []:
            expect(f"no key found in {search['url']}", search.get("found") == [], repr(search))
        # A request to the bridge address made by page script, even with the key, is refused
        # unread (WebResourceRequested, deferred, answered 403).
        run.order("request-by-hand")
        by_hand = wait_for(lambda: run.events("request by hand"), 30)
        expect("a request by hand to the bridge address is refused",
               by_hand and by_hand[0].get("status") == 403 and by_hand[0].get("body") == "request refused",
               repr(by_hand))
        expect("it was raised as a resource request answered by the program, and went nowhere else",
               [e["answered"] for e in run.events("resource requested")] == [True]
               and not board.requests_to("ipc.localhost"), repr(run.events("resource requested")))
        time.sleep(1)
        expect("no forged call reached the program", not [
            m for m in run.events("message") if "probe" in m["source"]], repr(run.events("message")))
        run.close()
        keys = [e["key"] for e in run.events("invoke key")]
        expect("the program's scripts carry an invoke key", keys)
        expect("the invoke key never written to standard error", keys and keys[0] not in run.stderr())
    finally:
        run.stop()


try:
    for name, function in SCENARIOS.items():
        if only and name not in only:
            continue
        started = time.monotonic()
        failed = len(problems)
        try:
            function()
        except Exception as error:  # one scenario's failure leaves the others to run
            expect(f"[{name}] ran to its end", False, repr(error))
        if len(problems) > failed and (work / name).exists():
            # What the program, the adapter and the server said, for the artifacts.
            shutil.copytree(work / name, os.path.join(artifacts, f"chromium-runtime-{name}"),
                            ignore=shutil.ignore_patterns("*.exe", "*.dll"), dirs_exist_ok=True)
        print(f"{name}: {time.monotonic() - started:.0f} s", flush=True)
finally:
    session.run(["reg", "delete", "HKCU\\Software\\Wine\\WineBrowser", "/f"])
    session.stop_wine()
    shutil.rmtree(work, ignore_errors=True)

if problems:
    print("\n".join(problems))
    sys.exit(1)
print("the Windows program ran on a real engine as specified")
