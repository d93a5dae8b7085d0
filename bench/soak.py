#!/usr/bin/python3
"""Endurance of the Linux program over a working day's use, compressed: bridge calls,
notifications, reloads and navigations away and back, driven through the automation switch
(WebKitWebDriver) in the end-to-end tests' private session (Xvfb, stand-in desktop services,
the board server). Samples the program's and its web process's PSS, open file descriptors and
threads (each sample once the web process has collected its garbage); prints the growth after a
warm-up per 1,000 bridge calls and per 100 reloads, and exits 1 when a growth passes its bound
(BOUNDS below).

    /usr/bin/python3 bench/soak.py [--program build/linux-dev/tavrolinde-desktop] [--short]

The full run makes 10,000 bridge calls, 1,000 notifications, 300 reloads and 50 navigations
away and back; --short makes a fifth of each (about 90 seconds with the settling), as the test
command does.
"""

import argparse
import collections
import os
import pathlib
import signal
import socket
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/e2e"))
from harness import Session, wait_until  # noqa: E402
from scenarios import BOARD_URL, free_port, webdriver_call  # noqa: E402
from proc_figures import name_of, open_fds, process_tree, pss_kib, status_field  # noqa: E402

# Largest growth after warm-up that passes. The program's process: memory may drift a little
# (allocator pages), descriptors and threads must come back to where they were.
#
# The web process keeps every document that a reload or a navigation left behind until
# JavaScriptCore collects it, on the collector's own schedule (with each document that called
# the bridge, the "CryptoQueue" thread and event descriptor WebKit gives a document that touches
# window.crypto). Unsettled, 60 reloads left 39 MiB, 61 threads and 60 descriptors that one
# collection gave back. So every sample, the warm-up's too, is taken after the page has made the
# collector run (COLLECT) and the process has settled; what the collection costs is then in every
# sample alike, and the growth left is what no collection gives back. Its bounds leave room for
# the web process's own caches and for worker threads that come and go (8 to 13 between
# readings); a document kept per reload (about 0.65 MiB each) passes them four times over.
BOUNDS = {
    ("program", "PSS KiB", "per 1,000 calls"): 2048,
    ("program", "PSS KiB", "per 100 reloads"): 4096,
    ("program", "fds", "per 1,000 calls"): 1,
    ("program", "fds", "per 100 reloads"): 2,
    ("program", "threads", "per 1,000 calls"): 4,  # command workers come and go with the load
    ("program", "threads", "per 100 reloads"): 2,
    ("web process", "PSS KiB", "per 1,000 calls"): 4096,
    ("web process", "PSS KiB", "per 100 reloads"): 16384,
    ("web process", "fds", "per 1,000 calls"): 2,
    ("web process", "fds", "per 100 reloads"): 8,
    ("web process", "threads", "per 1,000 calls"): 4,
    ("web process", "threads", "per 100 reloads"): 12,
}

# Threads the engines start on demand and end on timers of their own (WebKit's VBlankMonitor
# while the view draws, GLib's pool workers): a reading may hold one or two more or fewer than
# the last, in either direction (42, 41, then 43 program threads over one short run). That many
# are allowed on top of a growth's bound; a thread kept per reload or per ten reloads still fails.
COME_AND_GO = {("program", "threads"): 2, ("web process", "threads"): 2}

# Makes JavaScriptCore collect, and ends only after a collection that came after the garbage.
# 320 MiB of 1 MiB buffers, each dropped at once, pass the heap's growth limits many times over;
# the page yields every 16 MiB so that the concurrent collector keeps up instead of letting
# hundreds of megabytes pile up. What the last collection before the end has not seen stays
# until the next one, and no allocation would ask for that one: the figures then depended on
# where the last collection fell (rounds alternated between about 60 and 180 MiB above the
# settled size on a 15-core machine). So the page then drops 1 MiB at a time until an object
# it let go of after the big buffers has been collected (a FinalizationRegistry callback), which
# leaves a megabyte or two behind at most. Small buffers: with 16 MiB ones, a run now and then
# kept two of them (35 MiB) past every later collection.
COLLECT = """
const [megabytes, done] = arguments;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const drop = (count) => {
  for (let i = 0; i < count; i++) new Uint8Array(new ArrayBuffer(1 << 20)).fill(1);
};
(async () => {
  for (let left = megabytes; left > 0; left -= 16) {
    drop(Math.min(16, left));
    await pause(0);
  }
  let collected = false;
  const registry = new FinalizationRegistry(() => { collected = true; });
  (() => registry.register({}, 'sentinel'))();
  for (let i = 0; i < 400 && !collected; i++) {
    drop(1);
    await pause(10);
  }
  setTimeout(() => done(collected || 'no garbage collection came after 400 MiB'), 500);
})();
"""

# Chains `count` bridge calls one after the other, then answers the driver.
CALLS = """
const [count, done] = arguments;
const api = window.tavrolinde && window.tavrolinde.notification;
if (!api) return done('no bridge API on this page');
let chain = Promise.resolve();
for (let i = 0; i < count; i++) chain = chain.then(() => api.isPermissionGranted());
chain.then(() => done(true), (error) => done(String(error)));
"""
NOTIFICATIONS = """
const [count, done] = arguments;
const api = window.tavrolinde.notification;
for (let i = 0; i < count; i++) api.sendNotification({ title: 'Soak ' + i, body: 'body ' + i });
api.isPermissionGranted().then(() => done(true), (error) => done(String(error)));
"""


def descendants_named(pid, name):
    return [p for p in process_tree(pid)[1:] if name_of(p).startswith(name)]


def sample(pid):
    # WebKit's memory-pressure monitor opens files under /proc and /sys once, on a timer of its
    # own; everything else counts.
    return {"PSS KiB": pss_kib(pid), "fds": open_fds(pid, leaving_out=("/proc/", "/sys/")),
            "threads": status_field(pid, "Threads")}


class Driven:
    """The program started and driven by WebKitWebDriver in the session."""

    def __init__(self, session, program):
        self.port = free_port()
        env = dict(session.env, TAVROLINDE_AUTOMATION="true", no_proxy="127.0.0.1")
        self.driver = session._spawn(["WebKitWebDriver", f"--port={self.port}"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: socket.socket().connect_ex(("127.0.0.1", self.port)) == 0, 20,
                   "WebKitWebDriver")
        created = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": program, "args": []}}}})
        if "sessionId" not in created:
            raise RuntimeError(f"the driver could not start the program: {created}")
        self.session = f"/session/{created['sessionId']}"
        self.call("POST", self.session + "/timeouts", {"script": 300_000, "pageLoad": 60_000})

    def call(self, method, path, body=None):
        return webdriver_call(self.port, method, path, body, timeout=320)

    def run(self, script, *args):
        value = self.call("POST", self.session + "/execute/async",
                          {"script": script, "args": list(args)})
        if value is not True:
            raise RuntimeError(f"the page said {value}")

    def processes(self):
        program = descendants_named(self.driver.pid, "tavrolinde-desk")
        if len(program) != 1:
            raise RuntimeError(f"expected one program process, found {program}")
        web = descendants_named(program[0], "WebKitWebProces")
        if len(web) != 1:
            raise RuntimeError(f"expected one web process, found {web}")
        return {"program": program[0], "web process": web[0]}

    def sample(self):
        """Each process's figures once the web process has collected and settled. After the page
        has made the collector run, the allocator gives the freed pages back on a timer of its
        own (two to five seconds here), so a round reads the figures every half second for six
        seconds. What reloads left behind goes over several collections (after 60 reloads here,
        rounds gave 146, 113, then 97 MiB), so there are at least three rounds, and more until
        the web process's smallest PSS of two rounds in a row agree within 2 MiB (at most six).
        Each figure is the smallest of all readings: what comes and goes (a worker thread, a
        page not yet given back) does not count, what stays does."""
        readings, rounds = [], []
        while len(rounds) < 6:
            self.run(COLLECT, 320)
            for _ in range(12):
                time.sleep(0.5)
                readings.append({name: sample(pid) for name, pid in self.processes().items()})
            rounds.append(min(r["web process"]["PSS KiB"] for r in readings[-12:]))
            if len(rounds) >= 3 and abs(rounds[-1] - rounds[-2]) <= 2048:
                break
        return {name: {measure: min(r[name][measure] for r in readings)
                       for measure in readings[0][name]} for name in readings[0]}

    def thread_names(self):
        """For a report: the web process's threads by name, the most frequent first."""
        pid = self.processes()["web process"]
        names = collections.Counter()
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                names[pathlib.Path(f"/proc/{pid}/task/{task}/comm").read_text().strip()] += 1
            except OSError:
                pass
        return names.most_common(5)

    def stop(self):
        webdriver_call(self.port, "DELETE", self.session, timeout=10)
        os.killpg(self.driver.pid, signal.SIGTERM)  # the driver and the program it started
        self.driver.wait(20)


def growth(before, after, units):
    return {(process, measure): (after[process][measure] - before[process][measure]) / units
            for process in before for measure in before[process]}


def passes(process, measure, figure, units, bound):
    """Whether a growth of `figure` per unit over `units` units stays within the bound, with the
    come-and-go allowance counted once over the whole stretch, not per unit."""
    return figure * units <= bound * units + COME_AND_GO.get((process, measure), 0) + 1e-9


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=str(ROOT / "build/linux-dev/tavrolinde-desktop"))
    parser.add_argument("--artifacts", default="soak-artifacts")
    parser.add_argument("--short", action="store_true", help="a fifth of every count")
    args = parser.parse_args()
    scale = 5 if args.short else 1
    calls, notifications = 10_000 // scale, 1_000 // scale
    reloads, navigations = 300 // scale, 50 // scale
    away = BOARD_URL.rsplit("/", 1)[0] + "/pages/arrived.html"

    failures = []
    with Session("soak", str(pathlib.Path(args.program).resolve()), args.artifacts) as session:
        driven = Driven(session, str(pathlib.Path(args.program).resolve()))
        try:
            start = time.monotonic()
            # Warm-up: caches, the worker pool and the toast thread reach their working size.
            driven.run(CALLS, 500)
            driven.run(NOTIFICATIONS, 20)
            for _ in range(10):
                driven.call("POST", driven.session + "/refresh", {})
            for _ in range(2):
                driven.call("POST", driven.session + "/url", {"url": away})
                driven.call("POST", driven.session + "/url", {"url": BOARD_URL})
            base = driven.sample()

            for _ in range(calls // 1000):
                driven.run(CALLS, 1000)
            for _ in range(notifications // 100):
                driven.run(NOTIFICATIONS, 100)
            after_calls = driven.sample()

            for _ in range(reloads):
                driven.call("POST", driven.session + "/refresh", {})
            for _ in range(navigations):
                driven.call("POST", driven.session + "/url", {"url": away})
                driven.call("POST", driven.session + "/url", {"url": BOARD_URL})
            driven.run(CALLS, 10)  # the bridge still answers after all that
            after_reloads = driven.sample()
            threads_at_end = driven.thread_names()
            elapsed = time.monotonic() - start
        finally:
            driven.stop()

    per_calls = growth(base, after_calls, calls / 1000)
    per_reloads = growth(after_calls, after_reloads, reloads / 100)
    print(f"{calls:,} bridge calls and {notifications:,} notifications, then {reloads} reloads "
          f"and {navigations} navigations away and back, in {elapsed:.0f} s\n")
    print("| process | measure | after warm-up | after the calls | after the reloads | "
          "growth per 1,000 calls | growth per 100 reloads |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for process in base:
        for measure in base[process]:
            print(f"| {process} | {measure} | {base[process][measure]:,} | "
                  f"{after_calls[process][measure]:,} | {after_reloads[process][measure]:,} | "
                  f"{per_calls[(process, measure)]:+.1f} | "
                  f"{per_reloads[(process, measure)]:+.1f} |")
            for unit, figures, units in (("per 1,000 calls", per_calls, calls / 1000),
                                         ("per 100 reloads", per_reloads, reloads / 100)):
                bound = BOUNDS.get((process, measure, unit))
                figure = figures[(process, measure)]
                if bound is not None and not passes(process, measure, figure, units, bound):
                    failures.append(f"{process} {measure} grew {figure:.1f} {unit}, above {bound}"
                                    f" (and {COME_AND_GO.get((process, measure), 0)} over all)")
    print(f"\nthe web process's threads at the end, most frequent names: {threads_at_end}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
