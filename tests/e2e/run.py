#!/usr/bin/python3
"""Runs end-to-end scenarios against the real program.

    run.py --program build/linux-dev/tavrolinde-desktop [--artifacts DIR] SCENARIO...
"""

import argparse
import pathlib
import sys
import time
import traceback

from harness import Skipped
from scenarios import SCENARIOS


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", default="e2e-artifacts")
    parser.add_argument("scenarios", nargs="+", choices=sorted(SCENARIOS) + ["all"])
    args = parser.parse_args()
    names = sorted(SCENARIOS) if "all" in args.scenarios else args.scenarios
    failed = []
    skipped = []
    for name in names:
        start = time.monotonic()
        try:
            SCENARIOS[name](args.program, args.artifacts)
            print(f"PASS {name} ({time.monotonic() - start:.1f} s)", flush=True)
        except Skipped as reason:
            skipped.append(name)
            print(f"SKIP {name}: {reason} (the steps before it passed)", flush=True)
        except Exception:
            failed.append(name)
            print(f"FAIL {name} ({time.monotonic() - start:.1f} s)", flush=True)
            traceback.print_exc()
            kept = pathlib.Path(args.artifacts) / name
            kept.mkdir(parents=True, exist_ok=True)
            (kept / "failure.txt").write_text(traceback.format_exc())
    if failed:
        return 1
    return 77 if skipped else 0


if __name__ == "__main__":
    sys.exit(main())
