"""The end-to-end scenarios: each runs the real program in a session of its own
(harness.Session) and checks what a user or the desktop would see."""

import pathlib
import shutil
import signal
import time

from PIL import Image
from Xlib import Xatom

from harness import APP_ID, BOARD_URL, Session, wait_until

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

        session.click_tray_item("Quit Tavrolinde")
        code = app.wait(30)
        expect(code == 0, f"Quit Tavrolinde ended the program with {code}")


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


@scenario
def cookies(program, artifacts):
    """Cookies and site storage of one run are there in the next (same user folders)."""
    with Session("cookies", program, artifacts, board_page="cookies.html") as session:
        first = session.start_app()
        profile = session.board.report("profile", timeout=60)
        expect(profile["before"] == {"cookie": "", "stored": None},
               f"a fresh profile held {profile['before']}")
        run = profile["run"]
        time.sleep(1)  # the cookie store writes behind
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
        data = session.data_home / APP_ID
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
        time.sleep(1)
        count = len(session.board.reports_named("zoom"))
        session.click(700, 450)
        state = session.board.wait_for(
            lambda: session.board.reports_named("zoom")[count:], 20, "the zoom state")[0]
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
