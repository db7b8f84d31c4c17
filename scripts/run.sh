#!/usr/bin/env bash
# The system's main job. For now it installs what is needed and builds both programs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
out=${PELORIN_BUILD_ROOT:-$root/out}
mkdir -p "$out"
bash scripts/build.sh "$out/plain"
echo "Built into $out/plain/bin"
