#!/usr/bin/env bash
# Builds what the Windows smoke test installs and copies it to <output folder>: the release
# executable and the installer exactly as the windows preset makes them on Debian, with one
# difference, the development URL of the dev-url preset, so that the program opens the local
# demo board (the windows-smoke preset; never shipped).
#
#   scripts/build-windows-smoke.sh <output folder>
#
# The smoke workflow's Linux job runs this (.github/workflows/windows-smoke.yml), and so does
# the test command (ctest --preset windows: windows.smoke_linux_job).
set -euo pipefail
out=${1:?usage: build-windows-smoke.sh <output folder>}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$(dirname "$0")/.."
cmake --preset windows-smoke
cmake --build --preset windows-smoke
cp build/windows-smoke/tavrolinde-desktop.exe build/windows-smoke/tavrolinde-desktop-setup.exe "$out/"
echo "smoke build: $out/tavrolinde-desktop-setup.exe (board $(python3 scripts/dev_url.py)board)"
