#!/usr/bin/python3
"""The installer under Wine, in a prefix of its own that nothing else touched: an older version
installed silently, then this one over it while the program runs (the program is asked to
quit), then this one again; the files, the Start-menu shortcut, the registry entries and the
installed program (missing-runtime dialog, then on the stand-in runtime) checked; a silent
uninstall leaves nothing but the user's profile.

usage: installer_test.py <session dir> <setup.exe> <program.exe> <makensis> <installer dir>
                         <config.nsh> <stand-in loader> <window_texts.exe> <helper.exe> <icons dir>
"""
import filecmp
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from wine_session import Session, wait_for  # noqa: E402

(session_dir, setup, program, makensis, installer_dir, config, stand_in, window_texts, helper,
 icons) = sys.argv[1:11]
session = Session.load(session_dir)
# No menu entries for the host's desktop from the shortcut Wine is asked to make.
session.env["WINEDLLOVERRIDES"] += ";winemenubuilder.exe=d"
problems = []

APP_ID_KEY = "HKCU\\Software\\Classes\\AppUserModelId\\app.tavrolinde.desktop"
UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\app.tavrolinde.desktop"
STABLE_RUNTIME_KEY = "HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
VERSION = re.search(r'!define VERSION "([^"]+)"', open(config).read()).group(1)


def expect(what, condition, detail=""):
    if not condition:
        problems.append(f"{what} {detail}".strip())
    return condition


def windows_variable(name):
    return session.run(["cmd", "/c", f"echo %{name}%"]).stdout.decode().strip()


def host_path(windows_path):
    drive, rest = windows_path.split(":", 1)
    assert drive.upper() == "C", windows_path
    return os.path.join(session.state["prefix"], "drive_c", *[p for p in rest.split("\\") if p])


def registry(key):
    """The values of a key as {name: (type, data)}, or None when the key is missing."""
    result = session.run(["reg", "query", key])
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.decode(errors="replace").splitlines():
        match = re.match(r"^\s{4}(.*?)\s{4}(REG_\w+)\s{4}(.*)$", line)
        if match:
            values[match.group(1)] = (match.group(2), match.group(3))
    return values


def main_windows():
    result = session.run([window_texts, "Tavrolinde"])
    return [line for line in result.stdout.decode().splitlines() if '"TavrolindeWindow"' in line]


def install(installer, what):
    result = session.run([installer, "/S"], timeout=180)
    expect(f"{what}: the silent install ends with 0", result.returncode == 0, f"(exit {result.returncode})")


work = tempfile.mkdtemp(prefix="installer-")
local_app_data = windows_variable("LOCALAPPDATA")
start_menu = windows_variable("APPDATA") + "\\Microsoft\\Windows\\Start Menu\\Programs"
install_dir = local_app_data + "\\Programs\\Tavrolinde"
installed_program = install_dir + "\\tavrolinde-desktop.exe"
shortcut = start_menu + "\\Tavrolinde.lnk"
profile = host_path(local_app_data + "\\app.tavrolinde.desktop")
process = None
try:
    expect("a fresh prefix: nothing installed yet", registry(UNINSTALL_KEY) is None
           and not os.path.exists(host_path(install_dir)))
    # The user's data from earlier use, which every step must leave alone.
    os.makedirs(profile)
    with open(os.path.join(profile, "Local State"), "w") as f:
        f.write("kept")

    # ---- an older version, installed silently --------------------------------------------------
    older_config = os.path.join(work, "config.nsh")
    with open(older_config, "w") as f:
        f.write(open(config).read().replace(f'!define VERSION "{VERSION}"', '!define VERSION "0.1.1"'))
    older_setup = os.path.join(work, "older-setup.exe")
    made = subprocess.run([makensis, "-NOCD", "-V1", f"-DCONFIG={older_config}", f"-DPROGRAM={program}",
                           f"-DOUTFILE={older_setup}", os.path.join(installer_dir, "tavrolinde-desktop.nsi")],
                          capture_output=True, timeout=120)
    if expect("the older installer was made", made.returncode == 0, made.stdout.decode()[-2000:]):
        install(older_setup, "older version")
        expect("older version: its version in the uninstall entry",
               (registry(UNINSTALL_KEY) or {}).get("DisplayVersion", (None, None))[1] == "0.1.1")

    # ---- the program as installed, without a runtime: the missing-runtime dialog ---------------
    with open(os.path.join(work, "out.txt"), "wb") as out, open(os.path.join(work, "err.txt"), "wb") as err:
        process = session.start([installed_program], out, err, cwd=work)
    dialog = wait_for(lambda: '"Button"' in session.run([window_texts, "Error"]).stdout.decode(), 90, 1.0)
    expect("the installed program without a runtime shows the missing-runtime dialog", dialog)
    session.run([window_texts, "--click", "Error", "OK"])
    expect("and ends after OK", wait_for(lambda: process.poll() is not None, 30))
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGKILL)

    # ---- with the stand-in runtime registered for the user, the program runs; this version is
    # installed over it, which asks the running program to quit --------------------------------
    runtime_dll = host_path("C:\\fake-runtime\\120.0.2210.91\\EBWebView\\x64\\EmbeddedBrowserWebView.dll")
    os.makedirs(os.path.dirname(runtime_dll), exist_ok=True)
    shutil.copy(stand_in, runtime_dll)
    session.run(["reg", "add", STABLE_RUNTIME_KEY, "/v", "EBWebView", "/d", "C:\\fake-runtime\\120.0.2210.91", "/f"])
    # The stand-in's page events launch links: let the prefix's default browser be a no-op.
    for kind in ("Browsers", "Mailers"):
        session.run(["reg", "add", "HKCU\\Software\\Wine\\WineBrowser", "/v", kind, "/d", "true", "/f"])
    helper_answer = session.run([helper, "runtime", installed_program])
    expect("the helper finds the registered runtime for the installed program", helper_answer.returncode == 0
           and helper_answer.stdout.decode().strip() == "120.0.2210.91", str(helper_answer))
    with open(os.path.join(work, "out2.txt"), "wb") as out, open(os.path.join(work, "err2.txt"), "wb") as err:
        process = session.start([installed_program], out, err, cwd=work)
    expect("the installed program's window is there on the stand-in runtime", wait_for(main_windows, 90, 1.0))
    install(setup, "this version over the running program")
    expect("the running program was asked to quit and ended with 0",
           wait_for(lambda: process.poll() is not None, 30) and process.poll() == 0, f"(exit {process.poll()})")
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGKILL)
    install(setup, "the same version again")

    # ---- what the install left -----------------------------------------------------------------
    files = sorted(os.listdir(host_path(install_dir))) if os.path.isdir(host_path(install_dir)) else []
    expect("install folder: the licence, the notices, the program, the toast image and the uninstaller",
           files == ["LICENSE.txt", "THIRD-PARTY-NOTICES.txt", "tavrolinde-desktop.exe", "tavrolinde-desktop.png",
                     "uninstall.exe"], str(files))
    for name, source in (("LICENSE.txt", "LICENSE"), ("THIRD-PARTY-NOTICES.txt", "THIRD-PARTY-NOTICES")):
        installed_copy = host_path(install_dir + "\\" + name)
        expect(f"{name} is the repository's {source}", os.path.exists(installed_copy)
               and filecmp.cmp(installed_copy, os.path.join(os.path.dirname(installer_dir), source), False))
    expect("the installed program is the built one",
           os.path.exists(host_path(installed_program)) and filecmp.cmp(host_path(installed_program), program, False))
    image = host_path(install_dir + "\\tavrolinde-desktop.png")
    expect("the toast image is the 128-pixel icon",
           os.path.exists(image) and filecmp.cmp(image, os.path.join(icons, "128x128.png"), False))
    link = open(host_path(shortcut), "rb").read() if os.path.exists(host_path(shortcut)) else b""
    expect("the Start-menu shortcut Tavrolinde.lnk", link[:4] == b"\x4c\x00\x00\x00", f"({len(link)} bytes)")
    expect("the shortcut leads to the installed program",
           installed_program.lower().encode() in link.lower()
           or installed_program.lower().encode("utf-16-le") in link.lower(), repr(link[:400]))

    identity = registry(APP_ID_KEY) or {}
    expect("application identity: DisplayName", identity.get("DisplayName") == ("REG_SZ", "Tavrolinde"), str(identity))
    expect("application identity: IconUri is the installed image",
           identity.get("IconUri") == ("REG_SZ", install_dir + "\\tavrolinde-desktop.png"), str(identity))

    entry = registry(UNINSTALL_KEY) or {}
    uninstaller = f'"{install_dir}\\uninstall.exe"'
    wanted = {
        "DisplayName": ("REG_SZ", "Tavrolinde"),
        "DisplayVersion": ("REG_SZ", VERSION),
        "Publisher": ("REG_SZ", "tavrolinde"),
        "DisplayIcon": ("REG_SZ", installed_program + ",0"),
        "InstallLocation": ("REG_SZ", install_dir),
        "UninstallString": ("REG_SZ", uninstaller),
        "QuietUninstallString": ("REG_SZ", uninstaller + " /S"),
        "NoModify": ("REG_DWORD", "0x1"),
        "NoRepair": ("REG_DWORD", "0x1"),
    }
    for name, value in wanted.items():
        expect(f"uninstall entry: {name}", entry.get(name) == value, f"(got {entry.get(name)}, wanted {value})")
    on_disk = sum(os.path.getsize(os.path.join(host_path(install_dir), f)) for f in files) // 1024
    size_type, size = entry.get("EstimatedSize", (None, "0x0"))
    expect("uninstall entry: EstimatedSize in KiB of the install folder",
           size_type == "REG_DWORD" and abs(int(size, 16) - on_disk) <= 4, f"(got {size}, on disk {on_disk} KiB)")

    # The helper's shortcut route: Wine accepts the identity property but does not keep it in the
    # file, so only the helper's answer can be seen here.
    probe = session.run([helper, "shortcut", start_menu + "\\probe.lnk", installed_program, "app.tavrolinde.desktop",
                         "Tavrolinde"])
    expect("the helper sets System.AppUserModel.ID on a shortcut and saves it", probe.returncode == 0, str(probe))
    if os.path.exists(host_path(start_menu + "\\probe.lnk")):
        os.remove(host_path(start_menu + "\\probe.lnk"))

    # ---- silent uninstall, as the uninstall entry says ------------------------------------------
    command = entry.get("QuietUninstallString", ("", ""))[1]
    match = re.match(r'^"([^"]+)" /S$', command)
    if expect("the quiet uninstall command is a quoted path and /S", match, command):
        result = session.run([match.group(1), "/S"], timeout=120)
        expect("the silent uninstall starts", result.returncode == 0, f"(exit {result.returncode})")
        # The uninstaller runs on from a copy of itself in the temporary folder.
        wait_for(lambda: not os.path.exists(host_path(install_dir)), 60)
        session.stop_wine()
    expect("uninstalled: the install folder is gone", not os.path.exists(host_path(install_dir)))
    expect("uninstalled: the shortcut is gone", not os.path.exists(host_path(shortcut)))
    expect("uninstalled: the identity's key is gone", registry(APP_ID_KEY) is None)
    expect("uninstalled: the uninstall entry is gone", registry(UNINSTALL_KEY) is None)
    expect("uninstalled: the profile is kept",
           os.path.exists(os.path.join(profile, "Local State"))
           and open(os.path.join(profile, "Local State")).read() == "kept")
finally:
    if process and process.poll() is None:
        os.killpg(process.pid, signal.SIGKILL)
    session.stop_wine()
    shutil.rmtree(work, ignore_errors=True)

if problems:
    print("\n".join(problems))
    sys.exit(1)
print("installed silently (over an older version, over the running program, again), checked and uninstalled;"
      " the profile stays")
