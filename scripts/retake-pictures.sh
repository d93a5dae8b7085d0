#!/usr/bin/env bash
# Retakes the pictures in docs/pictures/*.png from real runs: the board in the Linux program's
# framed window with a notification (under a window manager and a notification daemon on a
# private display), and under Wine the demo board in the Windows program's window on the
# Chromium-backed stand-in runtime, its tray menu over the board, the missing-runtime dialog and
# the installer's and uninstaller's pages (the Windows checks' screenshots).
# Each is cut to what it shows, scaled where it is large, reduced to a small palette (pngquant)
# and compressed (optipng).
#
# usage: bash scripts/retake-pictures.sh [--linux | --windows]   (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1

# Inside a private session with a window manager, as
#   retake-pictures.sh --dialog-session WORK_DIR PROGRAM PICTURE
# the Windows program runs under Wine in a fresh prefix with no WebView2 runtime, and its
# missing-runtime dialog is photographed with the frame and title the window manager draws.
if [ "${1:-}" = "--dialog-session" ]; then
  work=$2 program=$3 picture=$4
  export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wineboot -i >"$work/wineboot.log" 2>&1
  wine "$program" >"$work/program.log" 2>&1 &
  dialog=
  for _ in $(seq 120); do
    dialog=$(xdotool search --onlyvisible --name '^Error$' 2>/dev/null | head -n1) && [ -n "$dialog" ] && break
    sleep 0.5
  done
  [ -n "$dialog" ] || { echo "the missing-runtime dialog did not appear" >&2; exit 1; }
  sleep 2
  import -frame -window "$dialog" "$picture"
  xdotool key --window "$dialog" Return
  wineserver -k || true
  exit 0
fi

# Inside a private session (see the Linux part below), as
#   retake-pictures.sh --board-session WORK_DIR PICTURE TRAY_PICTURE
# a window manager, a panel with a system tray and a notification daemon run as on a desktop;
# the program shows the board (which asks for notification permission first), a click on its
# "Notify" button raises a notification, and the screen is photographed with the framed window
# and the notification; then a click on the program's tray icon opens its menu, and the screen
# is photographed again.
if [ "${1:-}" = "--board-session" ]; then
  work=$2 picture=$3 tray_picture=$4
  # A plain desktop colour behind the window (Xvfb's own is a stipple).
  /usr/bin/python3 -c 'from Xlib import display
d = display.Display(); s = d.screen()
s.root.change_attributes(background_pixel=s.default_colormap.alloc_color(0xc900, 0xd100, 0xe000).pixel)
s.root.clear_area(); d.sync()'
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  # A panel in the top right corner whose system tray shows the program's icon.
  trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 32 \
    --tint 0xdde3ee --transparent true --alpha 0 >"$work/trayer.log" 2>&1 &
  cat >"$work/dunstrc" <<'CONFIG'
[global]
font = DejaVu Sans 11
width = 380
origin = top-right
offset = 28x48
padding = 14
horizontal_padding = 16
frame_width = 1
frame_color = "#c3cad8"
corner_radius = 10
format = "<small>%a</small>\n<b>%s</b>\n%b"
[urgency_normal]
background = "#ffffff"
foreground = "#1d2433"
timeout = 60
CONFIG
  dunst -config "$work/dunstrc" >"$work/dunst.log" 2>&1 &
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  build/linux-dev/tavrolinde-desktop 2>"$work/program.log" &
  program_pid=$!
  trap 'kill "$program_pid" 2>/dev/null || true; wait "$program_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 300); do
    [ -s "$work/loaded" ] && break
    sleep 0.1
  done
  [ -s "$work/loaded" ] || { cat "$work/program.log" >&2; exit 1; }
  window=$(xdotool search --onlyvisible --name '^Tavrolinde$' | head -n1)
  sleep 3  # the first frame, and the permission the board asks for
  # "Notify with new Notification", in the board's Desktop panel (window coordinates).
  xdotool mousemove --window "$window" 1130 238 click 1
  sleep 2
  xdotool mousemove 0 0
  import -window root "$picture"
  # The tray icon sits at the right end of the panel; its menu opens on a left click.
  dunstctl close-all
  xdotool mousemove 1740 16 click 1
  sleep 1.5
  import -window root "$tray_picture"
  xdotool key Escape
  exit 0
fi

out=docs/pictures
artifacts=build/windows/artifacts
mkdir -p "$out"

taken=()  # the pictures this run made, made small at the end (once: quantising is lossy)
if [ "${1:-}" != "--linux" ]; then
# ---- Windows, under Wine ----------------------------------------------------------------------
cmake --preset windows > /dev/null
cmake --build --preset windows
rm -f "$artifacts"/chromium-runtime-board-client.png "$artifacts"/chromium-runtime-tray-menu.png \
  "$artifacts"/installer-*.png "$artifacts"/uninstaller.png
ctest --preset windows -R 'wine_program_on_chromium|installer_pages_under_wine'

# The missing-runtime dialog with its title, under a window manager. The Wine screenshot of the
# tray menu is of the whole screen; the menu opens at the icon in the top left corner, and is
# shown at twice its size.
dialog_work=$(mktemp -d -t tavrolinde-pictures.XXXXXX)
/usr/bin/python3 scripts/private_session.py --screen 1024x768x24 -- \
  bash scripts/retake-pictures.sh --dialog-session "$dialog_work" "$PWD/build/windows/tavrolinde-desktop.exe" \
  "$out/missing-runtime-dialog.png"
rm -rf "$dialog_work"
convert "$artifacts/chromium-runtime-tray-menu.png" -crop 150x42+0+0 +repage -filter point -resize 300% "$out/tray-menu.png"
# The board: the web view's area of the program's window (cut by the test), at half its size.
convert "$artifacts/chromium-runtime-board-client.png" -resize 50% "$out/windows-board.png"
for page in installer-welcome installer-runtime-missing installer-finish uninstaller; do
  cp "$artifacts/$page.png" "$out/$page.png"
done
taken+=("$out"/windows-board.png "$out"/missing-runtime-dialog.png "$out"/tray-menu.png "$out"/installer-*.png "$out"/uninstaller.png)
fi

if [ "${1:-}" != "--windows" ]; then
# ---- Linux: the board in its framed window with a notification, on a private display ---------
cmake --preset linux-dev > /dev/null
cmake --build --preset linux-dev
work=$(mktemp -d -t tavrolinde-pictures.XXXXXX)
port=$(/usr/bin/python3 scripts/dev_url.py --port)
/usr/bin/python3 demo/server.py --port "$port" --loaded-file "$work/loaded" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
export http_proxy="http://127.0.0.1:$port/"  # the board's www. link, as in run.sh
/usr/bin/python3 scripts/private_session.py --screen 1760x1000x24 -- \
  bash scripts/retake-pictures.sh --board-session "$work" "$work/board.png" "$work/tray.png"
convert "$work/board.png" -resize 50% "$out/linux-board.png"
convert "$work/tray.png" -crop 420x120+1340+0 +repage "$out/linux-tray-menu.png"
taken+=("$out"/linux-board.png "$out"/linux-tray-menu.png)
fi

# ---- small files ------------------------------------------------------------------------------
for picture in "${taken[@]}"; do
  pngquant --force --skip-if-larger --strip --quality 70-95 --output "$picture" -- "$picture" || true
  optipng -quiet -o5 -strip all "$picture"
done
ls -l "${taken[@]}"
