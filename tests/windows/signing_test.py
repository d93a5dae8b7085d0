#!/usr/bin/python3
"""The release signing step with a throwaway self-signed certificate made here: the signed
program and installer verify against that certificate, the built program stays unsigned, and
the signed installer, run under Wine, installs the signed program and a signed uninstaller.

usage: signing_test.py <session dir> <build dir> <sign script>
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from wine_session import Session, wait_for  # noqa: E402

session_dir, build_dir, sign_script = sys.argv[1:4]
problems = []


def expect(what, condition, detail=""):
    if not condition:
        problems.append(f"{what} {detail}".strip())
    return condition


def verify(path, ca):
    result = subprocess.run(["osslsigncode", "verify", "-CAfile", ca, "-in", path], capture_output=True, timeout=60)
    return result.returncode == 0, result.stdout.decode(errors="replace")[-1500:]


work = tempfile.mkdtemp(prefix="signing-")
session = None
try:
    cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-keyout", key, "-out", cert, "-days", "2",
                    "-subj", "/CN=Tavrolinde throwaway test signing", "-addext", "extendedKeyUsage=codeSigning",
                    "-passout", "pass:throwaway"], check=True, capture_output=True, timeout=60)
    out = os.path.join(work, "release")
    env = dict(os.environ, TAVROLINDE_SIGN_CERT=cert, TAVROLINDE_SIGN_KEY=key,
               TAVROLINDE_SIGN_KEY_PASSWORD="throwaway")
    env.pop("TAVROLINDE_SIGN_TIMESTAMP_URL", None)  # no network here

    missing = subprocess.run(["bash", sign_script, build_dir, out], capture_output=True, timeout=60,
                             env={k: v for k, v in env.items() if k != "TAVROLINDE_SIGN_KEY"})
    expect("without a key: a clear error and nothing signed", missing.returncode == 2
           and b"TAVROLINDE_SIGN_KEY" in missing.stderr and not os.path.exists(out), str(missing))

    signed = subprocess.run(["bash", sign_script, build_dir, out], capture_output=True, timeout=300, env=env)
    expect("the signing step ends with 0", signed.returncode == 0, signed.stderr.decode(errors="replace"))
    program = os.path.join(out, "tavrolinde-desktop.exe")
    setup = os.path.join(out, "tavrolinde-desktop-setup.exe")
    for path in (program, setup):
        ok, text = verify(path, cert)
        expect(f"{os.path.basename(path)}: signature verifies against the throwaway certificate", ok, text)
    built_ok, _ = verify(os.path.join(build_dir, "tavrolinde-desktop.exe"), cert)
    expect("the built executable stays unsigned", not built_ok)
    expect("only the two signed files are left", sorted(os.listdir(out)) ==
           ["tavrolinde-desktop-setup.exe", "tavrolinde-desktop.exe"], str(os.listdir(out)))

    # What the signed installer carries: installed into a folder of its own, then removed.
    session = Session.load(session_dir)
    session.env["WINEDLLOVERRIDES"] += ";winemenubuilder.exe=d"
    folder = "C:\\signed-check"
    host_folder = os.path.join(session.state["prefix"], "drive_c", "signed-check")
    result = session.run([setup, "/S", "/D=" + folder], timeout=180)
    expect("the signed installer installs silently", result.returncode == 0, f"(exit {result.returncode})")
    for name in ("tavrolinde-desktop.exe", "uninstall.exe"):
        path = os.path.join(host_folder, name)
        ok, text = verify(path, cert) if os.path.exists(path) else (False, "missing")
        expect(f"installed {name} is signed", ok, text)
    session.run([os.path.join(host_folder, "uninstall.exe"), "/S"], timeout=120)
    wait_for(lambda: not os.path.exists(host_folder), 60)
    expect("and uninstalled again", not os.path.exists(host_folder))
finally:
    if session:
        session.stop_wine()
    shutil.rmtree(work, ignore_errors=True)

if problems:
    print("\n".join(problems))
    sys.exit(1)
print("signed program and installer verify; the installer carries the signed program and uninstaller")
