#!/usr/bin/env bash
# The system's main job: installs what is needed, builds both programs, installs them into one
# folder with their data folder, and shows the presence service at work (scripts/demo.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
out=${PELORIN_BUILD_ROOT:-$root/out}
mkdir -p "$out"
bash scripts/build.sh "$out/plain"
cmake --install "$out/plain" --prefix "$out/install" >/dev/null
echo "Built into $out/plain/bin; installed into $out/install"
echo
bash scripts/demo.sh "$out/plain"
