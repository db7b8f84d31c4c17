"""What the bench scripts share: the demo's steps (tests/e2e/demo.py) with the scene in front of
the camera, a build's programs and portal host, and a process's figures from /proc."""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import demo  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def build(path):
    """The programs' folder of a build and the portal host it was configured with."""
    path = os.path.abspath(path)
    with open(os.path.join(path, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("PELORIN_PORTAL_HOST:STRING="):
                return os.path.join(path, "bin"), line.split("=", 1)[1].strip()
    sys.exit(f"{path} has no PELORIN_PORTAL_HOST")


def figures(pid):
    """CPU seconds (user + system), resident memory in KiB and threads of a process."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICK  # utime + stime
    rss = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return cpu, rss, len(os.listdir(f"/proc/{pid}/task"))


class Run(demo.Demo):
    """The demo's steps for one build, quiet, with the scene in front of the camera."""

    def __init__(self, bin_dir, host):
        super().__init__(bin_dir, host, 1)
        self.quiet = True
        self.scene = demo.TWO_PEOPLE_THERE
