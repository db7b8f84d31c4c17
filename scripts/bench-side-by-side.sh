#!/usr/bin/env bash
# bench-side-by-side.sh <build dir> <other build dir>: runs the Pelorinsvc and camera-sim of both
# builds at the same time, in real time (clocks not sped up), against one local portal, each
# pair with its own daemon and the same scene (two people in front of the camera). After
# BENCH_WARMUP seconds (default 30) it measures BENCH_SECONDS (default 90) of wall time and
# prints each process's CPU, resident memory and threads, the presence reports and the ratio of
# the first build's CPU to the other's; BENCH_RUNS (default 3) runs, then the medians. Both
# builds share the machine's load, so the ratio holds where absolute figures drift. Not a test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
other=$(cd "$2" && pwd)
PYTHONPATH="$root/scripts/lib" exec python3 - "$build" "$other/bin" "${BENCH_WARMUP:-30}" \
    "${BENCH_SECONDS:-90}" "${BENCH_RUNS:-3}" <<'PY'
import contextlib, io, json, os, statistics, subprocess, sys, time
import bench

(this_bin, host), other_bin = bench.build(sys.argv[1]), sys.argv[2]
warmup, seconds, runs = float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
ROOMS = ("harbour@rooms.pelorin.test", "attic@rooms.pelorin.test")
sample = bench.figures


class Side(bench.Run):
    """One build's daemon and service; the portal is shared."""

    def __init__(self, bin_dir, room):
        super().__init__(bin_dir, host)
        self.room = room

    def start_camera(self):
        super().start_camera()
        self.camera = self.children[-1]

    def install_service(self):
        super().install_service()
        # The same account, a room of its own, so that the portal tells the reports apart.
        settings = {"cid": self.account["client_id"], "cs": self.account["secret"],
                    "rid": self.room, "rn": self.room.split("@")[0], "te": 1, "tf": 1}
        subprocess.run([os.path.join(self.bin_dir, "pelorin-write-settings"),
                        os.path.join(self.dir, "data", "data.bin")],
                       input=json.dumps(settings).encode(), check=True)


def one_run():
    sides = [Side(this_bin, ROOMS[0]), Side(other_bin, ROOMS[1])]
    portal = sides[0]
    try:
        with contextlib.redirect_stdout(io.StringIO()):  # the demo's own narration
            portal.start_portal()
            for s in sides[1:]:
                s.ca, s.record, s.port, s.account = (portal.ca, portal.record, portal.port,
                                                     portal.account)
            for s in sides:
                s.start_camera()
                s.install_service()
            for s in sides:
                s.start_service()
        pids = [(s.service.pid, s.camera.pid) for s in sides]
        seen = {s.room: [] for s in sides}  # when each report came, in seconds of the service

        def watch(until):
            while time.monotonic() < until:
                for s in sides:
                    s.read_notify(0.05)
                    if s.service.poll() is not None:
                        sys.exit(f"Pelorinsvc of {s.bin_dir} ended early")
                known = len(portal.reports)
                portal.read_reports()
                for r in portal.reports[known:]:
                    side = next(s for s in sides if s.room == r.get("room"))
                    seen[side.room].append(time.monotonic() - side.started)

        watch(time.monotonic() + warmup)
        begin = [[sample(p) for p in pair] for pair in pids]
        t0 = time.monotonic()
        watch(t0 + seconds)
        end = [[sample(p) for p in pair] for pair in pids]
        wall = time.monotonic() - t0
        result = []
        for s, b, e in zip(sides, begin, end):
            reports = seen[s.room]
            result.append({
                "service": 100 * (e[0][0] - b[0][0]) / wall,
                "daemon": 100 * (e[1][0] - b[1][0]) / wall,
                "rss": (b[0][1], e[0][1]), "threads": (b[0][2], e[0][2]),
                "reports": ("at " + " ".join(f"{t:.0f}" for t in reports) + " s") if reports
                           else "none"})
        return result
    finally:
        for s in reversed(sides):
            s.cleanup()


print(f"{this_bin} against {other_bin}: {runs} runs of {seconds:g} s after {warmup:g} s, "
      "both at the same time, two people, real clock")
ratios = {"service": [], "daemon": []}
for n in range(1, runs + 1):
    a, b = one_run()
    for name, side in (("this", a), ("other", b)):
        print(f"  run {n} {name:5}: Pelorinsvc {side['service']:.3f} % of one core, camera-sim "
              f"{side['daemon']:.3f} %, resident {side['rss'][0]} -> {side['rss'][1]} KiB, "
              f"threads {side['threads'][0]} -> {side['threads'][1]}, "
              f"presence reports {side['reports']}")
    for key in ratios:
        ratios[key].append(a[key] / b[key] if b[key] > 0 else float("inf"))
    print(f"  run {n} ratio this/other: Pelorinsvc {ratios['service'][-1]:.2f}, "
          f"camera-sim {ratios['daemon'][-1]:.2f}")
print(f"median ratio this/other over {runs} runs: Pelorinsvc "
      f"{statistics.median(ratios['service']):.2f}, camera-sim "
      f"{statistics.median(ratios['daemon']):.2f}")
PY
