#!/usr/bin/python3
"""Runs one Windows test program in the Wine session and passes on its output and exit code.

usage: run_in_wine.py <session dir> <program.exe> [arguments...]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from wine_session import Session  # noqa: E402

session = Session.load(sys.argv[1])
result = session.run(sys.argv[2:], timeout=90)
sys.stdout.write(result.stdout.decode(errors="replace"))
sys.stderr.write(result.stderr.decode(errors="replace"))
sys.exit(result.returncode)
