#!/usr/bin/env bash
# Renders the page's brand image and the tray image from their SVG sources.
# Needs rsvg-convert (librsvg2-bin) and the Noto Sans CJK fonts (fonts-noto-cjk).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rsvg-convert --width 513 --height 513 --format png "$here/brand.svg" -o "$here/../daongyeol_img.png"
rsvg-convert --width 64 --height 64 --format png "$here/tray.svg" -o "$here/../tray-icon.png"
