#!/usr/bin/env bash
# Installs the npm packages of the page's browser tests (playwright-core; no browser download:
# the tests drive Debian's Chromium). Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/../../tests/ui"

# Already installed at the locked versions?
if node -e '
  const fs = require("node:fs");
  const lock = JSON.parse(fs.readFileSync("package-lock.json", "utf8")).packages;
  for (const [where, entry] of Object.entries(lock)) {
    if (!where) continue;
    const installed = JSON.parse(fs.readFileSync(`${where}/package.json`, "utf8"));
    if (installed.version !== entry.version) process.exit(1);
  }' 2>/dev/null; then
  exit 0
fi
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if [[ -f package-lock.json ]]; then
  npm ci --no-audit --no-fund
else
  npm install --no-audit --no-fund
fi
