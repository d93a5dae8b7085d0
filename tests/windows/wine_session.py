#!/usr/bin/python3
"""One Wine session for the Windows checks: a fresh Wine prefix in a temporary folder and a
private X display and session bus, set up once per test run and torn down at its end.

usage: wine_session.py setup <session dir>
       wine_session.py cleanup <session dir>

The tests import this module and call Session.load(<session dir>) to run programs in it.
"""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "scripts"))
from private_session import PrivateSession  # noqa: E402


def find_wine():
    for candidate in ("/usr/lib/wine/wine64", shutil.which("wine64"), shutil.which("wine")):
        if candidate and os.path.exists(candidate):
            return candidate
    raise SystemExit("wine64 not found (install the Debian packages wine and wine64)")


class Session:
    def __init__(self, state):
        self.state = state
        # The loader's overrides of the host would change what the program finds.
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("WEBVIEW2_")}
        self.env.update(PrivateSession.resume(state["private_session"]).env)
        self.env.update({
            "WINEPREFIX": state["prefix"],
            "WINEDEBUG": "-all",
            # No Mono or Gecko installer prompts; nothing here needs them.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "WINEARCH": "win64",
            # Wine's own texts (a dialog's button, for one) in English whatever the host's locale.
            "LC_ALL": "C.UTF-8",
        })
        self.wine = state["wine"]

    @staticmethod
    def load(directory):
        with open(os.path.join(directory, "session.json")) as f:
            return Session(json.load(f))

    def run(self, args, timeout=60):
        """Runs a Windows program to its end. Output goes through files, not pipes: a Wine
        process may start long-lived helpers (wineserver, explorer) that inherit the handles,
        and a pipe would then never reach its end."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            code = subprocess.run([self.wine, *args], env=self.env, timeout=timeout, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=err).returncode
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(args, code, out.read(), err.read())

    def start(self, args, stdout, stderr, extra_env=None, cwd=None):
        env = dict(self.env)
        env.update(extra_env or {})
        return subprocess.Popen([self.wine, *args], env=env, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                                cwd=cwd, start_new_session=True)

    def host(self, args, **kwargs):
        """Runs a Linux program (xdotool, import) on the session's display."""
        return subprocess.run(args, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=30, **kwargs)

    def screenshot(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.host(["import", "-window", "root", path])

    def stop_wine(self):
        subprocess.run([shutil.which("wineserver") or "/usr/lib/wine/wineserver", "-k"], env=self.env,
                       timeout=60, capture_output=True)


def wait_for(condition, timeout, interval=0.5):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(interval)
    return None


def setup(directory):
    cleanup(directory)
    os.makedirs(directory, exist_ok=True)
    root = tempfile.mkdtemp(prefix="tavrolinde-wine-")
    state = {"prefix": os.path.join(root, "prefix"), "root": root, "wine": find_wine()}
    # reset: when one test's Wine processes are gone, the display starts afresh for the next.
    state["private_session"] = PrivateSession(screen="2560x1600x24", reset=True).start().state()
    with open(os.path.join(directory, "session.json"), "w") as f:
        json.dump(state, f)
    session = Session(state)
    started = time.monotonic()
    boot = session.run(["wineboot", "-i"], timeout=300)
    subprocess.run([shutil.which("wineserver") or "/usr/lib/wine/wineserver", "-w"], env=session.env, timeout=300)
    print(f"wine prefix {state['prefix']} ready in {time.monotonic() - started:.0f} s (wineboot exit {boot.returncode})")
    if not os.path.exists(os.path.join(state["prefix"], "system.reg")):
        print(boot.stderr.decode(errors="replace"))
        raise SystemExit("wineboot did not create the prefix")


def cleanup(directory):
    path = os.path.join(directory, "session.json")
    if not os.path.exists(path):
        return
    session = Session.load(directory)
    try:
        session.stop_wine()
    except subprocess.TimeoutExpired:
        pass
    PrivateSession.resume(session.state["private_session"]).stop()
    shutil.rmtree(session.state["root"], ignore_errors=True)
    os.remove(path)


if __name__ == "__main__":
    command, directory = sys.argv[1], sys.argv[2]
    {"setup": setup, "cleanup": cleanup}[command](directory)
