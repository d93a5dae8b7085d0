#!/usr/bin/env bash
# Retakes the pictures in docs/pictures/*.png from test runs: the board in the Linux
# program's window (the run command's screenshot), and under Wine the missing-runtime dialog,
# the tray menu and the installer's and uninstaller's pages (the Windows checks' screenshots).
# Each is cut to what it shows, scaled where it is large, reduced to a small palette (pngquant)
# and compressed (optipng).
#
# usage: bash scripts/retake-pictures.sh
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1

out=docs/pictures
artifacts=build/windows/artifacts
mkdir -p "$out"

# ---- Windows, under Wine ----------------------------------------------------------------------
cmake --preset windows > /dev/null
cmake --build --preset windows
rm -f "$artifacts"/missing-runtime-dialog.png "$artifacts"/fake-runtime-tray-menu.png "$artifacts"/installer-*.png \
  "$artifacts"/uninstaller.png
ctest --preset windows -R 'wine_missing_runtime_dialog|wine_backend_on_stand_in_runtime|installer_pages_under_wine'

# The Wine screenshots of the dialog and the tray menu are of the whole screen. The dialog is
# alone on it but for the stand-in notification area in the top left corner: blacked out, the
# background trims away. The tray menu opens at the icon in that corner.
convert "$artifacts/missing-runtime-dialog.png" -fill black -draw "rectangle 0,0 255,255" -trim +repage \
  "$out/missing-runtime-dialog.png"
convert "$artifacts/fake-runtime-tray-menu.png" -crop 150x42+0+0 +repage "$out/tray-menu.png"
for page in installer-welcome installer-runtime-missing installer-finish uninstaller; do
  cp "$artifacts/$page.png" "$out/$page.png"
done

# ---- Linux: the board in the program's window, on a private display --------------------------
board=build/linux-dev/pictures-board.png
env -u DISPLAY -u WAYLAND_DISPLAY bash scripts/run.sh --screenshot "$board" > /dev/null
convert "$board" -resize 50% "$out/linux-board.png"

# ---- small files ------------------------------------------------------------------------------
for picture in "$out"/*.png; do
  pngquant --force --skip-if-larger --strip --quality 70-95 --output "$picture" -- "$picture" || true
  optipng -quiet -o5 -strip all "$picture"
done
ls -l "$out"
