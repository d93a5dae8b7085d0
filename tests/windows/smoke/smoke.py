#!/usr/bin/env python3
"""Smoke test on a real Windows machine with the WebView2 Runtime (a hosted Windows runner): the
executable, built with a development URL, is started with the automation switch against the demo
board served locally; the runtime's DevTools endpoint (its port given through the runtime's own
WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS variable) is used to check that

  1. the board page loads in the window;
  2. a bridge call round-trips (is_permission_granted answers true);
  3. a link to another site is cancelled (the page stays) and handed to the default browser
     (a process appears whose command line carries the link);
  4. a notify call succeeds.

usage: smoke.py <tavrolinde-desktop.exe> <board port>
Needs the Python package websocket-client. Exit code 0 when every check passed.
"""
import json
import os
import subprocess
import sys
import time
import urllib.request

import websocket  # websocket-client

exe, port = sys.argv[1], int(sys.argv[2])
DEVTOOLS_PORT = 9229
BOARD = f"http://localhost:{port}/board"
EXTERNAL = "https://example.org/tavrolinde-smoke-" + str(os.getpid())
failures = []


def check(what, condition, detail=""):
    print(("ok   " if condition else "FAIL ") + what + (f": {detail}" if detail and not condition else ""))
    if not condition:
        failures.append(what)


def wait_for(condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            value = condition()
        except Exception:  # the endpoint is not up yet
            value = None
        if value:
            return value
        time.sleep(0.5)
    return None


def board_target():
    with urllib.request.urlopen(f"http://127.0.0.1:{DEVTOOLS_PORT}/json", timeout=5) as answer:
        targets = json.load(answer)
    return next((t for t in targets if t.get("type") == "page" and t.get("url", "").startswith(BOARD)), None)


class Page:
    def __init__(self, target):
        self.socket = websocket.create_connection(target["webSocketDebuggerUrl"], timeout=30)
        self.next_id = 0

    def evaluate(self, expression):
        """The value of the expression (awaited when it is a promise), or raises with the page's error."""
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": "Runtime.evaluate", "params": {
            "expression": expression, "awaitPromise": True, "returnByValue": True}}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                result = message["result"]
                if "exceptionDetails" in result:
                    raise RuntimeError(json.dumps(result["exceptionDetails"])[:500])
                return result["result"].get("value")


def launched_processes():
    """Command lines of running processes that carry the external link."""
    listing = subprocess.run(
        ["powershell", "-NoProfile", "-Command",
         "Get-CimInstance Win32_Process | ForEach-Object { $_.CommandLine }"],
        capture_output=True, text=True, timeout=60).stdout
    return [line for line in listing.splitlines() if EXTERNAL in line]


env = dict(os.environ, TAVROLINDE_AUTOMATION="true",
           WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=f"--remote-debugging-port={DEVTOOLS_PORT}")
program = subprocess.Popen([exe], env=env, stderr=subprocess.PIPE)
try:
    target = wait_for(board_target, 90)
    check("the board page loads", target is not None)
    if target:
        page = Page(target)
        loaded = wait_for(lambda: page.evaluate("document.readyState") == "complete", 30)
        check("the board page finished loading", loaded)
        check("the bridge answers is_permission_granted",
              page.evaluate("window.tavrolinde.core.invoke('plugin:notification|is_permission_granted')") is True)
        answer = page.evaluate("window.tavrolinde.core.invoke('plugin:notification|notify', "
                               "{options: {title: 'Smoke test', body: 'from the smoke test'}}).then(() => 'sent')")
        check("a notify call succeeds", answer == "sent", repr(answer))
        page.evaluate(f"location.href = {json.dumps(EXTERNAL)}; true")
        launched = wait_for(launched_processes, 30)
        check("the external link is handed to the default browser", launched, "no process carries the link")
        time.sleep(2)
        check("the external link is cancelled in the window", page.evaluate("location.href").startswith(BOARD))
    check("the program is still running", program.poll() is None,
          program.stderr.read().decode(errors="replace") if program.poll() is not None else "")
finally:
    program.kill()
print("smoke test passed" if not failures else f"{len(failures)} check(s) failed")
sys.exit(1 if failures else 0)
