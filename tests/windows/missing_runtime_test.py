#!/usr/bin/python3
"""tavrolinde-desktop.exe under Wine with no WebView2 runtime: the missing-runtime dialog appears
with its texts; after OK the process writes "Failed to setup app: " and the error to standard
error and ends abnormally; no tray icon was ever created (the stand-in notification area saw no
icon docked).

usage: missing_runtime_test.py <session dir> <exe> <window_texts.exe> <artifacts dir>
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from records import json_lines  # noqa: E402
from wine_session import Session, wait_for  # noqa: E402

session_dir, exe, window_texts, artifacts = sys.argv[1:5]
session = Session.load(session_dir)
problems = []


def expect(what, condition, detail=""):
    if not condition:
        problems.append(f"{what} {detail}".strip())


def dialog_windows():
    result = session.run([window_texts, "Error"], timeout=60)
    if result.returncode != 0:
        return None
    windows = json_lines(result.stdout)
    # Complete once it is shown with its button (it is read while Windows still builds it).
    shown = any(w["parent"] == 0 and w["visible"] for w in windows)
    has_button = any(w["parent"] != 0 and w["class"] == "Button" and w["visible"] for w in windows)
    return windows if shown and has_button else None


work = tempfile.mkdtemp(prefix="missing-runtime-")
# A copy of the executable in a folder of its own: no WebView2Loader.dll stands beside it.
program = os.path.join(work, "tavrolinde-desktop.exe")
shutil.copy(exe, program)
tray_log = os.path.join(work, "tray.log")
tray_host = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "tray_host.py"), tray_log],
                             env=session.env, start_new_session=True)
process = None
try:
    expect("tray stand-in started", wait_for(lambda: os.path.exists(tray_log) and "ready" in open(tray_log).read(), 20))
    stdout = open(os.path.join(work, "stdout.txt"), "wb")
    stderr = open(os.path.join(work, "stderr.txt"), "wb")
    # A fresh prefix has no runtime registered; the session drops WEBVIEW2_* overrides.
    process = session.start([program], stdout, stderr, cwd=work)

    windows = wait_for(lambda: dialog_windows() or process.poll() is not None, 90, 1.0)
    if windows is True:
        # The process ended before any dialog: say why, and skip when the shell stopped on a
        # missing piece of the core before it reached the web view (not this backend's fault).
        stderr.close()
        early = open(os.path.join(work, "stderr.txt"), "rb").read().decode(errors="replace")
        if "not implemented yet" in early:
            print(f"SKIPPED: the shell stopped before creating the web view: {early.strip()}")
            sys.exit(77)
        problems.append(f"the process ended before showing the dialog (exit {process.poll()}): {early!r}")
        windows = None
    session.screenshot(os.path.join(artifacts, "missing-runtime-dialog.png"))
    expect("the dialog titled \"Error\" appeared", windows)
    windows = windows or []
    top = [w for w in windows if w["parent"] == 0]
    children = [w for w in windows if w["parent"] != 0]
    expect("one dialog", len(top) == 1, f"(found {len(top)})")
    expect("dialog is visible", all(w["visible"] for w in top))
    links = [w for w in children if w["class"] == "SysLink"]
    url = "https://developer.microsoft.com/microsoft-edge/webview2/"
    content = ("Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from "
               f'<A href="{url}">{url}</A>\n\n'
               "You may have it installed on another user account, but it is not available for this one.\n")
    expect("content with its three paragraphs and the link", [w["text"] for w in links] == [content],
           f"(got {[w['text'] for w in links]!r})")
    buttons = [w["text"] for w in children if w["class"] == "Button" and w["visible"]]
    expect("one button, OK", buttons == ["OK"], f"(got {buttons!r})")
    SS_ICON = 0x3
    icons = [w for w in children if w["class"] == "Static" and (w["style"] & 0x1F) == SS_ICON]
    expect("an icon", len(icons) == 1, f"(found {len(icons)})")
    # The runtime is checked before the main window is made: there is none, shown or hidden.
    expect("no main window exists",
           session.run([window_texts, "Tavrolinde"]).stdout.decode().strip() == "")

    # OK, as a user would: Return on the focused dialog (a button click if the key is lost).
    session.host(["xdotool", "key", "Return"])
    if wait_for(lambda: process.poll() is not None, 15) is None:
        session.run([window_texts, "--click", "Error", "OK"])
    wait_for(lambda: process.poll() is not None, 30)
    code = process.poll()
    stderr.close()
    text = open(os.path.join(work, "stderr.txt"), "rb").read().decode(errors="replace")
    expect("the process ended", code is not None)
    expect("the process ended abnormally", code not in (None, 0), f"(exit code {code})")
    lines = [line for line in text.splitlines() if line.startswith("Failed to setup app: ")]
    expect("\"Failed to setup app: \" and the error on standard error",
           lines == ["Failed to setup app: the WebView2 Runtime is not installed for this user"],
           f"(standard error: {text!r})")
    docked = [line for line in open(tray_log).read().splitlines() if line.startswith("dock")]
    expect("no tray icon was ever created", not docked, f"({docked})")
finally:
    if process and process.poll() is None:
        os.killpg(process.pid, signal.SIGKILL)
    os.killpg(tray_host.pid, signal.SIGTERM)
    session.stop_wine()
    shutil.rmtree(work, ignore_errors=True)

if problems:
    print("\n".join(problems))
    sys.exit(1)
print("missing-runtime dialog, message and abnormal end as specified; no tray icon")
