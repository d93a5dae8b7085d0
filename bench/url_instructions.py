#!/usr/bin/python3
"""Instructions per URL on the mixed list (bench/mixed_urls.hpp), counted by callgrind: parsing
alone, parsing and href, parsing, href and origin. Counts do not move with the machine's load.

    bench/url_instructions.py [build/linux/url-instructions]
"""

import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
PASSES, URLS = 100, 54


def count(program, mode):
    with tempfile.TemporaryDirectory() as folder:
        out = pathlib.Path(folder) / "callgrind.out"
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                        "--toggle-collect=*run_pass*", program, mode],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        totals = re.search(r"^(?:summary|totals): (\d+)", out.read_text(), re.M)
        return int(totals.group(1)) / (PASSES * URLS)


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else str(ROOT / "build/linux/url-instructions")
    parse = count(program, "parse")
    print("| per URL, mixed list | instructions | against parsing alone |")
    print("|---|---:|---:|")
    print(f"| parse | {parse:,.0f} | 1.00 |")
    for mode in ("parse-href", "parse-href-origin"):
        figure = count(program, mode)
        print(f"| {mode.replace('-', ' + ')} | {figure:,.0f} | {figure / parse:.2f} |")


if __name__ == "__main__":
    main()
