#!/usr/bin/python3
"""The development URL of the linux-dev build (and of its sanitizer form, linux-asan-dev), read
from CMakePresets.json, the one place it is written (the hidden preset dev-url both inherit).
The demo board server, the run command, the end-to-end tests and the start-up benchmark take the
URL and its port from here.

    dev_url.py          prints the URL
    dev_url.py --port   prints its port
"""

import json
import pathlib
import sys
import urllib.parse

PRESETS = pathlib.Path(__file__).resolve().parents[1] / "CMakePresets.json"


def _read():
    presets = json.loads(PRESETS.read_text(encoding="utf-8"))
    for preset in presets["configurePresets"]:
        if preset["name"] == "dev-url":
            return preset["cacheVariables"]["TAVROLINDE_DEV_URL"]
    raise LookupError(f"{PRESETS} has no dev-url preset")


DEV_URL = _read()
PORT = urllib.parse.urlsplit(DEV_URL).port or 80
BOARD_URL = DEV_URL + "board"  # as the program builds it (docs/building.md, "Build settings")

if __name__ == "__main__":
    print(PORT if sys.argv[1:] == ["--port"] else DEV_URL)
