#!/usr/bin/env bash
# try-wizard.sh [build dir]: the setup wizard to try by hand on the current display, with the
# simulated camera (two people in front of it) and the local HTTPS portal (tests/e2e/try_wizard.py).
# Builds the test build first when it is missing; prints the portal account's client ID and
# secret to paste; cleans up when the wizard closes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/out/plain}
if [ -z "${DISPLAY:-}" ]; then
    echo "try-wizard: no display (DISPLAY is not set). Run it on a desktop, or under a virtual" >&2
    echo "one: xvfb-run -a -s '-screen 0 1280x1024x24' bash scripts/try-wizard.sh" >&2
    exit 1
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    bash "$root/scripts/install-deps.sh"
    bash "$root/scripts/build.sh" "$build"
fi
if ! grep -q '^PELORIN_TEST_HOOKS:BOOL=ON$' "$build/CMakeCache.txt"; then
    echo "try-wizard: $build is not a test build (PELORIN_TEST_HOOKS=ON), whose programs trust" >&2
    echo "the local portal; make one with: bash scripts/build.sh $build" >&2
    exit 1
fi
cmake --build "$build" --target Pelorin Pelorinsvc sc camera-sim wizard_assets >/dev/null
host=$(sed -n 's/^PELORIN_PORTAL_HOST:STRING=//p' "$build/CMakeCache.txt")
exec python3 "$root/tests/e2e/try_wizard.py" "$build/bin" "$host"
