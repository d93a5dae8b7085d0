#!/usr/bin/env bash
# Installs the Debian packages this project needs. Safe to run more than once: only what is
# missing is installed (apt-get needs root for that; with everything present it runs as anyone).
#
#   bash scripts/install-deps.sh          everything: building every preset and every test
#   bash scripts/install-deps.sh --run    only what scripts/run.sh needs: build the Linux program
#                                         (preset linux-dev) and run it, under Xvfb when there
#                                         is no display
#   bash scripts/install-deps.sh --windows-build
#                                         only what building the Windows program and its
#                                         installer needs (the smoke workflow's Linux job)
set -euo pipefail

# Building and running the Linux program (run.sh).
run_packages=(
  # toolchain and build; python3 decodes the window icon at build time and runs the demo server
  build-essential cmake ninja-build ccache pkg-config python3
  # libraries of the core and the Linux backend
  nlohmann-json3-dev libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  # page-script minifier (build; Node.js itself below)
  node-terser
  # run.sh without a display: private X display and session bus, finding the window, screenshot
  xvfb dbus xdotool imagemagick
)

# Building the Windows program and its installer alone (a container with nothing else).
windows_build_packages=(
  cmake ninja-build python3 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  nlohmann-json3-dev node-terser nodejs nsis
)

# Everything else: the other presets, the tests, the installer, the pictures.
test_packages=(
  # format check, fuzzing, Windows cross build
  clang-format-16 clang-16 libclang-rt-16-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  # test and benchmark libraries
  libgtest-dev libgmock-dev libbenchmark-dev
  # icon rendering (icons/render.sh, by hand)
  librsvg2-bin icoutils
  # Debian package check
  lintian
  # end-to-end and browser tests
  webkit2gtk-driver
  xauth x11-utils dbus-x11 chromium desktop-file-utils
  python3-dbus python3-gi gir1.2-glib-2.0 gir1.2-gtk-3.0 python3-pefile python3-pil python3-xlib
  python3-yaml
  wine64 wine surf hyperfine
  # Windows installer, its signing and the pictures in docs/
  nsis osslsigncode openssl optipng pngquant openbox dunst trayer
)

case "${1:-}" in
  --run) packages=("${run_packages[@]}") ;;
  --windows-build) packages=("${windows_build_packages[@]}") ;;
  *) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node.js runs the minifier (and, with npm, the browser tests); this machine image may already
# carry a Node.js package that bundles npm, which conflicts with Debian's separate npm.
if ! command -v node >/dev/null; then
  missing+=(nodejs)
fi
if [ -z "${1:-}" ] && ! command -v npm >/dev/null; then
  missing+=(npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
echo "install-deps: all packages present"
