#!/usr/bin/env bash
# bench-service.sh [build dir]: runs Pelorinsvc in real time (clocks not sped up) for
# BENCH_MINUTES (default 10) minutes against the camera-sim daemon with two people present and
# the local portal, and reports the service process's CPU time per minute of wall time, its
# resident memory and its thread count at 1 minute and at the end. Not a test: figures only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/out/plain}
PYTHONPATH="$root/scripts/lib" exec python3 - "$build" "${BENCH_MINUTES:-10}" <<'PY'
import os, sys, time
import bench
from bench import TICK


def sample(pid):
    return (time.monotonic(), *bench.figures(pid))


run = bench.Run(*bench.build(sys.argv[1]))
minutes = float(sys.argv[2])
try:
    run.start_portal()
    run.start_camera()
    run.install_service()
    run.start_service()
    pid = run.service.pid
    start = sample(pid)
    marks = {}
    first = min(1.0, minutes)
    for mark in (first, minutes):
        while time.monotonic() - start[0] < mark * 60:
            run.read_notify(1)
            run.read_reports()
            if run.service.poll() is not None:
                sys.exit("Pelorinsvc ended early")
        marks[mark] = sample(pid)
    (t1, c1, r1, n1), (t2, c2, r2, n2) = marks[first], marks[minutes]
    wall = (t2 - start[0]) / 60
    print(f"Pelorinsvc, {wall:.1f} minutes of wall time, two people in front of the camera:")
    print(f"  CPU time: {c2:.2f} s in total, {c2 / wall:.3f} s per minute of wall time "
          f"({100 * c2 / (t2 - start[0]):.3f} % of one core)")
    if t2 > t1:
        print(f"  CPU after the first minute: {100 * (c2 - c1) / (t2 - t1):.3f} % of one core")
    print(f"  resident memory: {r1} KiB at {first:g} min, {r2} KiB at {minutes:g} min "
          f"(growth {r2 - r1} KiB)")
    print(f"  threads: {n1} at {first:g} min, {n2} at {minutes:g} min")
    print(f"  presence reports the portal received: {len(run.reports)}")
    print("  CPU seconds per thread at the end (in the order the threads were started):")
    for task in sorted(os.listdir(f"/proc/{pid}/task"), key=int):
        with open(f"/proc/{pid}/task/{task}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        print(f"    thread {task}: {(int(fields[11]) + int(fields[12])) / TICK:.2f} s")
finally:
    run.cleanup()
PY
