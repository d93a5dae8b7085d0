#!/usr/bin/python3
"""Keeps the Windows smoke workflow (.github/workflows/windows-smoke.yml) from rotting where it
cannot run here: the file is parsed and checked against what the repository has (its triggers,
the Linux job's steps, the artifact handed between the jobs, the driver's checks), and with
--run-linux-job the Linux job's run steps are run here as the job runs them, with its output
folder (DIST) moved to the folder given.

usage: workflow_check.py <windows-smoke.yml> [--run-linux-job <output folder>]

One PASS/FAIL line per check, then "<N> passed, <M> failed"; exit code 1 when one failed.
"""
import os
import pathlib
import re
import shlex
import subprocess
import sys

import yaml

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[2]
sys.path.insert(0, str(HERE))
from driver import CHECKS  # noqa: E402

# The paths whose change on main runs the workflow: the Windows backend, the installer and the
# page scripts, with the workflow's own parts.
TRIGGER_PATHS = {"src/backend/windows/**", "installer/**", "src/core/bridge/scripts/**",
                 "src/core/notification/scripts/**"}
LINUX_JOB_RUNS = ["bash scripts/install-deps.sh --windows-build", 'bash scripts/build-windows-smoke.sh "$DIST"']
outcomes = []


def check(name, condition, detail=""):
    outcomes.append(bool(condition))
    print(("PASS " if condition else "FAIL ") + name + ("" if condition or not detail else f": {detail}"), flush=True)
    return bool(condition)


def uses(step, action):
    return str(step.get("uses", "")).split("@")[0] == action


workflow_path = sys.argv[1]
workflow = yaml.safe_load(open(workflow_path, encoding="utf-8"))
# YAML 1.1 reads the key "on" as true.
triggers = workflow.get("on", workflow.get(True)) or {}
push = triggers.get("push") or {}
check("triggers: push to main", push.get("branches") == ["main"], str(push.get("branches")))
check("triggers: paths of the Windows backend, the installer and the page scripts",
      TRIGGER_PATHS <= set(push.get("paths", [])), str(sorted(TRIGGER_PATHS - set(push.get("paths", [])))))
for path in push.get("paths", []):
    prefix = path.split("*")[0].rstrip("/")
    check(f"triggers: {path} names something that exists", (ROOT / prefix).exists())
check("triggers: weekly schedule", any(re.fullmatch(r"\S+ \S+ \* \* [0-6]", s.get("cron", ""))
                                       for s in triggers.get("schedule") or []), str(triggers.get("schedule")))
check("triggers: by hand", "workflow_dispatch" in triggers)

jobs = workflow.get("jobs", {})
build, smoke = jobs.get("build", {}), jobs.get("smoke", {})
check("Linux job: Debian 12", str(build.get("runs-on", "")).startswith("ubuntu") and build.get("container") == "debian:12",
      f"{build.get('runs-on')} {build.get('container')}")
build_steps = build.get("steps", [])
runs = [step["run"].strip() for step in build_steps if "run" in step]
check("Linux job: installs the Windows build's packages, then builds as the windows preset does",
      runs == LINUX_JOB_RUNS, str(runs))
for script in ("scripts/install-deps.sh", "scripts/build-windows-smoke.sh"):
    check(f"Linux job: {script} exists", (ROOT / script).is_file())
upload = next((s for s in build_steps if uses(s, "actions/upload-artifact")), {})
artifact = (upload.get("with") or {}).get("name")
check("Linux job: uploads its output folder", artifact and (upload.get("with") or {}).get("path", "").startswith("${{ env.DIST }}"),
      str(upload))

check("Windows job: after the Linux job, on Windows", smoke.get("needs") == "build"
      and str(smoke.get("runs-on", "")).startswith("windows"), f"{smoke.get('needs')} {smoke.get('runs-on')}")
smoke_steps = smoke.get("steps", [])
download = next((s for s in smoke_steps if uses(s, "actions/download-artifact")), {})
check("Windows job: downloads the Linux job's artifact", (download.get("with") or {}).get("name") == artifact,
      str(download))
driver_step = next((s for s in smoke_steps if "tests/windows/smoke/driver.py" in s.get("run", "")), {})
arguments = shlex.split(driver_step.get("run", ""))
required = [arguments[i + 1] for i, a in enumerate(arguments[:-1]) if a == "--require"]
check("Windows job: the driver is required to run every check it has, in its order", required == CHECKS,
      f"workflow {required}, driver {CHECKS}")
setup = arguments[arguments.index("--setup") + 1] if "--setup" in arguments else ""
check("Windows job: the driver installs the downloaded installer",
      setup == f"{(download.get('with') or {}).get('path')}/tavrolinde-desktop-setup.exe", setup)
check("Windows job: the DevTools client installed", any("websocket-client" in s.get("run", "") for s in smoke_steps))

if sys.argv[2:3] == ["--run-linux-job"]:
    out = os.path.abspath(sys.argv[3])
    environment = dict(os.environ, **{k: str(v) for k, v in (build.get("env") or {}).items()})
    environment["DIST"] = out
    for run in runs:
        result = subprocess.run(["bash", "-e", "-c", run], cwd=ROOT, env=environment)
        if not check(f"Linux job ran: {run}", result.returncode == 0, f"exit {result.returncode}"):
            break
    for name in ("tavrolinde-desktop.exe", "tavrolinde-desktop-setup.exe"):
        check(f"Linux job's output: {name}", os.path.isfile(os.path.join(out, name)))

failed = outcomes.count(False)
print(f"{len(outcomes) - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
