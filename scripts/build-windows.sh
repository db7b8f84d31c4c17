#!/usr/bin/env bash
# build-windows.sh: cross compiles the camera library into the Windows DLL
# out/windows/zazuvive.dll against mingw-w64's Windows headers and import libraries (installs the
# cross compiler when it is missing), then checks that the DLL imports only Windows' own DLLs,
# exports nothing of the runtime linked into it, and serves a program with a runtime of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${PELORIN_BUILD_ROOT:-$root/out}/windows
build=$out/build
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
triple=x86_64-w64-mingw32
cxx=$triple-g++-posix

bash "$root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix cmake make

mkdir -p "$build"
cmake -S "$root/cmake/windows" -B "$build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DZAZUVIVE_OUTPUT_DIR="$out" >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; echo "build-windows: configuring the Windows build failed"; exit 1; }

# -k: every source that fails is reported, not only the first.
if ! cmake --build "$build" -j "$jobs" -- -k 2>&1 | tee "$build/build.log"; then
    echo
    echo "build-windows: the camera library does not build for Windows."
    echo "Each source of camera/ is compiled against the real Windows headers of mingw-w64"
    echo "(-Wall -Wextra -Werror): it must include what it uses itself and call only what"
    echo "Windows declares, never a header of the stand-ins in platform/."
    failed=$(grep -oE '(^|/)camera/[^/: ]+\.(cpp|h):[0-9]+:[0-9]+: (fatal )?error' "$build/build.log" |
        sed -E 's#^/##; s#:[0-9]+:[0-9]+: .*##' | sort | uniq -c |
        awk '{ printf "    %s: %d error(s)\n", $2, $1 }' || true)
    [ -z "$failed" ] || printf 'Sources that failed:\n%s\n' "$failed"
    if grep -q "undefined reference" "$build/build.log"; then
        echo "Unresolved at the link (a GUID the library uses needs its definition, see"
        echo "cmake/windows/guids.cpp; a function needs its import library in cmake/windows):"
        grep -oE "undefined reference to \`[^']+'" "$build/build.log" | sort -u | sed 's/^/    /'
    fi
    echo "Full log: $build/build.log"
    exit 1
fi

dll=$out/zazuvive.dll
imports=$("$triple-objdump" -p "$dll" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
echo "zazuvive.dll imports: $(echo $imports)"
# The C++ runtime, libgcc and the thread library must be linked in, not imported.
if grep -E '^lib' <<<"$imports"; then
    echo "build-windows: zazuvive.dll depends on the mingw-w64 run-time DLLs above"
    exit 1
fi
for needed in kernel32.dll user32.dll ole32.dll setupapi.dll winusb.dll mfplat.dll mf.dll; do
    if ! grep -qx "$needed" <<<"$imports"; then
        echo "build-windows: zazuvive.dll does not import $needed"
        exit 1
    fi
done

failed=0
# The runtime's symbols stay inside: exported, they clash with those of a program that links its
# own runtime.
exports=$("$triple-objdump" -p "$dll" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' | LC_ALL=C sort)
echo "zazuvive.dll exports $(grep -c . <<<"$exports") symbols"
runtime=$(bash "$root/cmake/windows/runtime-symbols.sh" "$cxx" "$triple-nm")
leaked=$(LC_ALL=C comm -12 <(echo "$exports") <(echo "$runtime"))
if [ -n "$leaked" ]; then
    echo "build-windows: zazuvive.dll exports $(grep -c . <<<"$leaked") symbols of the runtime linked"
    echo "into it (the C++ runtime, libgcc, the thread library, the C runtime):"
    sed 's/^/    /' <<<"$leaked"
    failed=1
fi

# A program of the kind the DLL is for: its own static runtime, the DLL's import library.
consumer=$build/ListCameras.exe
if ! "$cxx" -std=c++17 -Wall -Wextra -Werror -O2 -static -I"$root/camera" \
    "$root/cmake/windows-consumer/ListCameras.cpp" "$build/libzazuvive.dll.a" -o "$consumer" \
    >"$build/consumer.log" 2>&1; then
    cat "$build/consumer.log"
    echo "build-windows: a program with its own static runtime does not link against"
    echo "zazuvive.dll's import library (cmake/windows-consumer/ListCameras.cpp, errors above)"
    failed=1
fi
[ "$failed" -eq 0 ] || exit 1
echo "Windows build: $dll"
