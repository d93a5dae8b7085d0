"""What the Wine tests' stand-ins and helpers write, read back: one JSON record a line."""

import json
import os


def read_records(path):
    """The records written to the file so far; a last line still being written is left for the
    next read. No file yet: no records."""
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.endswith("\n") and line.strip()]


def named(records, call):
    """The stand-in runtime's records of one call (their "call" field)."""
    return [r for r in records if r["call"] == call]


def json_lines(output):
    """A helper's standard output (bytes) of one JSON record a line, e.g. window_texts.exe's."""
    return [json.loads(line) for line in output.decode().splitlines() if line.strip()]
