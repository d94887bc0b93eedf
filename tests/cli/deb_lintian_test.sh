#!/usr/bin/env bash
# Runs lintian on the Debian package of a release made by scripts/release (the test releases,
# made once per test run): no error may be found. Warnings and notes are shown, not failed.
set -euo pipefail
deb=$1
if ! command -v lintian >/dev/null; then
  echo "skipped: lintian is not installed (scripts/install-deps installs it)"
  exit 77
fi
if [[ ! -f $deb ]]; then
  echo "no package at $deb: the test releases were not made" >&2
  exit 1
fi
lintian --fail-on error --display-info --tag-display-limit 0 "$deb"
echo "lintian found no error in $(basename "$deb")"
