#!/usr/bin/env bash
# runtime-symbols.sh CXX NM: the external symbols of what mingw-w64 links in beside a module's own
# objects under -static: the C++ runtime, libgcc, the thread library and the static part of the C
# runtime. Sorted, one a line.
set -euo pipefail
cxx=$1
nm=$2

for archive in libstdc++.a libgcc.a libgcc_eh.a libwinpthread.a libmingw32.a libmingwex.a; do
    path=$("$cxx" -print-file-name="$archive")
    if [ ! -f "$path" ]; then
        echo "runtime-symbols: $cxx has no $archive" >&2
        exit 1
    fi
    "$nm" --quiet --defined-only --extern-only "$path"
done | awk 'NF == 3 { print $3 }' | LC_ALL=C sort -u
