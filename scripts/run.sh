#!/usr/bin/env bash
# Builds the Linux program in its development form, pointed at the demo board (build/linux-dev,
# development URL from the linux-dev preset), starts the demo board server on 127.0.0.1 and
# then the program.
#
# With a display (DISPLAY or WAYLAND_DISPLAY set) the program runs until you quit it. Without
# one it runs under Xvfb with a private session bus (scripts/private_session.py), waits for the
# board to be on screen, saves a screenshot, prints the screenshot's path and ends (program,
# bus, Xvfb and server with it).
#
#   bash scripts/run.sh [--screenshot PATH]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
program="$root/build/linux-dev/tavrolinde-desktop"

# Without a display this script runs itself again inside a private session, as
#   run.sh --in-session WORK_DIR SCREENSHOT
# to start the program there, wait for the board and take the screenshot.
if [ "${1:-}" = "--in-session" ]; then
  work=$2 screenshot=$3
  "$program" 2>"$work/program.log" &
  program_pid=$!
  trap 'kill "$program_pid" 2>/dev/null || true; wait "$program_pid" 2>/dev/null || true' EXIT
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
  exit 0
fi

screenshot="$root/build/linux-dev/demo-screenshot.png"
if [ "${1:-}" = "--screenshot" ] && [ -n "${2:-}" ]; then screenshot=$(realpath -m "$2"); fi

bash scripts/install-deps.sh --run
cmake --preset linux-dev >/dev/null
cmake --build --preset linux-dev

port=$(/usr/bin/python3 scripts/dev_url.py --port)
work=$(mktemp -d -t tavrolinde-run.XXXXXX)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

/usr/bin/python3 demo/server.py --port "$port" --loaded-file "$work/loaded" &
server_pid=$!
for _ in $(seq 50); do
  /usr/bin/python3 -c 'import socket,sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$port" 2>/dev/null && break
  sleep 0.1
done

# The demo server also answers for the service's www. address, as a proxy, so the board's
# www. link has something to show.
export http_proxy="http://127.0.0.1:$port/"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting the program; quit it from its window or its tray icon."
  "$program"
  exit $?
fi

echo "No display: running under Xvfb."
/usr/bin/python3 scripts/private_session.py --screen 1600x1000x24 -- \
  bash scripts/run.sh --in-session "$work" "$screenshot"
