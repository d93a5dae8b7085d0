#!/usr/bin/python3
"""Start-up and memory figures of the Linux program, side by side with Debian's surf (a minimal
WebKitGTK browser) on the same page: the demo board, served on 127.0.0.1.

For each program and run, with a fresh HOME and XDG folders under one private X server and
session bus:
  - time from the start of the process to its window being mapped,
  - time to the board page's load event (the page reports it to the server),
  - resident memory (VmRSS) of the program's own process, and of its whole process tree (the
    program and the WebKit processes it started), two seconds after the load event.
Runs alternate between the two programs; the medians of N runs (default 5) are printed as a
Markdown table with the ratios.

    /usr/bin/python3 bench/linux_figures.py [--runs 5] [--program build/linux-dev/tavrolinde-desktop]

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


def process_tree(pid):
    """pid and every descendant of it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = pathlib.Path(f"/proc/{entry}/stat").read_text()
            except OSError:
                continue
            parent = int(stat.rsplit(")", 1)[1].split()[1])
            children.setdefault(parent, []).append(int(entry))
    tree, todo = [], [pid]
    while todo:
        current = todo.pop()
        tree.append(current)
        todo.extend(children.get(current, []))
    return tree


def rss_kib(pid):
    try:
        for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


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


def one_run(argv, env, x, clock):
    home = tempfile.mkdtemp(prefix="tavrolinde-figures-")
    run_env = dict(env, HOME=home, XDG_DATA_HOME=f"{home}/.local/share",
                   XDG_CONFIG_HOME=f"{home}/.config", XDG_CACHE_HOME=f"{home}/.cache")
    start = time.monotonic()
    process = subprocess.Popen(argv, env=run_env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        while mapped_window(x, process.pid) is None:
            if process.poll() is not None:
                raise RuntimeError(f"{argv[0]} ended early with {process.returncode}")
            if time.monotonic() - start > 60:
                raise RuntimeError(f"{argv[0]} never mapped a window")
            time.sleep(0.002)
        mapped = time.monotonic() - start
        loaded = clock.wait_after(start) - start
        time.sleep(max(0.0, start + loaded + 2.0 - time.monotonic()))
        own = rss_kib(process.pid)
        tree = sum(rss_kib(pid) for pid in process_tree(process.pid))
        return mapped, loaded, own, tree
    finally:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--program", default=str(ROOT / "build/linux-dev/tavrolinde-desktop"))
    parser.add_argument("--surf", default="/usr/bin/surf")
    args = parser.parse_args()

    session = PrivateSession(screen="1600x1000x24").start()
    runtime = tempfile.mkdtemp(prefix="tavrolinde-figures-run-")
    env = {k: v for k, v in os.environ.items() if k in ("PATH", "LANG")}
    env.update(session.env, XDG_RUNTIME_DIR=runtime, GSETTINGS_BACKEND="memory")
    programs = {"Tavrolinde": [args.program], "surf": [args.surf, BOARD]}
    results = {name: [] for name in programs}
    clock = None
    try:
        x = xdisplay.Display(env["DISPLAY"])
        clock = LoadClock()
        for run in range(args.runs):
            for name, argv in programs.items():
                results[name].append(one_run(argv, env, x, clock))
                print(f"run {run + 1}/{args.runs} {name}: "
                      "mapped {:.0f} ms, loaded {:.0f} ms, RSS {} KiB, tree {} KiB".format(
                          results[name][-1][0] * 1000, results[name][-1][1] * 1000,
                          *results[name][-1][2:]), file=sys.stderr, flush=True)
    finally:
        if clock is not None:
            clock.httpd.shutdown()
        session.stop()
        shutil.rmtree(runtime, ignore_errors=True)

    medians = {name: [statistics.median(column) for column in zip(*rows)]
               for name, rows in results.items()}
    ours, theirs = medians["Tavrolinde"], medians["surf"]
    rows = [("start to window mapped", 0, "ms", 1000), ("start to load event", 1, "ms", 1000),
            ("RSS, program process", 2, "MiB", 1 / 1024), ("RSS, process tree", 3, "MiB", 1 / 1024)]
    print(f"| median of {args.runs} runs | Tavrolinde | surf | ratio |")
    print("|---|---:|---:|---:|")
    for label, index, unit, scale in rows:
        print(f"| {label} | {ours[index] * scale:.0f} {unit} | {theirs[index] * scale:.0f} {unit} "
              f"| {ours[index] / theirs[index]:.2f} |")
    print(f"\n{os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
