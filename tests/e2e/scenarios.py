"""The end-to-end scenarios: each runs the real program in a session of its own
(harness.Session) and checks what a user or the desktop would see."""

import json
import os
import re
import pathlib
import shutil
import signal
import socket
import time
import urllib.error
import urllib.request
import subprocess

from PIL import Image
from Xlib import Xatom

from harness import APP_ID, BOARD_URL, Session, Skipped, wait_until

ICON_PNG = pathlib.Path(__file__).resolve().parents[2] / "icons" / "32x32.png"
SCENARIOS = {}


def scenario(function):
    SCENARIOS[function.__name__] = function
    return function


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def icon_argb():
    """The default window icon as the ARGB cardinals of _NET_WM_ICON."""
    image = Image.open(ICON_PNG).convert("RGBA")
    return [(a << 24) | (r << 16) | (g << 8) | b for r, g, b, a in image.getdata()]


@scenario
def window(program, artifacts):
    """Title, inner size, minimum size, class and icon of the window; closing it ends the
    program with exit code 0."""
    with Session("window", program, artifacts) as session:
        app = session.start_app()
        loaded = session.board.report("loaded", timeout=60)
        win = session.main_window(app)

        expect(win.get_wm_name() == "Tavrolinde", f"WM_NAME is {win.get_wm_name()!r}")
        net_name = win.get_full_property(session.atom("_NET_WM_NAME"), session.atom("UTF8_STRING"))
        expect(net_name and net_name.value == b"Tavrolinde", f"_NET_WM_NAME is {net_name}")
        expect(win.get_wm_class() == (APP_ID, APP_ID.capitalize()),
               f"WM_CLASS is {win.get_wm_class()}")
        geometry = win.get_geometry()
        expect((geometry.width, geometry.height) == (1400, 900),
               f"window is {geometry.width} x {geometry.height}")
        expect((loaded["width"], loaded["height"]) == (1400, 900),
               f"the page sees {loaded['width']} x {loaded['height']}")
        hints = win.get_wm_normal_hints()
        expect((hints.min_width, hints.min_height) == (900, 600),
               f"minimum size hint is {hints.min_width} x {hints.min_height}")
        icon = win.get_full_property(session.atom("_NET_WM_ICON"), Xatom.CARDINAL)
        expect(icon is not None, "the window has no icon")
        values = list(icon.value)
        expect(values[:2] == [32, 32], f"first icon is {values[:2]}")
        expect(values[2:2 + 32 * 32] == icon_argb(), "the icon pixels differ from icons/32x32.png")

        session.close_window(win)
        code = app.wait(30)
        expect(code == 0, f"closing the window ended the program with {code}")


@scenario
def tray(program, artifacts):
    """The tray item, its icon and its two-item menu: "Open Tavrolinde" brings the window to
    the front, "Quit Tavrolinde" ends the program with exit code 0."""
    with Session("tray", program, artifacts) as session:
        app = session.start_app()
        session.board.report("loaded", timeout=60)
        win = session.main_window(app)
        bus, item, menu = session.tray_menu()

        labels = [label for _, label in session.menu_items(menu)]
        expect(labels == ["Open Tavrolinde", "Quit Tavrolinde"], f"tray menu is {labels}")
        properties = bus.get_object(item["bus_name"], item["path"]).GetAll(
            "org.kde.StatusNotifierItem", dbus_interface="org.freedesktop.DBus.Properties")
        icon_file = pathlib.Path(str(properties["IconThemePath"])) / (
            str(properties["IconName"]) + ".png")
        expect(icon_file.is_file(), f"tray icon {icon_file} is missing")
        pixels = Image.open(icon_file).convert("RGBA")
        expect(pixels.size == (32, 32) and list(pixels.getdata()) ==
               list(Image.open(ICON_PNG).convert("RGBA").getdata()),
               "the tray icon differs from the default window icon")

        # Give the focus to another window, then ask for the program's window.
        x = session.x
        other = x.screen().root.create_window(0, 0, 200, 200, 0, x.screen().root_depth)
        other.map()
        x.sync()
        wait_until(lambda: other.get_attributes().map_state == 2, 10, "the other window")
        other.set_input_focus(0, 0)
        x.sync()
        expect(x.get_input_focus().focus.id == other.id, "the other window did not get focus")
        session.click_tray_item("Open Tavrolinde")
        wait_until(lambda: x.get_input_focus().focus.id == win.id, 20,
                   "the program's window to take the focus")

        # Minimised, as a window manager without _NET_WM_STATE_HIDDEN does it: the window is
        # unmapped behind the program's back, which GTK takes for iconified. "Open Tavrolinde"
        # restores it and gives it the focus.
        win.unmap()
        x.sync()
        session.board.wait_for(lambda: "hidden" in session.board.reports_named("visibility")[
            -1:], 20, "the page to be hidden")
        other.set_input_focus(0, 0)
        x.sync()
        session.click_tray_item("Open Tavrolinde")
        wait_until(lambda: win.get_attributes().map_state == 2, 20, "the window to be shown")
        wait_until(lambda: x.get_input_focus().focus.id == win.id, 20,
                   "the restored window to take the focus")
        session.board.wait_for(lambda: session.board.reports_named("visibility")[-1:] == [
            "visible"], 20, "the page to be visible again")

        session.click_tray_item("Quit Tavrolinde")
        code = app.wait(30)
        expect(code == 0, f"Quit Tavrolinde ended the program with {code}")


@scenario
def drag(program, artifacts):
    """Drag-and-drop inside the page works (a card dragged to another column arrives there),
    while a drag from another program never reaches the page: no drag events, no drop, and
    the other program is told the drop failed."""
    with Session("drag", program, artifacts, board_page="drag.html") as session:
        app = session.start_app()
        board = session.board
        page = board.report("loaded", timeout=60)
        session.main_window(app)

        def drops_after(start):
            return [value for name, value, _ in board.reports[start:] if name == "drop"]

        def page_drag(start_at, end_at, column):
            start = len(board.reports)
            session.drag(start_at, end_at,
                         started=lambda: any(name == "dragstart"
                                             for name, _, _ in board.reports[start:]),
                         arrived=lambda: any(name == "dragenter" and value["column"] == column
                                             for name, value, _ in board.reports[start:]))
            return start

        start = page_drag(page["card"], page["done"], "done")
        drop = board.wait_for(lambda: drops_after(start), 20, "the card's drop")[0]
        expect(drop["column"] == "done" and drop["data"] == "card-7",
               f"the card was dropped as {drop}")

        # Another program's window beside the main window; its drag ends over the page.
        source, place = session.start_drag_source(1420, 100)
        start = len(board.reports)
        session.drag(place, page["done"], steps=20)
        time.sleep(1)  # reports of a drag that did get through would be in by now
        seen = [(name, value) for name, value, _ in board.reports[start:]
                if name in ("dragenter", "drop")]
        expect(seen == [], f"the drag from another program reached the page: {seen}")
        lines = session.read_drag_source(source, "end")
        expect(lines[-1] != "end dropped", f"the drop from another program was taken: {lines}")
        expect(not any(line.startswith("data") for line in lines),
               f"the page asked the other program for its data: {lines}")

        # The page's own drag-and-drop still works after the refused drag.
        start = page_drag(drop["card"], page["todo"], "todo")
        drop = board.wait_for(lambda: drops_after(start), 20, "the card's drop back")[0]
        expect(drop["column"] == "todo", f"the card was dropped back as {drop}")


@scenario
def links(program, artifacts):
    """Links leave the window exactly as the navigation rules say: other hosts and mail go to
    the default handler, unchanged and without a shell, while the page stays; a server redirect
    to another host is cancelled and handed over; new windows open nowhere; the www. form of
    the service host stays in the window."""
    with Session("links", program, artifacts, board_page="links.html") as session:
        app = session.start_app()
        board = session.board
        page = board.report("links", timeout=60)
        found = page["links"]
        expect(page["windowOpen"], "window.open returned a window")

        def still_here(what):
            # A fresh heartbeat from the same document proves the window kept its page.
            start = len(board.reports)
            value = board.report("alive", timeout=20, after=start)
            expect(value == page["loadId"], f"after {what} the window left its page")

        def click_and_expect_launch(link_id, expected):
            before = len(session.launches())
            session.click(*found[link_id]["centre"])
            launches = wait_until(lambda: session.launches()[before:], 20,
                                  f"the launch of {link_id}")
            time.sleep(0.5)  # a second launch would show up by now
            launches = session.launches()[before:]
            expect(launches == [[expected]], f"{link_id}: launched {launches}, "
                                             f"expected exactly [[{expected!r}]]")
            still_here(link_id)

        # New windows: nothing opens, nothing is launched, nothing is requested.
        for link_id in ("blank", "blank-other"):
            session.click(*found[link_id]["centre"])
        time.sleep(2)
        still_here("the _blank links")
        expect(session.launches() == [], f"a _blank link launched {session.launches()}")
        expect(board.reports_named("arrived") == [], "a _blank link opened its page")

        click_and_expect_launch("mail", found["mail"]["href"])
        click_and_expect_launch("external", found["external"]["href"])
        expect(not (session.tmp / "pwned").exists(), "the URL was run by a shell")
        click_and_expect_launch(
            "redirect", "https://accounts.example.test/sign-in?return=board&s=1")
        expect(board.requests_to("accounts.example.test") == [],
               "the redirect target was requested inside the window")
        expect(board.requests_to("other.example.test") == [],
               "another host was requested inside the window")

        before = len(session.launches())
        session.click(*found["www"]["centre"])
        arrived = board.report("arrived", timeout=20)
        expect(arrived == found["www"]["href"], f"the www. link arrived at {arrived}")
        expect(session.launches()[before:] == [], "the www. link was launched")


@scenario
def frames(program, artifacts):
    """Frames of the page navigate freely, to any host and through redirects, without anything
    being launched; a link in a frame that targets the whole window is a top-level navigation
    and goes to the default handler."""
    with Session("frames", program, artifacts, board_page="frames.html") as session:
        app = session.start_app()
        board = session.board
        reports = board.wait_for(lambda: len(board.reports_named("frame")) >= 2 and
                                 board.reports_named("frame"), 60, "both frames")
        hrefs = sorted(report["href"] for report in reports)
        expect(hrefs == ["http://embed.example.test/pages/frame.html?first",
                         "http://embed.example.test/pages/frame.html?redirected"],
               f"the frames loaded {hrefs}")
        first = next(r for r in reports if r["href"].endswith("?first"))

        session.main_window(app)
        count = len(board.reports_named("frame"))
        session.click(*first["inside"])
        moved = board.wait_for(lambda: board.reports_named("frame")[count:], 20,
                               "the frame to navigate")[0]
        expect(moved["href"].endswith("?navigated"), f"the frame went to {moved['href']}")
        expect(session.launches() == [], f"frame navigations launched {session.launches()}")

        start = len(board.reports)
        session.click(*moved["top"])
        wait_until(session.launches, 20, "the launch of the link to the whole window")
        expect(session.launches() == [["https://other.example.test/from-frame?x=1"]],
               f"launched {session.launches()}")
        board.report("alive", timeout=20, after=start)
        expect(board.requests_to("other.example.test") == [],
               "the other host was requested inside the window")


@scenario
def window_close(program, artifacts):
    """window.close() from the page removes the web view and leaves the empty window; the
    program keeps running until the window itself is closed."""
    with Session("window_close", program, artifacts, board_page="close.html") as session:
        app = session.start_app()
        loaded = session.board.report("loaded", timeout=60)
        win = session.main_window(app)
        magenta = (255, 0, 255)
        wait_until(lambda: session.count_colour(win, magenta) > 100_000, 30,
                   "the page to be painted")
        session.click(*loaded["close"])
        wait_until(lambda: session.count_colour(win, magenta) == 0, 20,
                   "the page to disappear")
        time.sleep(1)
        expect(app.running(), "the program ended after window.close()")
        geometry = session.main_window(app).get_geometry()
        expect((geometry.width, geometry.height) == (1400, 900),
               f"the empty window is {geometry.width} x {geometry.height}")
        session.close_window(win)
        code = app.wait(30)
        expect(code == 0, f"closing the empty window ended the program with {code}")


# A board that reports once it is painted, then never returns to the event loop.
HANGING_BOARD = b"""<!doctype html><meta charset="utf-8"><script src="/e2e.js"></script>
<body style="margin:0; background:#ff00ff"><script>
  e2e.afterPaint(() => e2e.report('hanging', e2e.loadId).then(() => { for (;;) {} }));
</script></body>"""
HANG_QUESTION = "Tavrolinde: page not responding"


def web_processes(pid):
    """The web processes the program started (its children of that name)."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            stat = pathlib.Path(f"/proc/{entry}/stat").read_text()
        except (OSError, ValueError):
            continue
        name, rest = stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()
        if rest[1] == str(pid) and name.startswith("WebKitWebProces"):
            found.append(int(entry))
    return found


@scenario
def page_hang(program, artifacts):
    """A page that stops answering is left alone at first; once the hang has lasted, the user is
    asked once, in a dialog over the window, whether to reload it; "Reload" loads the page
    again, which the busy web process never would; closing the window while the page is busy
    ends the program at once."""
    with Session("page_hang", program, artifacts) as session:
        session.board.route("/board", lambda request: (
            200, [("Content-Type", "text/html; charset=utf-8")], HANGING_BOARD))
        app = session.start_app()
        first = session.board.report("hanging", timeout=60)
        hung_at = time.monotonic()
        win = session.main_window(app)
        # WebKit notices that a web process stopped answering when it waits for it, as it does
        # for the user's keys: a user typing into the page that does not react.
        session.click(100, 100)
        for _ in range(4):
            session.xdotool("key", "a")
            time.sleep(1)

        def question():
            return session.mapped_window(HANG_QUESTION, app.pid)

        dialog = wait_until(question, 60, "the question about the page")
        waited = time.monotonic() - hung_at
        # The engine notices after a few seconds; the shell asks 20 s into the hang.
        expect(waited >= 15, f"asked {waited:.0f} s into the hang, too early")
        expect(dialog.get_wm_transient_for() == win, "the question is not over the main window")
        loads = session.board.requests_to("localhost", "/board")
        expect(len(loads) == 1, f"the page was reloaded before the answer ({len(loads)} loads)")
        # "Reload" is the right-hand one of the two buttons along the dialog's bottom edge.
        box = dialog.get_geometry()
        session.click(box.x + box.width * 3 // 4, box.y + box.height - 15)
        # A new document ran its scripts: the old one's process could not have.
        again = session.board.report("hanging", timeout=30, after=1)
        expect(again != first, "the same document reported twice")
        wait_until(lambda: not question(), 10, "the question to go away")
        # The busy process went with its view; only the new page's is left.
        wait_until(lambda: len(web_processes(app.pid)) == 1, 10,
                   f"the busy web process to end (now {web_processes(app.pid)})")
        expect(app.running(), "the program ended after the reload")
        session.close_window(win)
        code = app.wait(10)
        expect(code == 0, f"closing the window over a busy page ended the program with {code}")


@scenario
def cookies(program, artifacts):
    """Cookies and site storage of one run are there in the next (same user folders)."""
    with Session("cookies", program, artifacts, board_page="cookies.html") as session:
        first = session.start_app()
        profile = session.board.report("profile", timeout=60)
        expect(profile["before"] == {"cookie": "", "stored": None},
               f"a fresh profile held {profile['before']}")
        run = profile["run"]
        data = session.data_home / APP_ID

        def on_disk(cookie_store):  # site storage may keep UTF-16 text, the cookie store UTF-8
            forms = (run.encode(), run.encode("utf-16-le"))
            return any(form in path.read_bytes() for path in data.rglob("*")
                       if path.is_file() and path.name.startswith("cookies.") == cookie_store
                       for form in forms)

        # Both stores write behind; the first run ends once they hold this run's values.
        wait_until(lambda: on_disk(cookie_store=True), 30, "the cookie on disk")
        wait_until(lambda: on_disk(cookie_store=False), 30, "the stored value on disk")
        session.close_window(session.main_window(first))
        expect(first.wait(30) == 0, "the first run did not end with 0")

        second = session.start_app()
        after = len(session.board.reports)
        profile = session.board.report("profile", timeout=60, after=after)
        expect(f"e2e-run={run}" in profile["before"]["cookie"],
               f"the cookie of the first run is gone: {profile['before']}")
        expect(profile["before"]["stored"] == run,
               f"the local storage of the first run is gone: {profile['before']}")
        board_requests = session.board.requests_to("localhost", "/board")
        expect(f"e2e-run={run}" in board_requests[-1].headers.get("Cookie", ""),
               "the second run did not send the cookie with its first request")
        second.stop()
        expect((data / "cookies.sqlite").is_file(), f"no cookie store in {data}")
        expect((session.cache_home / APP_ID).is_dir(), "no cache folder under XDG_CACHE_HOME")


@scenario
def zoom(program, artifacts):
    """Ctrl with plus, minus, 0 and the wheel leave the page at 100 %."""
    with Session("zoom", program, artifacts, board_page="zoom.html") as session:
        app = session.start_app()
        first = session.board.report("zoom", timeout=60)
        session.main_window(app)
        session.click(700, 450)
        session.board.report("zoom", after=1)
        session.xdotool("key", "ctrl+plus", "ctrl+equal", "ctrl+plus", "ctrl+minus", "ctrl+0")
        session.xdotool("mousemove", 700, 450, "keydown", "ctrl", "click", 4,
                        "click", 4, "click", 5, "keyup", "ctrl")
        # Keys and clicks reach the page on separate queues: ask again until the keys are in.
        deadline = time.monotonic() + 20
        while True:
            count = len(session.board.reports_named("zoom"))
            session.click(700, 450)
            state = session.board.wait_for(
                lambda: session.board.reports_named("zoom")[count:], 20, "the zoom state")[0]
            if len(state["keys"]) >= 5 or time.monotonic() > deadline:
                break
            time.sleep(0.5)
        expect(len(state["keys"]) >= 5, f"the keys did not reach the page: {state['keys']}")
        for key in ("width", "ratio", "scale"):
            expect(state[key] == first[key], f"{key} changed from {first[key]} to {state[key]}")


@scenario
def startup_failures(program, artifacts):
    """Start-up failures end the program abnormally with one message on standard error: no
    display to open, and a program installed without its navigation guard module."""
    with Session("startup_failures", program, artifacts) as session:
        app = session.start_app({"DISPLAY": ""})
        code = app.wait(60)
        message = app.stderr().decode(errors="replace")
        expect(code == -signal.SIGABRT, f"without a display the program ended with {code}")
        expect("error while building Tavrolinde: cannot open display" in message,
               f"without a display the program said {message!r}")

        alone = session.tmp / "bin" / "tavrolinde-desktop"
        alone.parent.mkdir()
        shutil.copy(program, alone)
        session.program = str(alone)
        app = session.start_app()
        code = app.wait(60)
        message = app.stderr().decode(errors="replace")
        expect(code == -signal.SIGABRT, f"without its module the program ended with {code}")
        expect("Failed to setup app: the navigation guard module" in message,
               f"without its module the program said {message!r}")
        expect(session.desktop_records("register_item") == [],
               "a tray icon was created although set-up failed")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def webdriver_call(port, method, path, body=None, timeout=60):
    request = urllib.request.Request(
        f"http://127.0.0.1:{port}{path}", method=method,
        data=None if body is None else json.dumps(body).encode(),
        headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as response:
            return json.loads(response.read())["value"]
    except urllib.error.HTTPError as error:
        return json.loads(error.read())["value"]
    except TimeoutError:
        return {"error": "timed out"}


@scenario
def automation(program, artifacts):
    """The automation switch: with TAVROLINDE_AUTOMATION exactly "true", WebKitWebDriver
    starts and drives the program; with any other value the program refuses to be driven."""
    with Session("automation", program, artifacts) as session:
        for value, drivable in (("true", True), ("TRUE", False)):
            port = free_port()
            # The driver reaches the program's inspector on 127.0.0.1, not through the proxy.
            env = dict(session.env, TAVROLINDE_AUTOMATION=value, no_proxy="127.0.0.1")
            driver = session._spawn(["WebKitWebDriver", f"--port={port}"], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_until(lambda: socket.socket().connect_ex(("127.0.0.1", port)) == 0, 20,
                       "WebKitWebDriver")
            # A program that refuses automation leaves the driver waiting: give up after 20 s.
            created = webdriver_call(port, "POST", "/session", {"capabilities": {"alwaysMatch": {
                "webkitgtk:browserOptions": {"binary": program, "args": []}}}},
                timeout=60 if drivable else 20)
            if not drivable:
                expect("sessionId" not in created,
                       f"TAVROLINDE_AUTOMATION={value} let the driver in: {created}")
            else:
                expect(created.get("capabilities", {}).get("browserName") == "Tavrolinde",
                       f"the driver's session: {created}")
                session_id = created["sessionId"]
                url = webdriver_call(port, "GET", f"/session/{session_id}/url")
                expect(url == BOARD_URL, f"the driven window shows {url}")
                text = webdriver_call(port, "POST", f"/session/{session_id}/execute/sync",
                                      {"script": "return document.querySelector('h1').textContent",
                                       "args": []})
                expect(text == "Plain board", f"script in the driven page returned {text!r}")
                webdriver_call(port, "DELETE", f"/session/{session_id}")
            os.killpg(driver.pid, signal.SIGTERM)  # the driver and the program it started
            driver.wait(20)


@scenario
def installed(program, artifacts):
    """cmake --install puts the program, its web extension, a valid desktop entry and the icons
    in place, and the installed program runs from there; then the same for the Debian
    package (debian_package)."""
    with Session("installed", program, artifacts) as session:
        prefix = session.tmp / "prefix"
        subprocess.run(["cmake", "--install", str(pathlib.Path(program).parent), "--prefix",
                        str(prefix)], check=True, stdout=subprocess.DEVNULL, timeout=120)
        entry = prefix / "share/applications" / f"{APP_ID}.desktop"
        checked = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True,
                                 text=True)
        expect(checked.returncode == 0 and not checked.stdout.strip(),
               f"desktop-file-validate: {checked.stdout}")
        fields = dict(line.split("=", 1) for line in entry.read_text().splitlines()
                      if "=" in line)
        expect((fields["Name"], fields["Exec"], fields["Icon"], fields["StartupWMClass"]) ==
               ("Tavrolinde", "tavrolinde-desktop", APP_ID, APP_ID), f"desktop entry: {fields}")
        icons = prefix / "share/icons/hicolor"
        for size in (32, 128, 256):
            with Image.open(icons / f"{size}x{size}/apps/{APP_ID}.png") as icon:
                expect(icon.size == (size, size), f"the {size} px icon is {icon.size}")
        expect((icons / f"scalable/apps/{APP_ID}.svg").is_file(), "no scalable icon")

        session.program = str(prefix / "bin/tavrolinde-desktop")
        app = session.start_app()
        loaded = session.board.report("loaded", timeout=60)
        expect(loaded["href"] == BOARD_URL, f"the installed program shows {loaded['href']}")
        session.main_window(app)
        session.close_window(session.main_window(app))
        expect(app.wait(30) == 0, "the installed program did not end with 0")

        debian_package(session)


PACKAGE = "tavrolinde-desktop"
# What the package must install, under /usr.
PACKAGE_FILES = ["bin/tavrolinde-desktop",
                 "lib/tavrolinde-desktop/web-extensions/libtavrolinde-navigation-guard.so",
                 f"share/applications/{APP_ID}.desktop",
                 *(f"share/icons/hicolor/{size}/apps/{APP_ID}.png"
                   for size in ("32x32", "128x128", "256x256")),
                 f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
                 *(f"share/doc/{PACKAGE}/{name}" for name in ("copyright", "LICENSE", "THIRD-PARTY-NOTICES"))]


def dpkg(*args):
    """Runs dpkg, waiting (bounded) while another dpkg or apt holds its lock."""
    deadline = time.monotonic() + 300
    while True:
        done = subprocess.run(["dpkg", *args], capture_output=True, text=True, timeout=300)
        if done.returncode == 0 or "lock" not in done.stderr or time.monotonic() > deadline:
            return done
        time.sleep(5)


def debian_package(session):
    """The linux build's Debian package (TAVROLINDE_DEB_PACKAGE, made by the package.deb
    test): dpkg -i installs the program, its web extension, the desktop entry and the icons
    under /usr; the installed program (the release form, pointed at the real service) starts
    with its window and tray icon and ends with 0 when the window is closed; dpkg -r takes
    every file away again. Needs root; never touches a copy the machine already had."""
    deb = os.environ.get("TAVROLINDE_DEB_PACKAGE")
    if not deb:
        raise Skipped("no Debian package given (TAVROLINDE_DEB_PACKAGE)")
    if os.geteuid() != 0:
        raise Skipped("installing the Debian package with dpkg -i needs root")
    if dpkg("-s", PACKAGE).returncode == 0:
        raise Skipped(f"{PACKAGE} is already installed on this machine; left alone")

    installed = dpkg("-i", deb)
    try:
        expect(installed.returncode == 0, f"dpkg -i failed: {installed.stderr}")
        status = dpkg("-s", PACKAGE).stdout
        expect("Status: install ok installed" in status and "Version: 0.1.2" in status,
               f"dpkg -s says: {status}")
        listed = set(dpkg("-L", PACKAGE).stdout.split())
        for file in PACKAGE_FILES:
            expect(f"/usr/{file}" in listed and pathlib.Path("/usr", file).is_file(),
                   f"the package did not install /usr/{file}")

        session.program = "/usr/bin/tavrolinde-desktop"
        app = session.start_app()
        window = session.main_window(app)
        session.wait_desktop_record("register_item", 60)
        session.close_window(window)
        expect(app.wait(30) == 0,
               f"the packaged program did not end with 0: {app.stderr().decode(errors='replace')}")
    finally:
        removed = dpkg("-r", PACKAGE)
    expect(removed.returncode == 0, f"dpkg -r failed: {removed.stderr}")
    left = [file for file in PACKAGE_FILES if pathlib.Path("/usr", file).exists()]
    expect(not left, f"dpkg -r left {left}")


@scenario
def notifications(program, artifacts):
    """Notifications from the page reach the desktop's notification server under the program's
    name and desktop entry, with their title and body as written and the sound table in
    freedesktop terms; Notification.permission reads "denied" at first, "granted" after
    requestPermission, and "denied" again after a reload."""
    with Session("notifications", program, artifacts, board_page="notify.html") as session:
        session.start_app()
        board = session.board
        expect(board.report("permission-first", timeout=60) == "denied",
               f"permission at first: {board.reports_named('permission-first')}")
        requested = board.report("permission-requested", timeout=30)
        expect(requested == {"answer": "granted", "now": "granted"},
               f"after requestPermission: {requested}")
        expect(board.report("permission-after-reload", timeout=30) == "denied",
               "the permission carried over a reload")

        calls = session.wait_desktop_record("notify", timeout=30, count=6)
        by_title = {call["summary"]: call for call in calls}
        expect(len(calls) == 6 and len(by_title) == 6, f"Notify calls: {calls}")
        for call in calls:
            expect(call["app_name"] == "Tavrolinde", f"app name {call['app_name']!r}")
            expect(call["hints"].get("desktop-entry") == APP_ID, f"hints {call['hints']}")
        # The stand-in server renders markup, so the body's markup characters are escaped.
        build = by_title.get('Build <b>#12</b> & "done"')
        expect(build is not None, f"no notification with the exact title among {list(by_title)}")
        expect(build["body"] == "All &lt;i&gt;3&lt;/i&gt; checks passed &amp; green",
               f"body {build['body']!r}")
        expected_sounds = {
            'Build <b>#12</b> & "done"': {"suppress-sound": True},
            "No sound given": {"suppress-sound": True},
            "Tavrolinde": {"suppress-sound": True},
            "Mail sound": {"sound-name": "message-new-email"},
            "Default sound": {},
            "Lower-case alarm": {"suppress-sound": True},
        }
        for title, sound in expected_sounds.items():
            hints = {k: v for k, v in by_title[title]["hints"].items()
                     if k in ("sound-name", "suppress-sound")}
            expect(hints == sound, f"{title!r}: sound hints {hints}, expected {sound}")
        expect(by_title["Tavrolinde"]["body"] == "untitled", "the untitled notification's body")


@scenario
def service_worker(program, artifacts):
    """A service worker of the board's origin that records every request of the page sees none
    of the bridge's calls, and none of its headers, while the calls complete and the
    notification reaches the desktop: the bridge is a scheme of the program's own."""
    with Session("service_worker", program, artifacts, board_page="service-worker.html") as session:
        session.start_app()
        outcome = session.board.report("service-worker", timeout=60)
        expect("error" not in outcome, f"the page could not use a service worker: {outcome}")
        expect(outcome["results"] == [True, "granted"], f"the calls gave {outcome['results']}")
        seen = outcome["seen"]
        expect(any(entry["url"].endswith("/pages/arrived.html?control") for entry in seen),
               f"the worker did not see the page's own request: {seen}")
        bridge = [entry for entry in seen
                  if not entry["url"].startswith(("http://localhost:", "http://localhost/"))
                  or any(name.startswith("x-tavrolinde") for name, _ in entry["headers"])]
        expect(bridge == [], f"the worker saw bridge traffic: {bridge}")
        calls = session.wait_desktop_record("notify", timeout=30, count=1)
        expect([call["summary"] for call in calls] == ["Seen by no worker"],
               f"Notify calls: {calls}")


@scenario
def access(program, artifacts):
    """The access check seen from pages in the window: a command granted to the board page is
    refused to a page of the www. host over http (another origin, not in the access table),
    also while the window is loading a page of the board's origin and the refused page is
    still the one on show."""
    with Session("access", program, artifacts, board_page="access-board.html") as session:
        def slow(request):
            time.sleep(15)  # longer than the call takes on a busy machine
            return 200, [("Content-Type", "text/html; charset=utf-8")], b"<title>slow</title>"
        session.board.route("/slow", slow)
        session.start_app()
        board = session.board
        first = board.report("access", timeout=60)
        expect(first == {"href": BOARD_URL, "granted": True}, f"from the board: {first}")
        second = board.wait_for(lambda: board.reports_named("access")[1:], 30,
                                "the www. page's call")[0]
        expect(second == {"href": "http://www.tavrolinde.com/pages/access.html",
                          "refused": "Command plugin:notification|is_permission_granted "
                                     "not allowed by ACL"},
               f"from the www. page over http: {second}")
        loading = board.report("while-loading", timeout=30)
        expect(loading == {"refused": "Command plugin:notification|is_permission_granted "
                                      "not allowed by ACL"},
               f"from the www. page while the board's origin was loading: {loading}")


def invoke_key_in_memory(pid):
    """The invoke key as the rendered IPC sender script holds it in the process's memory: the
    template value of 20 Z85 characters (the script is minified; no variable name to go by)."""
    pattern = re.compile(
        rb"JSON\.parse\('\"([0-9A-Za-z.\-:+=^!/*?&<>()\[\]{}@%$#]{20})\"'\)")
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb", 0) as memory:
        for line in maps:
            fields = line.split()
            if not fields[1].startswith("r") or (len(fields) > 5 and fields[5].startswith("[v")):
                continue
            start, end = (int(part, 16) for part in fields[0].split("-"))
            # Sanitizer builds reserve terabytes of shadow memory; the script is on the heap.
            if end - start > 1 << 30:
                continue
            chunk, overlap = 64 << 20, 256
            for at in range(start, end, chunk):
                try:
                    memory.seek(at)
                    found = pattern.search(memory.read(min(chunk + overlap, end - at)))
                except (OSError, OverflowError, ValueError):
                    break
                if found:
                    return found.group(1).decode()
    return None


@scenario
def invoke_key(program, artifacts):
    """The invoke key never appears on standard error, also when a request carries a wrong key
    and a host message does not parse."""
    with Session("invoke_key", program, artifacts, board_page="invoke-key.html") as session:
        app = session.start_app()
        reported = session.board.report("key", timeout=60)
        expect(reported["granted"] is True, f"the good call answered {reported['granted']!r}")
        # No page script can learn the key, so the test reads it where the program keeps it:
        # the IPC sender script it rendered.
        key = invoke_key_in_memory(app.pid)
        expect(key is not None, "the rendered IPC sender was not found in the program's memory")
        wait_until(lambda: b"wrong invoke key" in app.stderr(), 30,
                   "the wrong-key request's diagnostic")
        session.close_window(session.main_window(app))
        expect(app.wait(30) == 0, "the program did not end with 0")
        stderr = app.stderr()
        expect(b"wrong invoke key" in stderr,
               f"the wrong-key request left no diagnostic on standard error: {stderr!r}")
        expect(key.encode() not in stderr, "the invoke key was written to standard error")
