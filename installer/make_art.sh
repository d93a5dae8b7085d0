#!/usr/bin/env bash
# Draws the installer's pictures from the icon, with ImageMagick, as the 24-bit BMPs NSIS takes:
# the welcome and finish pages' side picture (164 × 314) and the header picture (150 × 57).
#
#   bash installer/make_art.sh <icon PNG, 256 px> <side picture .bmp> <header picture .bmp>
set -euo pipefail
icon=$1 side=$2 header=$3

# The icon on a deep blue ground, over three faint columns like the board's.
convert -size 164x314 gradient:'#1c2f6b-#2a1c5c' \
  \( "$icon" -resize 112x112 \) -gravity north -geometry +0+44 -composite \
  \( -size 164x314 xc:none -fill '#ffffff1c' -draw 'roundrectangle 22,196 60,300 8,8' \
     -fill '#ffffff14' -draw 'roundrectangle 64,196 102,272 8,8' \
     -fill '#ffffff0c' -draw 'roundrectangle 106,196 144,244 8,8' \) \
  -gravity northwest -composite -alpha off -type TrueColor "BMP3:$side"

# The icon at the right of a white header.
convert -size 150x57 xc:white \( "$icon" -resize 48x48 \) -gravity east -geometry +6+0 -composite \
  -alpha off -type TrueColor "BMP3:$header"
