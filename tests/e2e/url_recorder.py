#!/usr/bin/python3
"""Stand-in default handler for web and mail links: appends the arguments it was started with
as one JSON line to the file named by its first argument.

    url_recorder.py RECORD_FILE URL...
"""

import json
import sys

with open(sys.argv[1], "a", encoding="utf-8") as record:
    record.write(json.dumps({"argv": sys.argv[2:]}) + "\n")
