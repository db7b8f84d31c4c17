#!/usr/bin/env bash
# exports.sh DEF NM CXX OBJECT...: writes the module-definition file that zazuvive.dll takes its
# exports from: every external symbol the library's objects define, less those the runtime defines
# too (the typeinfo of its exceptions, templates it instantiates as well), so that a program with a
# runtime of its own links against the DLL. Variables are DATA: the import library then holds no
# call thunk for them.
set -euo pipefail
def=$1
nm=$2
cxx=$3
shift 3

runtime=$def.runtime
trap 'rm -f "$runtime" "$def.list"' EXIT
bash "$(dirname "$0")/runtime-symbols.sh" "$cxx" "$nm" >"$runtime"
# Names that begin with a dot are the compiler's own (.refptr, .weak).
"$nm" --defined-only --extern-only "$@" |
    awk -v runtime="$runtime" '
        BEGIN { while ((getline name < runtime) > 0) theirs[name] = 1 }
        NF == 3 && $3 !~ /^\./ && !($3 in theirs) { print "    " $3 ($2 == "T" ? "" : " DATA") }' |
    LC_ALL=C sort -u >"$def.list"
if [ ! -s "$def.list" ]; then
    echo "exports: the objects define nothing to export" >&2
    exit 1
fi
{
    echo EXPORTS
    cat "$def.list"
} >"$def"
