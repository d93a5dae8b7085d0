#!/usr/bin/env bash
# Builds the Linux program in its development form, pointed at the demo board
# (build/linux-dev, development URL http://localhost:47380/), starts the demo board server on
# 127.0.0.1 and then the program.
#
# With a display (DISPLAY or WAYLAND_DISPLAY set) the program runs until you quit it. Without
# one it runs under Xvfb with a private session bus, waits for the board to be on screen, saves
# a screenshot, prints the screenshot's path and ends (program, bus, Xvfb and server with it).
#
#   bash scripts/run.sh [--screenshot PATH]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
port=47380
screenshot="$root/build/linux-dev/demo-screenshot.png"
if [ "${1:-}" = "--screenshot" ] && [ -n "${2:-}" ]; then screenshot=$(realpath -m "$2"); fi

bash scripts/install-deps.sh
cmake --preset linux-dev >/dev/null
cmake --build --preset linux-dev

work=$(mktemp -d -t tavrolinde-run.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

/usr/bin/python3 demo/server.py --port "$port" --loaded-file "$work/loaded" &
pids+=($!)
for _ in $(seq 50); do
  /usr/bin/python3 -c 'import socket,sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$port" 2>/dev/null && break
  sleep 0.1
done

# The demo server also answers for the service's www. address, as a proxy, so the board's
# www. link has something to show.
export http_proxy="http://127.0.0.1:$port/"
program="$root/build/linux-dev/tavrolinde-desktop"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting the program; quit it from its window or its tray icon."
  "$program"
  exit $?
fi

echo "No display: running under Xvfb."
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
export GDK_BACKEND=x11 NO_AT_BRIDGE=1

# A session bus of its own (for the tray icon and notifications), ended with everything else.
exec 4>"$work/bus"
dbus-daemon --session --nofork --nopidfile --print-address=4 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/bus" ] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$work/bus")"

"$program" 2>"$work/program.log" &
program_pid=$!
pids=("$program_pid" "${pids[@]}")
for _ in $(seq 300); do
  [ -s "$work/loaded" ] && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/loaded" ]; then
  echo "The board did not come up; the program said:" >&2
  cat "$work/program.log" >&2
  exit 1
fi
# The load event comes before the first frame reaches the screen: wait until the window
# shows more than a plain background.
window=$(xdotool search --onlyvisible --name '^Tavrolinde$' | head -n1)
mkdir -p "$(dirname "$screenshot")"
for _ in $(seq 60); do
  import -window "$window" "$screenshot"
  colours=$(convert "$screenshot" -unique-colors -format '%w' info:)
  [ "$colours" -gt 16 ] && break
  sleep 0.5
done
sleep 0.5
import -window "$window" "$screenshot"
echo "The board is on screen: $(cat "$work/loaded")"
echo "Screenshot: $screenshot"
