#!/usr/bin/python3
"""Endurance of the Windows program under Wine, on the stand-in web view runtime
(tests/windows/fake_loader): bridge calls from the page (every tenth a notification), reloads
of the board, and restarts of the engine (its browser process exits and the program creates
its web view again), played by the stand-in on command. Samples the program's kernel handles,
GDI and USER objects, windows and threads from outside the process
(tests/windows/helpers/process_resources.cpp); prints the growth after a warm-up per 1,000
calls, per 100 reloads and per restart, and exits 1 when a growth passes its bound (BOUNDS
below) or the program does not answer every call or does not end with 0 when its window is
closed.

    /usr/bin/python3 bench/wine_soak.py [--build build/windows] [--session <wine session dir>]
        [--calls 1000] [--reloads 100] [--restarts 2]

The program recovers from at most three engine failures a minute, so restarts past that wait
for the minute to pass (--restarts 10 takes about three minutes).

Without --session it sets up a Wine session of its own (tests/windows/wine_session.py: a fresh
prefix, a private X display) and removes it at the end.
"""

import argparse
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests/windows"))
import wine_session  # noqa: E402
from records import named, read_records  # noqa: E402
from wine_session import Session, wait_for  # noqa: E402

EXE_NAME = "tavrolinde-desktop.exe"
RECOVERIES_PER_MINUTE = 3  # the program's limit (Application::recovery_limit in 60 s)
# Largest growth after warm-up that passes. Handles, GDI and USER objects and windows must come
# back to where they were; a handle or two of slack for what the runtime's loader and the
# thread pool keep on their own schedule. Threads: command workers come and go with the load.
# A restart closes the engine's view and creates it again in the same window: everything the
# view held must go with it.
BOUNDS = {
    ("handles", "per 1,000 calls"): 4,
    ("handles", "per 100 reloads"): 4,
    ("gdi", "per 1,000 calls"): 0,
    ("gdi", "per 100 reloads"): 0,
    ("user", "per 1,000 calls"): 0,
    ("user", "per 100 reloads"): 0,
    ("windows", "per 1,000 calls"): 0,
    ("windows", "per 100 reloads"): 0,
    ("threads", "per 1,000 calls"): 4,
    ("threads", "per 100 reloads"): 2,
    ("handles", "per restart"): 2,
    ("gdi", "per restart"): 0,
    ("user", "per restart"): 0,
    ("windows", "per restart"): 0,
    ("threads", "per restart"): 1,
}
MEASURES = ("handles", "gdi", "user", "windows", "threads")


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


class Soak:
    def __init__(self, session, build, work):
        self.session, self.work = session, work
        self.helper = build / "test-helpers" / "process_resources.exe"
        self.window_texts = build / "test-helpers" / "window_texts.exe"
        if session.run([str(self.helper), EXE_NAME]).returncode != 2:
            raise RuntimeError(f"another {EXE_NAME} runs in this Wine session")
        shutil.copy(build / EXE_NAME, work / EXE_NAME)
        shutil.copy(build / "test-helpers/fake-runtime/WebView2Loader.dll",
                    work / "WebView2Loader.dll")
        self.log, self.commands = work / "calls.log", work / "commands.txt"
        self.commands.touch()
        self.steps = 0
        self.restarts = []  # when each restart was asked for (time.monotonic())
        tray_log = work / "tray.log"
        self.tray_host = subprocess.Popen(
            [sys.executable, str(ROOT / "tests/windows/tray_host.py"), str(tray_log)],
            env=session.env, start_new_session=True)
        wait_for(lambda: tray_log.exists() and "ready" in tray_log.read_text(), 20)
        self.stderr = open(work / "stderr.txt", "wb")
        self.process = session.start(
            [str(work / EXE_NAME)], subprocess.DEVNULL, self.stderr, cwd=str(work),
            extra_env={"TAVROLINDE_FAKE_WEBVIEW_LOG": windows_path(self.log),
                       "TAVROLINDE_FAKE_SERVICE_HOST": "tavrolinde.com",
                       "TAVROLINDE_FAKE_SOAK_COMMANDS": windows_path(self.commands)})

    def named(self, call):
        return named(read_records(self.log), call)

    def wait_ready(self):
        # The scenario's notify answer comes from a worker and may trail "soak ready".
        ready = wait_for(lambda: self.process.poll() is not None or (
            self.named("soak ready") and any("runCallback(31," in r["script"]
                                             for r in self.named("execute script"))), 180)
        if not ready or self.process.poll() is not None:
            raise RuntimeError(f"the program did not reach the endurance commands (exit "
                               f"{self.process.poll()}); see {self.work}")

    def restart(self):
        """One restart of the engine, after waiting, if needed, until the program's recovery
        limit lets it recover again."""
        if len(self.restarts) >= RECOVERIES_PER_MINUTE:
            wait = self.restarts[-RECOVERIES_PER_MINUTE] + 61 - time.monotonic()
            if wait > 0:
                time.sleep(wait)
        self.restarts.append(time.monotonic())
        return self.run("restarts 1", 120)

    def run(self, command, timeout):
        """Has the stand-in play one command; returns its "soak step done" record."""
        self.steps += 1
        with open(self.commands, "a") as f:
            f.write(command + "\n")
        step = str(self.steps)
        done = wait_for(lambda: self.process.poll() is not None or [
            r for r in self.named("soak step done") if str(r["step"]) == step], timeout, 0.2)
        if not done or self.process.poll() is not None:
            raise RuntimeError(f"'{command}' did not finish within {timeout} s (exit "
                               f"{self.process.poll()}); see {self.work}")
        return done[0]

    def sample(self):
        # Workers that finished a task may still be on their way out: settle, then take the
        # smallest of three samples of each figure.
        time.sleep(2)
        samples = []
        for _ in range(3):
            result = self.session.run([str(self.helper), EXE_NAME])
            if result.returncode != 0:
                raise RuntimeError(f"process_resources exit {result.returncode}")
            samples.append(json.loads(result.stdout.decode()))
            time.sleep(0.5)
        return {m: (None if any(s[m] is None for s in samples) else min(s[m] for s in samples))
                for m in MEASURES}

    def close(self):
        self.session.run([str(self.window_texts), "--close", "Tavrolinde"])
        ended = wait_for(lambda: self.process.poll() is not None, 30)
        if not ended:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(10)
        os.killpg(self.tray_host.pid, signal.SIGTERM)
        self.tray_host.wait(10)
        self.stderr.close()
        return self.process.returncode if ended else None


def growth(before, after, units):
    return {m: None if before[m] is None or after[m] is None else (after[m] - before[m]) / units
            for m in MEASURES}


def report(calls, reloads, restarts, samples, elapsed):
    base, after_calls, after_reloads, after_restarts = samples
    per_calls = growth(base, after_calls, calls / 1000)
    per_reloads = growth(after_calls, after_reloads, reloads / 100)
    per_restart = growth(after_reloads, after_restarts, max(restarts, 1))
    print(f"{calls:,} bridge calls (every tenth a notification), then {reloads} reloads, then "
          f"{restarts} restarts of the engine, after a warm-up of 200 calls, 10 reloads "
          f"and a restart, in {elapsed:.0f} s\n")
    print("| measure | after warm-up | after the calls | after the reloads | after the restarts | "
          "growth per 1,000 calls | growth per 100 reloads | growth per restart |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    failures = []
    shown = lambda value: "n/a" if value is None else f"{value:,}"  # noqa: E731
    signed = lambda value: "n/a" if value is None else f"{value:+.1f}"  # noqa: E731
    for m in MEASURES:
        print(f"| {m} | " + " | ".join(shown(sample[m]) for sample in samples) + " | "
              f"{signed(per_calls[m])} | {signed(per_reloads[m])} | {signed(per_restart[m])} |")
        for unit, figures in (("per 1,000 calls", per_calls), ("per 100 reloads", per_reloads),
                              ("per restart", per_restart)):
            if figures[m] is not None and figures[m] > BOUNDS[(m, unit)]:
                failures.append(f"{m} grew {figures[m]:.1f} {unit}, above {BOUNDS[(m, unit)]}")
    if base["user"] is None:
        print("\nno USER object count here (GetGuiResources has none under Wine): windows are "
              "counted instead")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build/windows"))
    parser.add_argument("--session", help="a Wine session set up by wine_session.py")
    parser.add_argument("--calls", type=int, default=1000)
    parser.add_argument("--reloads", type=int, default=100)
    parser.add_argument("--restarts", type=int, default=2)
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()

    own_session = None
    if args.session:
        session = Session.load(args.session)
    else:
        own_session = tempfile.mkdtemp(prefix="wine-soak-session-")
        wine_session.setup(own_session)
        session = Session.load(own_session)
    work = pathlib.Path(tempfile.mkdtemp(prefix="wine-soak-"))
    failures = []
    try:
        soak = Soak(session, build, work)
        try:
            soak.wait_ready()
            start = time.monotonic()
            steps = [soak.run("calls 200", 300), soak.run("reloads 10", 300), soak.restart()]
            samples = [soak.sample()]
            steps.append(soak.run(f"calls {args.calls}", 600))
            samples.append(soak.sample())
            steps.append(soak.run(f"reloads {args.reloads}", 600))
            samples.append(soak.sample())
            steps += [soak.restart() for _ in range(args.restarts)]
            samples.append(soak.sample())
            elapsed = time.monotonic() - start
        finally:
            code = soak.close()
        for step in steps:
            if step["stalled"] or step["answered"] != step["sent"]:
                failures.append(f"'{step['command']}': {step['answered']} of {step['sent']} "
                                "calls answered")
        failures += report(args.calls, args.reloads, args.restarts, samples, elapsed)
        if code != 0:
            failures.append(f"the program ended with {code} when its window was closed")
    finally:
        if own_session:
            wine_session.cleanup(own_session)
            shutil.rmtree(own_session, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    else:
        print(f"the run's files: {work}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
