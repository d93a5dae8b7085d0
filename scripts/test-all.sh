#!/usr/bin/env bash
# Builds every preset and runs every test, on a fresh Debian 12 machine or an old one.
# This is the README's test command and what CI runs.
set -uo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n==== %s\n' "$*"; }

step "installing Debian packages"
bash scripts/install-deps.sh || exit 1

if [ -f package-lock.json ]; then
  step "installing the JavaScript test tools"
  npm ci --no-audit --no-fund || exit 1
fi

for preset in linux windows linux-asan fuzz; do
  step "building preset $preset"
  cmake --preset "$preset" >/dev/null || exit 1
  cmake --build --preset "$preset" || exit 1
done

failed=()
for preset in linux windows linux-asan fuzz; do
  step "testing preset $preset"
  ctest --preset "$preset" || failed+=("$preset")
done

if [ ${#failed[@]} -gt 0 ]; then
  printf '\nFAILED presets: %s\n' "${failed[*]}"
  exit 1
fi
printf '\nall presets passed\n'
