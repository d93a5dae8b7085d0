"""One end-to-end session around the real Linux program: a private X server (Xvfb), a private
D-Bus session bus with the stand-in desktop services, a stand-in default URL handler, the board
server, and temporary HOME and XDG folders. Everything is torn down at the end; on failure the
program's output, the stand-ins' records and a screenshot are kept in the artefact folder."""

import json
import os
import pathlib
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import dbus
from Xlib import X, Xatom, display as xdisplay, protocol

from board_server import BoardServer

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "scripts"))
from dev_url import BOARD_URL  # noqa: E402  (the board page of the linux-dev build)
from private_session import PrivateSession  # noqa: E402

PYTHON = sys.executable  # the tests' interpreter (TAVROLINDE_TEST_PYTHON) runs the helpers too
APP_ID = "app.tavrolinde.desktop"


class Skipped(Exception):
    """A scenario that cannot run here, with the reason (run.py reports it and exits 77)."""


def _read_line(stream, timeout, what):
    ready, _, _ = select.select([stream], [], [], timeout)
    if not ready:
        raise AssertionError(f"timed out after {timeout} s waiting for {what}")
    return stream.readline().strip()


def wait_until(predicate, timeout, what, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        found = predicate()
        if found:
            return found
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def read_records(path):
    try:
        text = pathlib.Path(path).read_text(encoding="utf-8")
    except FileNotFoundError:
        return []
    # A last line without its line feed is still being written; it is read next time.
    return [json.loads(line) for line in text.split("\n")[:-1] if line.strip()]


class App:
    """The program under test, started in the session's environment."""

    def __init__(self, session, program, extra_env=None):
        self.session = session
        self.stderr_path = session.tmp / f"program-{len(session.apps)}.stderr"
        env = dict(session.env, **(extra_env or {}))
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=stderr,
                                            start_new_session=True)
        self.started = time.monotonic()

    @property
    def pid(self):
        return self.process.pid

    def wait(self, timeout=30):
        """The exit code; fails the test when the program does not end in time."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not exit within {timeout} s")

    def running(self):
        return self.process.poll() is None

    def stderr(self):
        return self.stderr_path.read_bytes()

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(10)


class Session:
    def __init__(self, name, program, artifacts, board_page="board.html", home=None):
        self.name = name
        self.program = program
        self.artifacts = pathlib.Path(artifacts) / name
        self.board = BoardServer(board_page, BOARD_URL)
        self.tmp = pathlib.Path(tempfile.mkdtemp(prefix=f"tavrolinde-e2e-{name}-"))
        self.home = pathlib.Path(home) if home else self.tmp / "home"
        self.processes = []
        self.apps = []
        self._x = None
        self._display = PrivateSession(screen="1600x1000x24", log_dir=self.tmp)

    # ---- set-up ------------------------------------------------------------------------------

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self._stop(failed=True)
            raise
        return self

    def __exit__(self, kind, value, traceback):
        self._stop(failed=kind is not None and not issubclass(kind, Skipped))
        return False

    def _start(self):
        home = self.home
        self.data_home = home / ".local/share"
        self.config_home = home / ".config"
        self.cache_home = home / ".cache"
        self.runtime_dir = self.tmp / "runtime"
        for folder in (self.data_home, self.config_home, self.cache_home, self.runtime_dir):
            folder.mkdir(parents=True, exist_ok=True)
        self.runtime_dir.chmod(0o700)
        self.launches_file = self.tmp / "launches.jsonl"
        self.desktop_file = self.tmp / "desktop.jsonl"
        self._install_url_recorder()

        self._display.start()
        self.display = self._display.display
        self.bus_address = self._display.bus_address
        # The sanitizer settings reach the program of a sanitizer build (see CMakeLists.txt).
        base = {k: v for k, v in os.environ.items()
                if k in ("PATH", "LANG", "TERM", "ASAN_OPTIONS", "UBSAN_OPTIONS")
                or k.startswith("LC_")}
        self.env = dict(
            base, HOME=str(home), XDG_DATA_HOME=str(self.data_home),
            XDG_CONFIG_HOME=str(self.config_home), XDG_CACHE_HOME=str(self.cache_home),
            XDG_RUNTIME_DIR=str(self.runtime_dir), XDG_DATA_DIRS="/usr/local/share:/usr/share",
            XDG_CONFIG_DIRS="/etc/xdg", **self._display.env,
            GSETTINGS_BACKEND="memory", LC_ALL="C.UTF-8", http_proxy=self.board.proxy)

        standins = self._spawn([PYTHON, str(HERE / "dbus_standins.py"), str(self.desktop_file)],
                               stdout=subprocess.PIPE, text=True)
        line = _read_line(standins.stdout, 20, "the D-Bus stand-ins")
        if line != "ready":
            raise AssertionError(f"the D-Bus stand-ins said {line!r}")
        self.board.start()

    def _spawn(self, argv, **kwargs):
        env = kwargs.pop("env", None) or dict(os.environ, **self._display.env)
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                   start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def _install_url_recorder(self):
        applications = self.data_home / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / "e2e-url-recorder.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=URL recorder\nNoDisplay=true\n"
            f"Exec={PYTHON} {HERE / 'url_recorder.py'} {self.launches_file} %u\n"
            "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n")
        (self.config_home / "mimeapps.list").write_text(
            "[Default Applications]\n" + "".join(
                f"x-scheme-handler/{scheme}=e2e-url-recorder.desktop\n"
                for scheme in ("http", "https", "mailto")))

    # ---- tear-down ---------------------------------------------------------------------------

    def _stop(self, failed):
        if failed:
            self._keep_artifacts()
        for app in self.apps:
            app.stop()
        if self._x is not None:
            self._x.close()
        try:
            self.board.stop()
        except Exception:
            pass
        for process in reversed(self.processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
        for process in self.processes:
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
        self._display.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def _keep_artifacts(self):
        try:
            self.artifacts.mkdir(parents=True, exist_ok=True)
            for file in self.tmp.glob("*.std*"):
                shutil.copy(file, self.artifacts)
            for file in (self.desktop_file, self.launches_file):
                if file.exists():
                    shutil.copy(file, self.artifacts)
            (self.artifacts / "board.json").write_text(json.dumps(
                {"reports": self.board.reports,
                 "requests": [repr(r) for r in self.board.requests]}, indent=1))
            if self.apps and self.apps[-1].running():
                subprocess.run(["import", "-window", "root", str(self.artifacts / "screen.png")],
                               env=dict(os.environ, DISPLAY=self.display), timeout=20)
            print(f"artefacts kept in {self.artifacts}")
        except Exception as error:  # the test's own failure matters more
            print(f"could not keep artefacts: {error}")

    # ---- the program -------------------------------------------------------------------------

    def start_app(self, extra_env=None):
        app = App(self, self.program, extra_env)
        self.apps.append(app)
        return app

    # ---- X11 ---------------------------------------------------------------------------------

    @property
    def x(self):
        if self._x is None:
            self._x = xdisplay.Display(self.display)
        return self._x

    def atom(self, name):
        return self.x.intern_atom(name)

    def mapped_window(self, title, pid=None):
        """A mapped top-level window with this title (and of this process), or None."""
        for window in self.x.screen().root.query_tree().children:
            try:
                if window.get_attributes().map_state != X.IsViewable:
                    continue
                if pid is not None:
                    owner = window.get_full_property(self.atom("_NET_WM_PID"), Xatom.CARDINAL)
                    if not owner or owner.value[0] != pid:
                        continue
                if window.get_wm_name() == title:
                    return window
            except Exception:
                continue
        return None

    def main_window(self, app, timeout=60):
        """The program's mapped top-level window titled "Tavrolinde"."""
        return wait_until(lambda: self.mapped_window("Tavrolinde", app.pid), timeout,
                          "the program's window")

    def close_window(self, window):
        """Asks the window to close, as a window manager does for the close button."""
        message = protocol.event.ClientMessage(
            window=window, client_type=self.atom("WM_PROTOCOLS"),
            data=(32, [self.atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=X.NoEventMask)
        self.x.flush()

    def window_pixels(self, window):
        """(width, height, bytes in B, G, R, X order) of what the window shows."""
        geometry = window.get_geometry()
        image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
        return geometry.width, geometry.height, image.data

    def count_colour(self, window, rgb):
        _, _, data = self.window_pixels(window)
        pixel = bytes((rgb[2], rgb[1], rgb[0]))
        return sum(1 for i in range(0, len(data), 4) if data[i:i + 3] == pixel)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], check=True, timeout=20,
                       env=dict(os.environ, DISPLAY=self.display))

    def click(self, x, y):
        self.xdotool("mousemove", x, y, "click", 1)

    def drag(self, start, end, steps=12, started=None, arrived=None, timeout=20):
        """A real mouse drag with the left button: press, small moves, release. `started` and
        `arrived`, when given, check what the page has seen: the moves go on once the drag has
        started, and the release waits, moving over the target, until the drag has arrived
        there. Without them the pauses are the only pacing (for drags the page must not see)."""
        self.xdotool("mousemove", *start, "mousedown", 1)
        time.sleep(0.2)
        for step in range(1, steps + 1):
            self.xdotool("mousemove", *(round(a + (b - a) * step / steps)
                                        for a, b in zip(start, end)))
            time.sleep(0.1)
            if step == 2 and started:
                wait_until(started, timeout, "the page to start the drag")
        deadline = time.monotonic() + timeout
        wiggle = 1
        while True:  # moves over the target until it has seen the drag, then the release
            self.xdotool("mousemove", end[0] + wiggle, end[1])
            time.sleep(0.2)
            wiggle = 1 - wiggle
            if arrived is None:
                if wiggle == 1:
                    break
            elif arrived():
                break
            elif time.monotonic() > deadline:
                raise AssertionError(f"timed out after {timeout} s waiting for the drag to "
                                     "arrive over its target")
        self.xdotool("mouseup", 1)

    def start_drag_source(self, x, y):
        """(process, centre) of another program's window at (x, y) with something to drag."""
        process = self._spawn([PYTHON, str(HERE / "drag_source.py"), str(x), str(y)],
                              stdout=subprocess.PIPE, text=True)
        line = _read_line(process.stdout, 20, "the drag source")
        words = line.split()
        if words[:1] != ["ready"]:
            raise AssertionError(f"the drag source said {line!r}")
        return process, (int(words[1]), int(words[2]))

    @staticmethod
    def read_drag_source(process, until, timeout=20):
        """The drag source's lines up to and including the first that starts with `until`."""
        lines = []
        while not lines or not lines[-1].startswith(until):
            lines.append(_read_line(process.stdout, timeout, f"the drag source's {until!r}"))
        return lines

    # ---- desktop stand-ins -------------------------------------------------------------------

    def launches(self):
        return [entry["argv"] for entry in read_records(self.launches_file)]

    def desktop_records(self, kind):
        return [entry for entry in read_records(self.desktop_file) if entry["kind"] == kind]

    def wait_desktop_record(self, kind, timeout=30, count=1):
        return wait_until(lambda: len(self.desktop_records(kind)) >= count and
                          self.desktop_records(kind), timeout, f"{count} {kind} call(s)")

    def bus(self):
        return dbus.bus.BusConnection(self.bus_address)

    def tray_menu(self, timeout=30):
        """(bus, bus name, menu object path) of the tray item the program registered."""
        item = self.wait_desktop_record("register_item", timeout)[-1]
        bus = self.bus()
        proxy = bus.get_object(item["bus_name"], item["path"])
        menu_path = proxy.Get("org.kde.StatusNotifierItem", "Menu",
                              dbus_interface=dbus.PROPERTIES_IFACE)
        return bus, item, bus.get_object(item["bus_name"], menu_path)

    @staticmethod
    def menu_items(menu):
        """[(id, label)] of the menu's top-level entries, in order."""
        _, layout = menu.GetLayout(0, -1, ["label", "type", "visible"],
                                   dbus_interface="com.canonical.dbusmenu")
        items = []
        for child in layout[2]:
            child_id, properties, _ = child
            if properties.get("type") == "separator":
                continue
            items.append((int(child_id), str(properties.get("label", ""))))
        return items

    def click_tray_item(self, label):
        _, _, menu = self.tray_menu()
        ids = [item_id for item_id, text in self.menu_items(menu) if text == label]
        if not ids:
            raise AssertionError(f"no tray menu item {label!r} in {self.menu_items(menu)}")
        # Not waiting for the reply: "Quit" may end the program before it answers.
        menu.Event(ids[0], "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                   dbus_interface="com.canonical.dbusmenu", ignore_reply=True)
