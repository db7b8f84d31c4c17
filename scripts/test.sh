#!/usr/bin/env bash
# The whole test suite: plain build, then AddressSanitizer + UndefinedBehaviorSanitizer,
# then ThreadSanitizer for everything that is not drawn in a window; last, the build to install
# holds no test variable.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/lib/phase.sh
started=$SECONDS
phase "packages" bash scripts/install-deps.sh

jobs=$(nproc)
out=${PELORIN_BUILD_ROOT:-$root/out}
mkdir -p "$out"

# run_suite <name> <labels not run, a regex or ""> <e2e tests per core> [cmake arguments...]
# The e2e tests spend most of their time waiting on the stand-in clocks, so more of them run at
# once than there are cores, after the other tests, which keep the cores busy. How many per
# core depends on how much of a core one e2e test of the suite takes.
run_suite() {
    local name=$1 exclude=$2 e2e_per_core=$3
    shift 3
    phase "$name: build" bash scripts/build.sh "$out/$name" "$@"
    local args=(--test-dir "$out/$name" --output-on-failure --timeout 300)
    # The display server's own messages go to a file beside the suite's build. -noreset: the
    # server does not start over each time its last window closes, while the next test connects.
    local screen="-screen 0 1280x1024x24 -noreset"
    phase "$name: tests" xvfb-run -a -e "$out/$name/xvfb-tests.log" -s "$screen" \
        ctest "${args[@]}" -j "$jobs" -LE "e2e${exclude:+|$exclude}"
    phase "$name: e2e tests" xvfb-run -a -e "$out/$name/xvfb-e2e.log" -s "$screen" \
        ctest "${args[@]}" -j $((e2e_per_core * jobs)) -L e2e ${exclude:+-LE "$exclude"}
}

# intercept_tls_get_addr=0: with this C library a dynamic TLS block lies in its thread's static
# TLS or comes from malloc, which the sanitizers follow anyway, while the interception takes the
# 16 bytes before a block that starts 16 bytes past a page for a header and records a stray
# range: the leak check at exit dies scanning it (tests/sanitizer), and the race detector forgets
# what it knew of that memory.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/cmake/lsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:intercept_tls_get_addr=0:suppressions=$root/cmake/tsan.supp"

# The sanitizer suites run no benchmark, and the thread sanitizer suite no window test: neither
# builds them.
run_suite plain "" 3
run_suite asan "" 2 -DPELORIN_SANITIZE=ON -DPELORIN_BENCHMARKS=OFF
run_suite tsan "gui" 3 -DPELORIN_TSAN=ON -DPELORIN_BENCHMARKS=OFF -DPELORIN_WINDOW_TESTS=OFF
phase "the build to install: no test variable" bash scripts/build-install.sh "$out"
echo "All suites passed in $(minutes_since "$started") minutes."
