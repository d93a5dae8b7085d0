#!/usr/bin/env bash
# Checks that every tracked C and C++ source is formatted as the committed .clang-format says,
# with the clang-format of the clang the fuzz preset uses. Shows what would change in each file
# that is not and exits 1; `clang-format-16 -i FILE` formats one.
set -uo pipefail
cd "$(dirname "$0")/.."

format=clang-format-16
mapfile -d '' files < <(git ls-files -z '*.c' '*.h' '*.cpp' '*.hpp')
# One run over all files (one per file takes half a minute); the diagnostics name the files.
output=$("$format" --dry-run --Werror "${files[@]}" 2>&1)
status=$?
mapfile -t unformatted < <(printf '%s\n' "$output" |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)

for file in "${unformatted[@]}"; do
  "$format" "$file" | diff -u --label "$file" --label "$file (formatted)" "$file" - | head -n 40
done
if [ ${#unformatted[@]} -gt 0 ]; then
  printf '\nnot formatted (%s -i FILE formats one):\n' "$format"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
if [ $status -ne 0 ]; then  # clang-format itself failed: no style, no such file, ...
  printf '%s\n' "$output"
  exit 1
fi
echo "format: ${#files[@]} files formatted as .clang-format says"
