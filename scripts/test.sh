#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the format of the
# changed C++ lines, unit and end-to-end (ctest), the Windows pieces under
# Wine, the unit tests under sanitizers and the fuzzers, and the widget
# script in Chromium.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh || exit 1
bash scripts/build.sh || exit 1

failed=()
bash scripts/check-format.sh || failed+=("format of the changed C++ lines")
(cd build && ctest --output-on-failure --timeout 300) || failed+=("native (ctest)")
if [ -f scripts/test-win32.sh ]; then
  bash scripts/test-win32.sh || failed+=("windows pieces (wine)")
fi
bash scripts/test-sanitize.sh || failed+=("sanitizer build and fuzzers")
if [ -f scripts/test-web.sh ]; then
  bash scripts/test-web.sh || failed+=("widget script (chromium)")
fi

if ((${#failed[@]})); then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "all tests passed"
