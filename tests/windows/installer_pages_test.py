#!/usr/bin/python3
"""The installer and the uninstaller clicked through as a user would, under Wine with no
WebView2 runtime: the welcome page, the page that says the runtime is missing and offers the
download link, the finish page; then the uninstaller with its box for the user's data ticked,
which removes the profile too. Each page is photographed (installer-*.png in the artifacts
folder; scripts/retake-pictures.sh puts them in docs/).

usage: installer_pages_test.py <session dir> <setup.exe> <window_texts.exe> <artifacts dir> [<linger.exe>]

With linger.exe (a stand-in for another program holding a file open) once more: a file of the
profile held open, so the ticked box cannot remove everything; the user is told, the rest goes.
"""
import json
import os
import re
import signal
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from records import json_lines  # noqa: E402
from wine_session import Session, wait_for  # noqa: E402

session_dir, setup, window_texts, artifacts = sys.argv[1:5]
linger = sys.argv[5] if len(sys.argv) > 5 else None
session = Session.load(session_dir)
session.env["WINEDLLOVERRIDES"] += ";winemenubuilder.exe=d"
problems = []
WS_DISABLED = 0x08000000
RUNTIME_KEYS = ["HKLM\\Software\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
                "HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"]
DOWNLOAD_URL = "https://developer.microsoft.com/microsoft-edge/webview2/"


def expect(what, condition, detail=""):
    if not condition:
        problems.append(f"{what} {detail}".strip())
    return condition


def current_title(title):
    """The window's title as shown now: NSIS appends to it on some pages (" ", ": Completed")."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}", "getwindowname",
                            "%@"], env=session.env, capture_output=True, timeout=30).stdout.decode().splitlines()
    return (found or [title])[0]


def click(title, text):
    session.run([window_texts, "--click", current_title(title), text])


def controls(title):
    result = session.run([window_texts, current_title(title)])
    return json_lines(result.stdout)


def button_ready(title, text):
    return any(c["class"] == "Button" and c["text"] == text and c["visible"] and not c["style"] & WS_DISABLED
               for c in controls(title))


def texts(title):
    return [c["text"] for c in controls(title) if c["visible"]]


def photograph(title, name):
    """The window alone, as the user sees it."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}"],
                           env=session.env, capture_output=True, timeout=30).stdout.split()
    if expect(f"{name}: the window {title!r} is on screen", found):
        os.makedirs(artifacts, exist_ok=True)
        session.host(["import", "-window", found[0].decode(), os.path.join(artifacts, f"{name}.png")])


def next_page(title, button, name):
    """Waits for the page's button, photographs the page and presses the button."""
    if not expect(f"{name}: the button {button!r} is there", wait_for(lambda: button_ready(title, button), 60)):
        return False
    photograph(title, name)
    click(title, button)
    return True


def windows_variable(name):
    return session.run(["cmd", "/c", f"echo %{name}%"]).stdout.decode().strip()


def host_path(windows_path):
    return os.path.join(session.state["prefix"], "drive_c", *[p for p in windows_path.split(":", 1)[1].split("\\") if p])


for key in RUNTIME_KEYS:
    session.run(["reg", "delete", key, "/f"])
local_app_data = windows_variable("LOCALAPPDATA")
install_dir = host_path(local_app_data + "\\Programs\\Tavrolinde")
profile = host_path(local_app_data + "\\app.tavrolinde.desktop")
process = None
try:
    # ---- installer ------------------------------------------------------------------------------
    process = session.start([setup], subprocess.DEVNULL, subprocess.DEVNULL)
    title = "Tavrolinde Setup"
    next_page(title, "&Next >", "installer-welcome")
    if expect("the runtime page names the missing runtime and links to its download page",
              wait_for(lambda: DOWNLOAD_URL in texts(title) and button_ready(title, "&Install"), 60), str(texts(title))):
        next_page(title, "&Install", "installer-runtime-missing")
    if expect("the finish page comes", wait_for(lambda: button_ready(title, "&Finish"), 120)):
        photograph(title, "installer-finish")
        click(title, "Start Tavrolinde")  # untick: no program now
    # Pressed again until it ends: a click while the page is still being set up can be lost.
    wait_for(lambda: process.poll() is not None or click(title, "&Finish"), 60, 3.0)
    expect("the installer ends with 0", process.poll() == 0, f"(exit {process.poll()})")
    expect("the program was installed", os.path.exists(os.path.join(install_dir, "tavrolinde-desktop.exe")))

    # ---- uninstaller, with the box for the user's data ticked -----------------------------------
    os.makedirs(profile, exist_ok=True)
    with open(os.path.join(profile, "Local State"), "w") as f:
        f.write("to be removed")
    process = session.start([os.path.join(install_dir, "uninstall.exe")], subprocess.DEVNULL, subprocess.DEVNULL)
    title = "Tavrolinde Uninstall"
    box = "&Also remove my Tavrolinde data"
    if expect("the uninstaller's page with the box for the user's data", wait_for(lambda: box in texts(title), 60),
              str(texts(title))):
        photograph(title, "uninstaller")  # as it opens: the box unticked, the data kept
        click(title, box)
        click(title, "&Uninstall")
    if expect("the uninstaller finishes", wait_for(lambda: button_ready(title, "&Close"), 120)):
        wait_for(lambda: not controls(title) or click(title, "&Close"), 60, 3.0)
    wait_for(lambda: not os.path.exists(install_dir) and not os.path.exists(profile), 60)
    expect("uninstalled: the install folder is gone", not os.path.exists(install_dir))
    expect("the ticked box removed the profile", not os.path.exists(profile))

    # ---- the same with a file of the profile held open by another program ------------------------
    if linger:
        result = session.run([setup, "/S"], timeout=180)
        expect("held profile: installed again", result.returncode == 0, f"(exit {result.returncode})")
        os.makedirs(os.path.join(profile, "EBWebView"), exist_ok=True)
        for name in ("Local State", os.path.join("EBWebView", "Cookies")):
            with open(os.path.join(profile, name), "w") as f:
                f.write("data")
        # Named relative to its folder, so its command line does not name the profile: not one of
        # the program's processes, which the uninstaller would wait for.
        holder = session.start([linger, "120000", "--hold", "app.tavrolinde.desktop\\Local State"],
                               subprocess.DEVNULL, subprocess.DEVNULL, cwd=os.path.dirname(profile))
        time.sleep(3)
        process = session.start([os.path.join(install_dir, "uninstall.exe")], subprocess.DEVNULL, subprocess.DEVNULL)
        if expect("held profile: the uninstaller's page", wait_for(lambda: box in texts(title), 60)):
            click(title, box)
            click(title, "&Uninstall")
        # The message box has the uninstaller's plain title, whatever its window shows then.
        def message_texts():
            result = session.run([window_texts, title])
            return [json.loads(line)["text"] for line in result.stdout.decode().splitlines() if line.strip()]
        told = wait_for(lambda: [t for t in message_texts() if "could not be removed" in t], 90)
        expect("held profile: the user is told what is left and where", told and "app.tavrolinde.desktop" in told[0],
               str(told))
        if told:
            session.run([window_texts, "--click", title, "OK"])
        if expect("held profile: the uninstaller finishes", wait_for(lambda: button_ready(title, "&Close"), 120)):
            wait_for(lambda: not controls(title) or click(title, "&Close"), 60, 3.0)
        left = sorted(os.path.relpath(os.path.join(d, f), profile) for d, _, files in os.walk(profile) for f in files)
        expect("held profile: only the held file is left", left == ["Local State"], str(left))
        os.killpg(holder.pid, signal.SIGKILL)
        shutil.rmtree(profile, ignore_errors=True)
finally:
    if process and process.poll() is None:
        os.killpg(process.pid, signal.SIGKILL)
    session.stop_wine()

if problems:
    print("\n".join(problems))
    sys.exit(1)
print("installer and uninstaller pages clicked through; the ticked box removed the profile"
      + (", and reported the file it could not" if linger else ""))
