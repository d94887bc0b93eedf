#!/usr/bin/env bash
# Renders the page's brand image, the tray image and the application icons (every hicolor size
# and a scalable SVG whose letters are drawn as outlines, so no font is needed to show it) from
# their SVG sources. Needs rsvg-convert (librsvg2-bin) and the Noto Sans CJK fonts
# (fonts-noto-cjk).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rsvg-convert --width 513 --height 513 --format png "$here/brand.svg" -o "$here/../daongyeol_img.png"
rsvg-convert --width 64 --height 64 --format png "$here/tray.svg" -o "$here/../tray-icon.png"

icons=$here/icons/hicolor
for size in 16 24 32 48 64 128 256; do
  mkdir -p "$icons/${size}x${size}/apps"
  rsvg-convert --width "$size" --height "$size" --format png "$here/brand.svg" \
    -o "$icons/${size}x${size}/apps/daongyeol.png"
done
mkdir -p "$icons/scalable/apps"
rsvg-convert --format svg "$here/brand.svg" -o "$icons/scalable/apps/daongyeol.svg"
