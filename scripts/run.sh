#!/usr/bin/env bash
# The system's main job: installs what is needed, builds both programs twice (the build for the
# tests and the demo, which trusts the local test portal, and the build to install, which trusts
# only the system store or PELORIN_CA_BUNDLE), installs the latter into one folder with its data
# folder, and shows the presence service at work with the former (scripts/demo.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
out=${PELORIN_BUILD_ROOT:-$root/out}
mkdir -p "$out"
bash scripts/build.sh "$out/plain"
bash scripts/build-install.sh "$out"
echo "Built the test and demo build into $out/plain/bin; installed the build for real use"
echo "($out/release) into $out/install"
echo
bash scripts/demo.sh "$out/plain"
