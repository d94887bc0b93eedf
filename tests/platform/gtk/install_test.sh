#!/usr/bin/env bash
# Installs the build into a scratch root and checks that the desktop finds the app there: the
# program, its desktop entry (valid, with its Latin and Korean names) and its icons in every
# hicolor size and as a scalable SVG.
set -euo pipefail
build_dir=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR=$root cmake --install "$build_dir" --prefix /usr >"$root.log" 2>&1 || {
  cat "$root.log" >&2
  rm -f "$root.log"
  exit 1
}
rm -f "$root.log"

failures=0
check() {
  if ! "$@"; then
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
  fi
}

check test -x "$root/usr/bin/daongyeol"
entry=$root/usr/share/applications/daongyeol.desktop
check test -f "$entry"
check desktop-file-validate "$entry"
check grep -qx 'Name=DaonGyeol' "$entry"
check grep -qx 'Name\[ko\]=다온결' "$entry"
check grep -qx 'StartupNotify=true' "$entry"
check grep -q '^Keywords=DaonGyeol;' "$entry"
check grep -q '^Keywords\[ko\]=다온결;' "$entry"
check grep -qx 'Exec=/usr/bin/daongyeol' "$entry"
check grep -qx 'Icon=daongyeol' "$entry"
for size in 16 24 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/daongyeol.png
  check test -f "$icon"
  check bash -c "file '$icon' | grep -q 'PNG image data, $size x $size'"
done

scalable=$root/usr/share/icons/hicolor/scalable/apps/daongyeol.svg
check test -f "$scalable"
# Letters drawn as outlines: the icon needs no font to be shown.
check bash -c "! grep -q '<text' '$scalable'"
check bash -c "rsvg-convert --width 48 --height 48 '$scalable' | file - | grep -q 'PNG image data, 48 x 48'"

if ((failures > 0)); then
  echo "$failures install checks failed; installed files:" >&2
  (cd "$root" && find . -type f | sort) >&2
  exit 1
fi
echo "installed: $(cd "$root" && find . -type f | sort | tr '\n' ' ')"
