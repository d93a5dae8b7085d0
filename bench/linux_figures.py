#!/usr/bin/python3
"""Start-up and memory figures of the Linux program, side by side with a bare GTK + WebKitGTK
window (bench/bare_window.c, WebKit's default settings, and the same window drawing on the CPU)
and optionally Debian's surf, on the same page: the demo board, served on 127.0.0.1.

For each program and run, under one private X server and session bus:
  - time from the start of the process to its window being mapped,
  - time to the board being on screen: the first time a row through the window shows the
    board's own background and column colours (polled every few milliseconds),
  - time to the board page's load event (the page reports it to the server),
  - resident memory (VmRSS) of the program's own process, and the proportional set size (PSS,
    shared pages divided among the processes sharing them) of its whole process tree (the
    program and the WebKit processes it started), two seconds after the load event.
Each program runs with a fresh home folder (a user's first run: nothing cached, GL shaders
compiled on the way) and with a home kept from an earlier run of the same program (every later
run). Runs alternate between the programs, in one order and then in the reverse order; the
medians of N runs (default 5) of each kind are printed as Markdown tables with the ratios
against the bare window.

    /usr/bin/python3 bench/linux_figures.py [--runs 5] [--program build/linux-dev/tavrolinde-desktop]
        [--bare build/linux/bare-window] [--surf]

The program must be the development build (scripts/run.sh or the linux-dev preset builds it);
the port of its development URL (scripts/dev_url.py) must be free.
"""

import argparse
import os
import pathlib
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from Xlib import X, Xatom, display as xdisplay

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "demo"))
sys.path.insert(0, str(ROOT / "scripts"))
import server as demo_server  # noqa: E402  (the demo board's own server)
from dev_url import BOARD_URL as BOARD, PORT  # noqa: E402
from private_session import PrivateSession  # noqa: E402
from proc_figures import process_tree, pss_kib, status_field  # noqa: E402


# The board's own background (#f4f5f8) and its columns' (#eceef3), as Xvfb's 24-bit ZPixmap
# stores them (B, G, R, pad). Before the page paints, the view is white.
BOARD_PIXELS = (bytes((0xF8, 0xF5, 0xF4)), bytes((0xF3, 0xEE, 0xEC)))


def shows_board(window):
    """Whether a row through the window, below the board's header, shows the board."""
    try:
        geometry = window.get_geometry()
        row = window.get_image(0, geometry.height * 2 // 5, geometry.width, 1, X.ZPixmap,
                               0xFFFFFFFF).data
    except Exception:
        return False
    hits = sum(1 for i in range(0, len(row) - 3, 4) if row[i:i + 3] in BOARD_PIXELS)
    return hits >= 200


class LoadClock:
    """Receives the board's load reports; remembers when each arrived."""

    def __init__(self):
        self.times = []
        self.cond = threading.Condition()
        clock = self

        class Handler(demo_server.BoardHandler):
            def do_POST(self):
                host, path = self.target()
                if path == "/loaded":
                    with clock.cond:
                        clock.times.append(time.monotonic())
                        clock.cond.notify_all()
                super().do_POST()

        self.httpd = demo_server.http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
        self.httpd.daemon_threads = True
        self.httpd.loaded_file = None
        self.httpd.verbose = False
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def wait_after(self, start, timeout=60):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                later = [t for t in self.times if t >= start]
                if later:
                    return later[0]
                if time.monotonic() > deadline:
                    raise RuntimeError("the page never reported its load event")
                self.cond.wait(0.5)


def mapped_window(x, pid):
    for window in x.screen().root.query_tree().children:
        try:
            if window.get_attributes().map_state != X.IsViewable:
                continue
            owner = window.get_full_property(x.intern_atom("_NET_WM_PID"), Xatom.CARDINAL)
            if owner and owner.value[0] == pid:
                return window
        except Exception:
            continue
    return None


def one_run(argv, env, x, clock, home):
    run_env = dict(env, HOME=home, XDG_DATA_HOME=f"{home}/.local/share",
                   XDG_CONFIG_HOME=f"{home}/.config", XDG_CACHE_HOME=f"{home}/.cache")
    start = time.monotonic()
    process = subprocess.Popen(argv, env=run_env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        window = None
        while window is None:
            window = mapped_window(x, process.pid)
            if process.poll() is not None:
                raise RuntimeError(f"{argv[0]} ended early with {process.returncode}")
            if time.monotonic() - start > 60:
                raise RuntimeError(f"{argv[0]} never mapped a window")
            time.sleep(0.002)
        mapped = time.monotonic() - start
        while not shows_board(window):
            if time.monotonic() - start > 60:
                raise RuntimeError(f"{argv[0]} never showed the board")
            time.sleep(0.005)
        painted = time.monotonic() - start
        loaded = clock.wait_after(start) - start
        time.sleep(max(0.0, start + max(loaded, painted) + 2.0 - time.monotonic()))
        own = status_field(process.pid, "VmRSS")
        tree = sum(pss_kib(pid) for pid in process_tree(process.pid))
        return mapped, painted, loaded, own, tree
    finally:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


ROWS = [("start to window mapped", 0, "ms", 1000), ("start to board on screen", 1, "ms", 1000),
        ("start to load event", 2, "ms", 1000), ("RSS, program process", 3, "MiB", 1 / 1024),
        ("PSS, process tree", 4, "MiB", 1 / 1024)]


def table(title, results, runs):
    names = list(results)
    medians = {name: [statistics.median(column) for column in zip(*rows)]
               for name, rows in results.items()}
    reference = medians["bare window"]
    print(f"\n{title}\n")
    print(f"| median of {runs} runs | " + " | ".join(names) + " | Tavrolinde / bare window |")
    print("|---|" + "---:|" * (len(names) + 1))
    for label, index, unit, scale in ROWS:
        cells = " | ".join(f"{medians[name][index] * scale:.0f} {unit}" for name in names)
        ratio = medians["Tavrolinde"][index] / reference[index]
        print(f"| {label} | {cells} | {ratio:.2f} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[1])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--program", default=str(ROOT / "build/linux-dev/tavrolinde-desktop"))
    parser.add_argument("--bare", default=str(ROOT / "build/linux/bare-window"))
    parser.add_argument("--surf", action="store_true", help="measure Debian's surf too")
    args = parser.parse_args()

    session = PrivateSession(screen="1600x1000x24").start()
    runtime = tempfile.mkdtemp(prefix="tavrolinde-figures-run-")
    env = {k: v for k, v in os.environ.items() if k in ("PATH", "LANG")}
    env.update(session.env, XDG_RUNTIME_DIR=runtime, GSETTINGS_BACKEND="memory")
    programs = {"Tavrolinde": [args.program], "bare window": [args.bare, BOARD],
                "bare window, CPU": [args.bare, "--cpu", BOARD]}
    if args.surf:
        programs["surf"] = ["/usr/bin/surf", BOARD]
    fresh = {name: [] for name in programs}
    kept = {name: [] for name in programs}
    kept_homes = {name: tempfile.mkdtemp(prefix="tavrolinde-figures-") for name in programs}
    clock = None
    try:
        x = xdisplay.Display(env["DISPLAY"])
        clock = LoadClock()
        for name, argv in programs.items():  # fills the kept homes; not counted
            one_run(argv, env, x, clock, kept_homes[name])
        for run in range(args.runs):
            order = list(programs.items())
            if run % 2:
                order.reverse()
            for name, argv in order:
                for kind, results in (("fresh home", fresh), ("kept home", kept)):
                    home = tempfile.mkdtemp(prefix="tavrolinde-figures-")
                    try:
                        results[name].append(one_run(
                            argv, env, x, clock, home if results is fresh else kept_homes[name]))
                    finally:
                        shutil.rmtree(home, ignore_errors=True)
                    figures = results[name][-1]
                    print(f"run {run + 1}/{args.runs} {name}, {kind}: mapped {figures[0] * 1000:.0f}"
                          f" ms, on screen {figures[1] * 1000:.0f} ms, loaded "
                          f"{figures[2] * 1000:.0f} ms, RSS {figures[3]} KiB, "
                          f"tree PSS {figures[4]} KiB", file=sys.stderr, flush=True)
    finally:
        if clock is not None:
            clock.httpd.shutdown()
        session.stop()
        shutil.rmtree(runtime, ignore_errors=True)
        for home in kept_homes.values():
            shutil.rmtree(home, ignore_errors=True)

    table("Every later run (home kept from an earlier run):", kept, args.runs)
    table("First run (fresh home):", fresh, args.runs)
    print(f"\n{os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
