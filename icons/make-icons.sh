#!/usr/bin/env bash
# Draws the application icon: the brand mark "TW" in white bold on the
# page's dark diagonal gradient (#2a475e -> #1b2838), as a rounded square.
# Writes icon.png (256 px) and icon.ico (16, 24, 32, 48, 64, 128, 256 px).
# Needs ImageMagick 6 (Debian: imagemagick) and the DejaVu fonts.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
size=256
convert -size ${size}x${size} gradient:'#2a475e-#1b2838' -distort SRT 45 "$tmp/grad.png"
convert -size ${size}x${size} xc:none -fill white \
    -draw "roundrectangle 0,0 $((size - 1)),$((size - 1)) 60,60" "$tmp/mask.png"
convert "$tmp/grad.png" "$tmp/mask.png" -alpha off -compose CopyOpacity -composite "$tmp/base.png"
font=$(fc-match -f '%{file}' 'DejaVu Sans:bold' 2>/dev/null || true)
convert "$tmp/base.png" ${font:+-font "$font"} -fill white -gravity center -pointsize 124 \
    -annotate +0+4 'TW' -strip -depth 8 PNG32:icon.png
convert icon.png -define icon:auto-resize=256,128,64,48,32,24,16 icon.ico
echo "wrote $(pwd)/icon.png and icon.ico"
