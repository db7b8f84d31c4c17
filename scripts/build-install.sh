#!/usr/bin/env bash
# build-install.sh <build root>: the build to install (PELORIN_TEST_HOOKS=OFF) in <root>/release,
# installed afresh into <root>/install, and checked to hold none of the test variables.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: build-install.sh <build root>}
bash "$root/scripts/build.sh" "$out/release" -DPELORIN_TEST_HOOKS=OFF
rm -rf "$out/install"
cmake --install "$out/release" --prefix "$out/install" >/dev/null
bash "$root/scripts/check-install.sh" "$out/install"
