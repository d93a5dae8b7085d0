#!/usr/bin/env bash
# Installs every Debian package that building and testing this project needs.
# Safe to run more than once: apt-get skips what is already there.
#
#   scripts/install-deps.sh                  everything
#   scripts/install-deps.sh --windows-build  only what building the Windows program and its
#                                            installer needs (the smoke workflow's Linux job)
set -euo pipefail

windows_build=(
  cmake ninja-build python3 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  nlohmann-json3-dev node-terser nodejs nsis
)

packages=(
  # toolchain and build
  build-essential cmake ninja-build ccache pkg-config clang-format-16
  clang-16 libclang-rt-16-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  # libraries of the core, its tests and benchmarks
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  # icon rendering
  librsvg2-bin icoutils icnsutils imagemagick
  # Linux backend
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  webkit2gtk-driver
  # page-script minifier (build), Debian package check
  node-terser lintian
  # end-to-end and browser tests
  xvfb xauth x11-utils xdotool dbus dbus-x11 chromium desktop-file-utils
  python3-dbus python3-gi gir1.2-glib-2.0 gir1.2-gtk-3.0 python3-pefile python3-pil python3-xlib
  python3-yaml
  wine64 wine surf hyperfine
  # Windows installer, its signing and the pictures in the README
  nsis osslsigncode openssl optipng pngquant
)

windows_build_only=false
if [ "${1:-}" = --windows-build ]; then
  windows_build_only=true
  packages=("${windows_build[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node.js and npm run the browser tests; this machine image may already carry a
# Node.js package that bundles npm, which conflicts with Debian's separate npm.
if ! $windows_build_only && { ! command -v node >/dev/null || ! command -v npm >/dev/null; }; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
echo "install-deps: all packages present"
