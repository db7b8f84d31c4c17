#!/usr/bin/env bash
# demo.sh [build dir]: the presence service end to end with the simulated camera and the local
# HTTPS portal (tests/e2e/demo.py); the clocks run DEMO_SCALE (default 6) times faster.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/out/plain}
host=$(sed -n 's/^PELORIN_PORTAL_HOST:STRING=//p' "$build/CMakeCache.txt")
exec python3 "$root/tests/e2e/demo.py" "$build/bin" "$host" --scale "${DEMO_SCALE:-6}"
