#!/usr/bin/env bash
# Runs a Windows test executable under Wine, in a prefix of its own per test
# run (WINEPREFIX may be set by the caller to share one within a run).
set -euo pipefail
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX="$(mktemp -d /tmp/veltora-wine.XXXXXX)"
  export WINEPREFIX
  trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
fi
wine "$@"
