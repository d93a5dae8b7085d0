#!/usr/bin/python3
"""A private X display (Xvfb) and a private D-Bus session bus, started and ended together, so
that a program under test or measurement sees neither the host's display nor its desktop
services. The end-to-end tests, the Wine tests, the start-up benchmark and the run command
(when there is no display) all use this one.

In Python:

    with PrivateSession() as session:
        subprocess.run(argv, env=dict(os.environ, **session.env))

One process may start a session and another end it (the Wine tests' ctest fixtures): keep
session.state() and end it later with PrivateSession.resume(state).stop().

As a command, it runs a program in a session of its own and ends the session after it:

    private_session.py [--screen 1600x1000x24] -- PROGRAM [ARGUMENT...]
"""

import argparse
import os
import pathlib
import select
import signal
import subprocess
import sys
import time

START_TIMEOUT = 20  # seconds for Xvfb or dbus-daemon to report it is ready
STOP_TIMEOUT = 10  # seconds for a process to end after SIGTERM, and again after SIGKILL


class PrivateSession:
    def __init__(self, screen="1600x1000x24", reset=False, log_dir=None):
        """screen: Xvfb's screen 0 as WIDTHxHEIGHTxDEPTH. reset: let Xvfb reset whenever its
        last client disconnects (its default; off here unless asked for, so state such as
        root window properties survives between clients). log_dir: where xvfb.log and
        dbus.log go, if anywhere."""
        self.screen = screen
        self.reset = reset
        self.log_dir = log_dir
        self.display = None
        self.bus_address = None
        self._daemons = []  # (pid, Popen or None when started by another process), start order

    @property
    def env(self):
        """The variables that point a program at this session. GTK programs are also kept on X11
        (not a Wayland display of the host) and off the accessibility bus."""
        return {"DISPLAY": self.display, "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
                "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1"}

    def start(self):
        try:
            xvfb = ["Xvfb", "-displayfd", "{fd}", "-screen", "0", self.screen, "-nolisten", "tcp"]
            if not self.reset:
                xvfb.append("-noreset")
            self.display = ":" + self._start_daemon(xvfb, "xvfb.log", dict(os.environ))
            # Services the bus starts on demand get this display and this bus, not the host's.
            bus_env = dict(os.environ, DISPLAY=self.display)
            bus_env.pop("DBUS_SESSION_BUS_ADDRESS", None)
            self.bus_address = self._start_daemon(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address={fd}"],
                "dbus.log", bus_env)
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self):
        """Ends the bus and then the X server, each with its whole process group. Safe to call
        more than once."""
        while self._daemons:
            _end(*self._daemons.pop())

    def state(self):
        """What another process needs to use this session and end it (JSON-friendly)."""
        return {"display": self.display, "bus_address": self.bus_address,
                "pids": [pid for pid, _ in self._daemons]}

    @classmethod
    def resume(cls, state):
        session = cls()
        session.display, session.bus_address = state["display"], state["bus_address"]
        session._daemons = [(pid, None) for pid in state["pids"]]
        return session

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False

    def _start_daemon(self, argv, log_name, env):
        """Starts a daemon that writes one line to the descriptor given as {fd} once it is
        ready (Xvfb its display number, dbus-daemon its address) and returns that line."""
        read_end, write_end = os.pipe()
        with os.fdopen(read_end) as pipe:
            try:
                with _log(self.log_dir, log_name) as log:
                    process = subprocess.Popen(
                        [arg.replace("{fd}", str(write_end)) for arg in argv], env=env,
                        pass_fds=[write_end], stdin=subprocess.DEVNULL,
                        stdout=subprocess.DEVNULL, stderr=log, start_new_session=True)
            finally:
                os.close(write_end)
            self._daemons.append((process.pid, process))
            ready, _, _ = select.select([pipe], [], [], START_TIMEOUT)
            line = pipe.readline().strip() if ready else ""
        if not line:
            state = "ended" if process.poll() is not None else f"not ready within {START_TIMEOUT} s"
            raise RuntimeError(f"{argv[0]} {state}")
        return line


def _log(log_dir, name):
    if log_dir is None:
        return open(os.devnull, "wb")
    return open(pathlib.Path(log_dir) / name, "wb")


def _end(pid, process):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(pid, sig)
        except ProcessLookupError:
            return
        if _ended(pid, process):
            return


def _ended(pid, process):
    if process is not None:
        try:
            process.wait(STOP_TIMEOUT)
            return True
        except subprocess.TimeoutExpired:
            return False
    # Not our child: watch /proc. One that has ended but is not reaped yet counts as ended.
    deadline = time.monotonic() + STOP_TIMEOUT
    while time.monotonic() < deadline:
        try:
            stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
        except FileNotFoundError:
            return True
        if stat.rsplit(")", 1)[1].split()[0] in ("Z", "X"):
            return True
        time.sleep(0.05)
    return False


def main():
    parser = argparse.ArgumentParser(description="Runs a program with a private X display "
                                     "and session bus, and ends both after it.")
    parser.add_argument("--screen", default="1600x1000x24", help="WIDTHxHEIGHTxDEPTH")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    # SIGTERM ends the program and the session as SIGINT does, instead of leaving them running.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    with PrivateSession(args.screen) as session:
        program = subprocess.Popen(args.command, env=dict(os.environ, **session.env))
        try:
            code = program.wait()
        finally:
            if program.poll() is None:
                program.terminate()
                try:
                    program.wait(STOP_TIMEOUT)
                except subprocess.TimeoutExpired:
                    program.kill()
                    program.wait()
    return code if code >= 0 else 128 - code


if __name__ == "__main__":
    sys.exit(main())
