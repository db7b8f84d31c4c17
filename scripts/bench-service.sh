#!/usr/bin/env bash
# bench-service.sh [build dir]: runs Pelorinsvc in real time (clocks not sped up) for
# BENCH_MINUTES (default 10) minutes against the camera-sim daemon with two people present and
# the local portal, and reports the service process's CPU time per minute of wall time, its
# resident memory and its thread count at 1 minute and at the end. Not a test: figures only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/out/plain}
host=$(sed -n 's/^PELORIN_PORTAL_HOST:STRING=//p' "$build/CMakeCache.txt")
exec python3 - "$build/bin" "$host" "${BENCH_MINUTES:-10}" "$root/tests/e2e" <<'PY'
import os, sys, time
bin_dir, host, minutes, e2e = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
sys.path.insert(0, e2e)
import demo

TICK = os.sysconf("SC_CLK_TCK")

def sample(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICK  # utime + stime
    rss = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    threads = len(os.listdir(f"/proc/{pid}/task"))
    return time.monotonic(), cpu, rss, threads

run = demo.Demo(os.path.abspath(bin_dir), host, 1)
run.quiet = True
run.scene = "person ana sway 30\nperson ben sway 30\n0 ana enter 600 600\n0 ben enter 1900 620\n"
try:
    run.start_portal()
    run.start_camera()
    run.install_service()
    run.start_service()
    pid = run.service.pid
    start = sample(pid)
    marks = {}
    for mark in (1, minutes):
        while time.monotonic() - start[0] < mark * 60:
            run.read_notify(1)
            run.read_reports()
            if run.service.poll() is not None:
                sys.exit("Pelorinsvc ended early")
        marks[mark] = sample(pid)
    (t1, c1, r1, n1), (t2, c2, r2, n2) = marks[1], marks[minutes]
    wall = (t2 - start[0]) / 60
    print(f"Pelorinsvc, {wall:.1f} minutes of wall time, two people in front of the camera:")
    print(f"  CPU time: {c2:.2f} s in total, {c2 / wall:.3f} s per minute of wall time "
          f"({100 * c2 / (t2 - start[0]):.3f} % of one core)")
    print(f"  CPU after the first minute: {100 * (c2 - c1) / (t2 - t1):.3f} % of one core")
    print(f"  resident memory: {r1} KiB at 1 minute, {r2} KiB at {minutes:g} minutes "
          f"(growth {r2 - r1} KiB)")
    print(f"  threads: {n1} at 1 minute, {n2} at {minutes:g} minutes")
    print(f"  presence reports the portal received: {len(run.reports)}")
    print("  CPU seconds per thread at the end (in the order the threads were started):")
    for task in sorted(os.listdir(f"/proc/{pid}/task"), key=int):
        with open(f"/proc/{pid}/task/{task}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        print(f"    thread {task}: {(int(fields[11]) + int(fields[12])) / TICK:.2f} s")
finally:
    run.cleanup()
PY
