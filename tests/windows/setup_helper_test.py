#!/usr/bin/python3
"""The installer helper under Wine (installer/setup_helper.cpp), with linger.exe standing in for
processes that keep using the program's files after it was asked to quit:

- close-running waits for a windowless process started from the program's file and for one
  whose command line names the profile folder, and not for one naming another folder;
- close-running gives up at its bound, answers 1 and names what is still running;
- remove-folder tries again while a file in the profile is held open, and removes it all once
  it is released; held past its bound, it answers 1, removes the rest and reports that file.

usage: setup_helper_test.py <session dir> <tavrolinde-setup-helper.exe> <linger.exe>
"""
import os
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from wine_session import Session  # noqa: E402

session_dir, helper, linger = sys.argv[1:4]
session = Session.load(session_dir)
problems = []


def expect(what, condition, detail=""):
    print(("ok   " if condition else "FAIL ") + what + (f" {detail}" if detail and not condition else ""))
    if not condition:
        problems.append(what)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


work = tempfile.mkdtemp(prefix="setup-helper-")
started = []


def start(program, *args):
    log = open(os.path.join(work, f"linger-{len(started)}.txt"), "wb")
    process = session.start([program, *args], log, log)
    started.append(process)
    return process


def helper_run(*args, timeout=120):
    began = time.monotonic()
    result = session.run([helper, *args], timeout=timeout)
    return result, time.monotonic() - began


def write(path, text="data"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


try:
    programs = os.path.join(work, "Programs", "Tavrolinde")
    os.makedirs(programs)
    program = os.path.join(programs, "tavrolinde-desktop.exe")
    shutil.copy(linger, program)  # the installed program, shutting down without a window
    profile = os.path.join(work, "app.tavrolinde.desktop")
    os.makedirs(profile)
    profile_arg = windows_path(profile)

    # ---- close-running waits for the right processes -----------------------------------------
    own = start(program, "4000")
    web_view = start(linger, "3000", f"--user-data-dir={profile_arg}\\EBWebView", "--type=renderer")
    other = start(linger, "60000", f"--user-data-dir={profile_arg}.other\\EBWebView")
    time.sleep(3)  # let Wine start them
    result, took = helper_run("close-running", "20000", windows_path(program), profile_arg)
    expect("close-running: 0 once the processes have ended", result.returncode == 0,
           f"(exit {result.returncode}, {result.stderr.decode(errors='replace')!r})")
    expect("close-running: the program's own process ended first", own.poll() is not None)
    expect("close-running: the web view's process ended first", web_view.poll() is not None)
    expect("close-running: waited for them (not at once)", took >= 1.0, f"({took:.1f} s)")
    expect("close-running: not waiting for a process of another folder", other.poll() is None and took < 15,
           f"({took:.1f} s)")

    # ---- close-running is bounded ---------------------------------------------------------------
    stuck = start(linger, "60000", f"--user-data-dir={profile_arg}\\EBWebView")
    time.sleep(3)
    result, took = helper_run("close-running", "1500", windows_path(program), profile_arg)
    errors = result.stderr.decode(errors="replace")
    expect("close-running past its bound: 1", result.returncode == 1, f"(exit {result.returncode})")
    expect("close-running past its bound: gives up in time", took < 10, f"({took:.1f} s)")
    expect("close-running past its bound: names what is left", "still running: linger.exe" in errors, repr(errors))
    for process in (stuck, other):
        os.killpg(process.pid, signal.SIGKILL)

    # ---- remove-folder ---------------------------------------------------------------------------
    def fill():
        write(os.path.join(profile, "EBWebView", "Default", "Cookies"))
        write(os.path.join(profile, "EBWebView", "Default", "Local Storage", "leveldb", "000003.log"))
        write(os.path.join(profile, "EBWebView", "Local State"))
        os.chmod(os.path.join(profile, "EBWebView", "Local State"), 0o444)
        return os.path.join(profile, "EBWebView", "Default", "Cookies")

    report = os.path.join(work, "left.txt")
    held = fill()
    holder = start(linger, "2500", "--hold", windows_path(held))
    time.sleep(2)  # the file is open before removal starts
    result, took = helper_run("remove-folder", profile_arg, "20000", windows_path(report))
    expect("remove-folder: 0 once the held file is released", result.returncode == 0,
           f"(exit {result.returncode}, {result.stderr.decode(errors='replace')!r})")
    expect("remove-folder: the whole profile gone", not os.path.exists(profile))

    os.makedirs(profile)
    held = fill()
    holder = start(linger, "60000", "--hold", windows_path(held))
    time.sleep(2)
    result, took = helper_run("remove-folder", profile_arg, "1000", windows_path(report))
    left = open(report, encoding="utf-16-le").read().splitlines() if os.path.exists(report) else []
    expect("remove-folder past its bound: 1", result.returncode == 1, f"(exit {result.returncode})")
    expect("remove-folder past its bound: gives up in time", took < 10, f"({took:.1f} s)")
    expect("remove-folder past its bound: reports the held file, only it", left == [windows_path(held)], str(left))
    remaining = sorted(os.path.relpath(os.path.join(d, f), profile) for d, _, files in os.walk(profile) for f in files)
    expect("remove-folder past its bound: the rest removed", remaining == ["EBWebView/Default/Cookies"], str(remaining))
    os.killpg(holder.pid, signal.SIGKILL)

    result, _ = helper_run("remove-folder", "Z:\\", "1000", windows_path(report))
    expect("remove-folder refuses a drive's root", result.returncode == 2, f"(exit {result.returncode})")
finally:
    for process in started:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
    session.stop_wine()
    shutil.rmtree(work, ignore_errors=True)

if problems:
    sys.exit(1)
print("the installer helper waits for the right processes, bounded, and removes what it can")
