#!/usr/bin/env bash
# Renders icon.svg into the packaging files. Run by hand after changing the artwork and commit
# the results; the build only reads the rendered files.
# Needs Debian's librsvg2-bin (rsvg-convert), imagemagick and icoutils (icotool).
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

render() {  # size output
  rsvg-convert --width "$1" --height "$1" --format png icon.svg > "$tmp/raw.png"
  # Normalise to 8-bit RGBA without ancillary chunks so the bytes are reproducible.
  convert "$tmp/raw.png" -strip -define png:color-type=6 -define png:bit-depth=8 "PNG32:$2"
}

render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png
for size in 16 24 48 64 256; do render "$size" "$tmp/$size.png"; done

# The .ico holds PNG images of 32, 16, 24, 48, 64 and 256 pixels, in that order.
icotool --create --raw="32x32.png" --raw="$tmp/16.png" --raw="$tmp/24.png" \
  --raw="$tmp/48.png" --raw="$tmp/64.png" --raw="$tmp/256.png" --output=icon.ico
echo "rendered: 32x32.png 128x128.png 128x128@2x.png icon.ico"
