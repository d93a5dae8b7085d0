#!/usr/bin/env bash
# Builds every preset and runs every test, on a fresh Debian 12 machine or an old one.
# This is the test command of the README and what CI runs.
set -uo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n==== %s\n' "$*"; }
failed=()
# Every failure so far, then exit 1.
fail() {
  printf '\nFAILED:\n'
  printf '  %s\n' "${failed[@]}"
  exit 1
}

step "installing Debian packages"
bash scripts/install-deps.sh || exit 1

if [ -f package-lock.json ]; then
  step "installing the JavaScript test tools"
  npm ci --no-audit --no-fund || exit 1
fi

# First and quick; a format or docs slip is reported at the end with the rest.
step "checking the format of the C and C++ sources"
bash scripts/check-format.sh || failed+=("format check")
step "checking the commands and links of the README and docs/"
/usr/bin/python3 scripts/check-docs.py || failed+=("docs check")

for preset in linux windows linux-asan linux-tsan fuzz; do
  step "building preset $preset"
  if ! cmake --preset "$preset" >/dev/null || ! cmake --build --preset "$preset"; then
    failed+=("build of preset $preset")
    fail
  fi
done

for preset in linux windows linux-asan linux-tsan fuzz; do
  step "testing preset $preset"
  ctest --preset "$preset" || failed+=("tests of preset $preset")
done

if [ ${#failed[@]} -gt 0 ]; then fail; fi
printf '\nall presets passed\n'
