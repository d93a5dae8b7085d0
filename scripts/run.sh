#!/usr/bin/env bash
# Builds and starts the program. Until the Linux backend lands this only builds: there is no
# program to start on Linux yet, and the Windows executable is a placeholder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux
echo "The Linux program is not built yet; the core and its tools are in build/linux."
