#!/usr/bin/python3
"""The whole Windows backend under Wine, with the stand-in WebView2Loader.dll beside the
executable (tests/windows/fake_loader): what the program asks of the web view runtime, the
page events it answers, the window, the tray icon and its menu, the default-handler launch of
external links, and exit code 0 on quit and on close.

usage: fake_runtime_test.py <session dir> <exe> <fake loader dll> <window_texts.exe> <artifacts dir>

Two runs: "quit" (events, then the tray menu: Open on a minimised window, then Quit) and
"close" (the page asks to close its window, then the main window is closed).
"""
import re
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from records import json_lines, named, read_records  # noqa: E402
from wine_session import Session, wait_for  # noqa: E402

session_dir, exe, fake_loader, window_texts, artifacts = sys.argv[1:6]
session = Session.load(session_dir)
problems = []
SERVICE_HOST = "tavrolinde.com"


def expect(what, condition, detail=""):
    if not condition:
        problems.append(f"{what} {detail}".strip())


def windows(title):
    result = session.run([window_texts, title])
    return json_lines(result.stdout)


def main_window():
    tops = [w for w in windows("Tavrolinde") if w["parent"] == 0]
    return tops[0] if len(tops) == 1 else None


def menu_open():
    result = session.run([window_texts, "--menus"])
    return any(line.strip() for line in result.stdout.decode().splitlines())


def open_tray_menu(button):
    """Clicks the tray icon until its menu is on screen (a re-added icon may still be settling)."""
    for _ in range(3):
        session.host(["xdotool", "mousemove", "8", "8", "click", button])
        if wait_for(menu_open, 20):
            return True
    return False


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


work = tempfile.mkdtemp(prefix="fake-runtime-")
# The default browser and mail program of the prefix: a recorder of what the program launched.
bin_dir = os.path.join(work, "bin")
os.makedirs(bin_dir)
launched_log = os.path.join(work, "launched.log")
recorder = os.path.join(bin_dir, "tavrolinde-url-recorder")
with open(recorder, "w") as f:
    f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{launched_log}"\n')
os.chmod(recorder, os.stat(recorder).st_mode | stat.S_IEXEC)
session.env["PATH"] = bin_dir + os.pathsep + session.env["PATH"]
for kind in ("Browsers", "Mailers"):
    session.run(["reg", "add", "HKCU\\Software\\Wine\\WineBrowser", "/v", kind, "/d", "tavrolinde-url-recorder", "/f"])


def run(name, close_from_page, with_loader=True, environment=None):
    folder = os.path.join(work, name)
    os.makedirs(folder)
    program = os.path.join(folder, "tavrolinde-desktop.exe")
    shutil.copy(exe, program)
    if with_loader:
        shutil.copy(fake_loader, os.path.join(folder, "WebView2Loader.dll"))
    log = os.path.join(folder, "calls.log")
    tray_log = os.path.join(folder, "tray.log")
    tray_host = subprocess.Popen(
        [sys.executable, os.path.join(os.path.dirname(__file__), "tray_host.py"), tray_log],
        env=session.env, start_new_session=True)
    wait_for(lambda: os.path.exists(tray_log) and "ready" in open(tray_log).read(), 20)
    stderr_path = os.path.join(folder, "stderr.txt")
    extra = {"TAVROLINDE_FAKE_WEBVIEW_LOG": windows_path(log), "TAVROLINDE_FAKE_SERVICE_HOST": SERVICE_HOST}
    if close_from_page:
        extra["TAVROLINDE_FAKE_WEBVIEW_CLOSE"] = "1"
    extra.update(environment or {})
    with open(os.path.join(folder, "stdout.txt"), "wb") as out, open(stderr_path, "wb") as err:
        process = session.start([program], out, err, extra_env=extra, cwd=folder)
    tray_host_pid[name] = tray_host.pid
    done = wait_for(lambda: named(read_records(log), "scenario done") or process.poll() is not None, 180)
    # The notify answer comes from a worker through the UI thread and may trail the last event.
    wait_for(lambda: any("runCallback(31," in e["script"] for e in named(read_records(log), "execute script"))
             or process.poll() is not None, 60)
    expect(f"[{name}] the scenario ran to its end", done and process.poll() is None,
           f"(exit {process.poll()}, stderr {open(stderr_path, 'rb').read()[-2000:]!r})")
    if not done or process.poll() is not None:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
        return read_records(log), None
    window = main_window()
    session.screenshot(os.path.join(artifacts, f"fake-runtime-{name}.png"))
    return read_records(log), (process, window, tray_log, folder)


def finish(process, what):
    code = wait_for(lambda: process.poll() is not None, 30)
    expect(f"{what}: the process ended", code)
    expect(f"{what}: exit code 0", process.poll() == 0, f"(exit {process.poll()})")


def check_runtime_calls(log):
    """What the program asked of the runtime, in order, against the settings it must make."""
    expect("no slot outside the ones the program declares was called", not named(log, "unexpected slot"),
           str(named(log, "unexpected slot")))
    environment = named(log, "create environment")
    expect("one environment", len(environment) == 1)
    if environment:
        env = environment[0]
        expect("browser arguments", env["arguments"] ==
               "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required",
               repr(env["arguments"]))
        expect("a user-interface language", bool(env["language"]), repr(env["language"]))
        expect("data folder in local application data", env["user_data_folder"] is not None and
               env["user_data_folder"].endswith("\\AppData\\Local\\app.tavrolinde.desktop"), repr(env["user_data_folder"]))
        expect("the installed runtime (no browser folder)", env["browser_folder"] is None)
    controller = named(log, "create controller")
    expect("web view inside a child window", controller and controller[0]["parent_is_child"])
    settings = {e["name"]: e["value"] for e in named(log, "setting")}
    wanted = {"IsScriptEnabled": True, "IsStatusBarEnabled": False, "AreDevToolsEnabled": False,
              "AreDefaultContextMenusEnabled": True, "IsZoomControlEnabled": False,
              "AreBrowserAcceleratorKeysEnabled": True, "IsPinchZoomEnabled": False,
              "IsSwipeNavigationEnabled": False, "IsNonClientRegionSupportEnabled": True}
    for key, value in wanted.items():
        expect(f"setting {key}={value}", settings.get(key) == value, f"(got {settings.get(key)!r})")
    expect("external drop off", [e["value"] for e in named(log, "external drop")] == [False])
    expect("visible", [e["value"] for e in named(log, "controller visible")][-1:] == [True])
    expect("web view fills the 1400 x 900 client area (96 DPI)",
           [(e["width"], e["height"]) for e in named(log, "controller bounds")][-1:] == [(1400, 900)])
    expect("bridge filter", [(e["uri"], e["context"]) for e in named(log, "add filter")] == [("http://ipc.localhost/*", 0)])
    for handler in ("add_NavigationStarting", "add_NewWindowRequested", "add_WindowCloseRequested",
                    "add_WebMessageReceived", "add_WebResourceRequested", "add_ProcessFailed"):
        expect(f"{handler} registered once", len(named(log, handler)) == 1)

    # Scripts: each added only once the previous one was, then the start page.
    order = [(e["call"], e.get("index")) for e in log if e["call"] in ("add script", "script added", "navigate")]
    scripts = named(log, "add script")
    expect("page scripts registered", len(scripts) > 0)
    wanted_order = []
    for i in range(len(scripts)):
        wanted_order += [("add script", i), ("script added", i)]
    wanted_order.append(("navigate", None))
    expect("scripts one after the other, then the start page", order == wanted_order, str(order))
    # A template value of 20 Z85 characters (the scripts are minified: no variable name to go by).
    key_value = re.compile(r"""JSON\.parse\('"[0-9a-zA-Z.\-:+=^!/*?&<>()\[\]{}@%$#]{20}"'\)""")
    expect("the bridge script carries an invoke key",
           any(key_value.search(s["script"]) for s in scripts))
    expect("start page", [e["uri"] for e in named(log, "navigate")] == [f"https://{SERVICE_HOST}/board"])

    # The page's events and what the program answered.
    decisions = {e["uri"]: e["cancelled"] for e in named(log, "navigation starting")}
    expect("decisions of the navigation policy", decisions == {
        f"https://{SERVICE_HOST}/board": False,
        f"https://www.{SERVICE_HOST}/other": False,
        "https://example.org/a?b=1#c": True,
        "mailto:someone@example.org": True,
    }, str(decisions))
    expect("new window handled", [e["handled"] for e in named(log, "new window requested")] == [True])
    # Calls travel as host messages and are answered by scripts: is_permission_granted true,
    # notify null (its toast goes to a worker).
    answer_scripts = [e["script"] for e in named(log, "execute script")]
    expect("host messages answered by scripts in the page",
           "window.__tavrolindeBridge.runCallback(21, true)" in answer_scripts
           and "window.__tavrolindeBridge.runCallback(31, null)" in answer_scripts, str(answer_scripts))
    # A request to the bridge address, even one with the key, is refused at once and never read.
    requests = named(log, "bridge request")
    expect("a request made by hand carries the key", len(requests) == 1 and requests[0]["key_found"],
           str(requests))
    answers = named(log, "bridge answer")
    expect("the request by hand refused once", len(answers) == 1 and answers[0]["status"] == 403
           and answers[0]["body"] == "request refused", str(answers))
    expect("the request by hand's body never read", not named(log, "request body read"),
           str(named(log, "request body read")))
    expect("deferred answers completed on the UI thread", not named(log, "deferral completed off the UI thread"))


tray_host_pid = {}
# The per-user registration of the runtime that run 3 adds (removed again in any case).
stable = "HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
try:
    # ---- run 1: events, the window, the tray menu (Open on a minimised window, then Quit) -------
    log, state = run("quit", close_from_page=False)
    check_runtime_calls(log)
    if state:
        process, window, tray_log, folder = state
        expect("main window titled Tavrolinde, visible", window and window["visible"], str(window))
        expect("client area 1400 x 900 (96 DPI)", window and window["client"] == [1400, 900], str(window))
        hosts = [w for w in windows("Tavrolinde") if w["class"] == "TavrolindeWebViewHost"]
        expect("the web view's child window fills the client area", hosts and hosts[0]["client"] == [1400, 900])
        wait_for(lambda: len(open(launched_log).read().splitlines()) >= 2 if os.path.exists(launched_log) else False, 60)
        launched = open(launched_log).read().splitlines() if os.path.exists(launched_log) else []
        expect("external links launched with the default handler, text unchanged",
               sorted(launched) == sorted(["https://example.org/a?b=1#c", "mailto:someone@example.org"]), str(launched))
        docked = [line for line in open(tray_log).read().splitlines() if line.startswith("dock")]
        expect("one tray icon", len(docked) == 1, str(docked))

        # Tray "Open" brings a minimised window back.
        session.run([window_texts, "--minimize", "Tavrolinde"])
        expect("window minimised", wait_for(lambda: (main_window() or {}).get("iconic"), 30))
        log_path = os.path.join(folder, "calls.log")
        focus_before = len(named(read_records(log_path), "controller focus"))
        expect("the tray menu opens on a left click", open_tray_menu("1"))
        session.screenshot(os.path.join(artifacts, "fake-runtime-tray-menu.png"))
        session.host(["xdotool", "key", "Down", "Return"])  # "Open Tavrolinde"
        restored = wait_for(lambda: (lambda w: w and not w["iconic"] and w["visible"])(main_window()), 30)
        expect("tray Open restores the window", restored, str(main_window()))
        expect("the restored window hands the keyboard to the web view",
               wait_for(lambda: len(named(read_records(log_path), "controller focus")) > focus_before, 30))
        session.run([window_texts, "--move", "Tavrolinde", "120", "80"])
        expect("the web view hears that the window moved",
               wait_for(lambda: named(read_records(log_path), "controller parent moved"), 30))

        # The task bar re-created: the icon is added again.
        session.run([window_texts, "--broadcast", "TaskbarCreated"])
        readded = wait_for(lambda: len([l for l in open(tray_log).read().splitlines() if l.startswith("dock")]) == 2, 30)
        expect("icon added again when the task bar is re-created", readded, open(tray_log).read())

        # Tray "Quit" (right click this time) ends the process with 0.
        expect("the tray menu opens on a right click", open_tray_menu("3"))
        session.host(["xdotool", "key", "Down", "Down", "Return"])  # "Quit Tavrolinde"
        finish(process, "tray Quit")
        errors = open(os.path.join(folder, "stderr.txt"), "rb").read().decode(errors="replace")
        expect("nothing about the tray on standard error", "tray" not in errors, repr(errors[-500:]))
    os.killpg(tray_host_pid.pop("quit"), signal.SIGTERM)

    # ---- run 2: the page closes its window, then the user closes the main window -------------------
    # Four toasts at once, none of which Wine's Windows Runtime can show: one line about it.
    # Wine keeps no application identity, but says when it is set (its shcore stub's trace).
    log, state = run("close", close_from_page=True,
                     environment={"TAVROLINDE_FAKE_EXTRA_TOASTS": "3", "WINEDEBUG": "-all,fixme+shcore"})
    if state:
        process, window, tray_log, folder = state
        expect("window.close() recorded", named(log, "window close requested"))
        gone = wait_for(lambda: not [w for w in windows("Tavrolinde") if w["class"] == "TavrolindeWebViewHost"], 30)
        expect("window.close() destroys the web view's window", gone)
        closed = [e["call"] for e in read_records(os.path.join(folder, "calls.log"))]
        expect("window.close() closes the controller (once)",
               closed.count("controller close") == 1
               and closed.index("controller close") > closed.index("window close requested"), str(closed[-4:]))
        expect("the main window stays open", wait_for(lambda: (main_window() or {}).get("visible"), 30),
               str(windows("Tavrolinde")))
        session.run([window_texts, "--close", "Tavrolinde"])
        finish(process, "closing the main window")
        errors = open(os.path.join(folder, "stderr.txt"), "rb").read().decode(errors="replace")
        expect("the process's application identity set to the installer's",
               'SetCurrentProcessExplicitAppUserModelID L"app.tavrolinde.desktop"' in errors, repr(errors[-1000:]))
        toast_lines = [line for line in errors.splitlines() if line.startswith("Toasts:")]
        expect("a toast not shown: one line for four, with the failed call and its HRESULT",
               len(toast_lines) == 1 and re.fullmatch(
                   r"Toasts: a toast was not shown: \S.* failed: (.* \(0x[0-9A-F]{8}\)|error 0x[0-9A-F]{8})",
                   toast_lines[0]),
               repr(errors[-1000:]))
    # ---- run 2b: a hostile runtime and page: every bridge request is answered, none is let go
    # on to the network, and exceptions thrown into the program's handlers end one request only.
    log, state = run("hostile", close_from_page=False, environment={"TAVROLINDE_FAKE_WEBVIEW_HOSTILE": "1"})
    wait_for(lambda: len(named(read_records(os.path.join(work, "hostile", "calls.log")), "hostile answer")) >= 6, 30)
    log = read_records(os.path.join(work, "hostile", "calls.log"))
    hostile = {e["case"]: e for e in named(log, "hostile answer")}
    failure = "the request could not be served: "
    wanted_answers = {
        "no request object": ("immediate", 500, failure + "the request object is unavailable"),
        "no deferral": ("immediate", 500, failure + "the request cannot be deferred"),
        "wrong key": ("deferred", 403, "request refused"),
        # Requests are refused before their bodies are asked for, whatever their size.
        "over the size limit": ("deferred", 403, "request refused"),
        "throws": ("deferred", 500, failure + "stand-in failure"),
        "ordinary after": ("deferred", 403, "request refused"),
    }
    for case, (how, status, body) in wanted_answers.items():
        got = hostile.get(case)
        expect(f"hostile: {case} answered {status}",
               got is not None and (got["how"], got["status"]) == (how, status) and got["body"].startswith(body),
               str(got))
    expect("hostile: each request answered once", len(named(log, "hostile answer")) == len(wanted_answers)
           and not named(log, "bridge answer completed twice"), str(named(log, "hostile answer")))
    expect("hostile: a navigation handler that throws reports E_FAIL",
           [e["result"] for e in named(log, "hostile navigation")] == [-2147467259], str(named(log, "hostile navigation")))
    expect("hostile: no slot outside the declared ones", not named(log, "unexpected slot"),
           str(named(log, "unexpected slot")))
    if state:
        process = state[0]
        session.run([window_texts, "--close", "Tavrolinde"])
        finish(process, "hostile: closing the main window")

    # ---- run 3: no loader beside the executable: our own discovery finds the runtime that the
    # registry names for the current user, loads its entry point and honours the loader's
    # user-data-folder override.
    runtime_dll = os.path.join(session.state["prefix"], "drive_c", "fake-runtime", "120.0.2210.91", "EBWebView", "x64",
                               "EmbeddedBrowserWebView.dll")
    os.makedirs(os.path.dirname(runtime_dll), exist_ok=True)
    shutil.copy(fake_loader, runtime_dll)
    session.run(["reg", "add", stable, "/v", "EBWebView", "/d", "C:\\fake-runtime\\120.0.2210.91", "/f"])
    log, state = run("discovery", close_from_page=False, with_loader=False,
                     environment={"WEBVIEW2_USER_DATA_FOLDER": "C:\\override-data"})
    entry = named(log, "runtime entry point")
    expect("discovery: the registered runtime's entry point, installed kind, flag 1",
           [(e["runtime_kind"], e["flag"], e["module"].lower().endswith(
               "\\fake-runtime\\120.0.2210.91\\ebwebview\\x64\\embeddedbrowserwebview.dll")) for e in entry]
           == [(0, 1, True)], str(entry))
    expect("discovery: the loader's user-data-folder override",
           [e["user_data_folder"] for e in named(log, "create environment")] == ["C:\\override-data"],
           str(named(log, "create environment")))
    expect("discovery: no loader was asked", not named(log, "version query"))
    if state:
        process = state[0]
        session.run([window_texts, "--close", "Tavrolinde"])
        finish(process, "discovery: closing the main window")

    # ---- run 4: a 150 % display (144 DPI) -------------------------------------------------------
    session.run(["reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f"])
    session.stop_wine()  # the DPI is read when Wine starts
    log, state = run("dpi", close_from_page=False)
    if state:
        process, window, tray_log, folder = state
        expect("150 %: client area 2100 x 1350", window and window["client"] == [2100, 1350], str(window))
        expect("150 %: web view bounds follow",
               [(e["width"], e["height"]) for e in named(log, "controller bounds")][-1:] == [(2100, 1350)])
        session.run([window_texts, "--resize", "Tavrolinde", "200", "100"])
        wait_for(lambda: (main_window() or {}).get("client") == [1350, 900], 30)
        small = main_window() or {"client": [0, 0]}
        expect("150 %: the client area cannot be made smaller than 1350 x 900", small["client"] == [1350, 900],
               str(small))
        hosts = [w for w in windows("Tavrolinde") if w["class"] == "TavrolindeWebViewHost"]
        expect("150 %: the web view's window follows the resize", hosts and hosts[0]["client"] == [1350, 900])
        session.run([window_texts, "--close", "Tavrolinde"])
        finish(process, "150 %: closing the main window")
finally:
    session.run(["reg", "delete", stable, "/f"])
    session.run(["reg", "delete", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/f"])
    shutil.rmtree(os.path.join(session.state["prefix"], "drive_c", "fake-runtime"), ignore_errors=True)
    for pid in tray_host_pid.values():
        os.killpg(pid, signal.SIGTERM)
    session.stop_wine()
    session.run(["reg", "delete", "HKCU\\Software\\Wine\\WineBrowser", "/f"])
    session.stop_wine()
    shutil.rmtree(work, ignore_errors=True)

if problems:
    print("\n".join(problems))
    sys.exit(1)
print("the backend ran on the stand-in runtime as specified")
