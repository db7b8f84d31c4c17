#!/usr/bin/env bash
# build.sh <build-dir> [extra cmake arguments...]: configures and builds the whole tree. It makes
# the build for the tests and the demo (PELORIN_TEST_HOOKS=ON) unless the arguments say
# -DPELORIN_TEST_HOOKS=OFF, the build to install.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
jobs=$(nproc)
mkdir -p "$dir"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELORIN_TEST_HOOKS=ON "$@" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir" -j "$jobs"
