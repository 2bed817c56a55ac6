#!/usr/bin/env bash
# Runs the widget script's tests in Debian's Chromium (playwright-core drives
# /usr/bin/chromium; no browser is downloaded). Screenshots go to
# out/screenshots/. Exits non-zero when a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
# npm ci only when the lock file changed since the last install.
stamp=node_modules/.package-lock.sha256
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  npm ci --no-audit --no-fund </dev/null
  echo "$want" >"$stamp"
fi

mkdir -p out/screenshots
jobs=$(nproc 2>/dev/null || echo 2)
if [ "$jobs" -gt 4 ]; then jobs=4; fi
exec node --test --test-concurrency="$jobs" tests/web/*.test.js </dev/null
