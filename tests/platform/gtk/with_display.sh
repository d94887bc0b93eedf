#!/usr/bin/env bash
# Runs a command on a private Xvfb display inside its own D-Bus session bus. The display number
# comes from Xvfb itself (-displayfd), so parallel runs never race for the same number.
set -uo pipefail

scratch=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

for _ in $(seq 600); do
  [[ -s $scratch/display ]] && break
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [[ ! -s $scratch/display ]]; then
  echo "Xvfb gave no display within 60 s" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$scratch/display")"
unset WAYLAND_DISPLAY

dbus-run-session -- "$@"
