#!/usr/bin/env python3
"""The presence service at work, end to end, in about a minute and a half.

Starts the simulated camera with a scene (an empty room, then two people for four minutes, then
empty again), the local HTTPS portal, writes data.bin for the portal's test account with both
thresholds at one minute, and starts Pelorinsvc as a service manager does (notify socket). It
prints the service's notify messages and every presence report the portal receives, then stops
the service with the stop control and shows that it stopped in order.

All stand-in clocks (and the scene) run SCALE times faster than real time.

usage: demo.py <bin folder> <portal host> [--scale N]
"""

import argparse
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
PORTAL_DIR = os.path.join(HERE, "..", "portal")
PRESENCE_PATH = "/api/v1.0/accessories/presence/"

# Seconds of the stand-in clock, counted from the camera's start.
ARRIVE, LEAVE, END = 100, 340, 450
SCENE = f"""# two people come in at {ARRIVE} s and leave at {LEAVE} s
person ana sway 30
person ben sway 30
{ARRIVE} ana enter 600 600
{ARRIVE + 2} ben enter 1900 620
{LEAVE} ana leave
{LEAVE + 1} ben leave
"""
# Two people in front of the camera from the start, for the bench and the wizard to try.
TWO_PEOPLE_THERE = """# two people, there from the start
person ana sway 30
person ben sway 30
0 ana enter 600 600
0 ben enter 1900 620
"""


class Demo:
    def __init__(self, bin_dir, host, scale):
        self.bin_dir = bin_dir
        self.host = host
        self.scale = scale
        self.dir = tempfile.mkdtemp(prefix="pelorin-demo-")
        self.children = []
        self.started = None
        self.seen = 0
        self.reports = []
        self.messages = []
        self.scene = SCENE
        self.quiet = False

    def clock(self):
        """Seconds on the service's sped-up clock since it started."""
        return (time.monotonic() - self.started) * self.scale if self.started else 0.0

    def stamp(self):
        s = int(self.clock())
        return f"[{time.strftime('%H:%M:%S')} | service clock {s // 60:02d}:{s % 60:02d}]"

    def spawn(self, args, env=None, out=None):
        log = open(os.path.join(self.dir, out or "child.out"), "ab")
        child = subprocess.Popen(args, env=env, stdout=subprocess.PIPE if out is None else log,
                                 stderr=log, stdin=subprocess.DEVNULL)
        self.children.append(child)
        return child

    def start_portal(self):
        certs = os.path.join(self.dir, "certs")
        subprocess.run(["bash", os.path.join(PORTAL_DIR, "make-certs.sh"), certs, self.host],
                       check=True)
        self.ca = os.path.join(certs, "ca.pem")
        self.record = os.path.join(self.dir, "requests.jsonl")
        portal = self.spawn([sys.executable, os.path.join(PORTAL_DIR, "portal.py"),
                             "--cert-dir", certs, "--record", self.record])
        line = portal.stdout.readline().decode().split()
        if len(line) != 4 or line[0] != "PORT":
            raise RuntimeError("the local portal did not start")
        self.port, self.control = int(line[1]), int(line[3])
        direct = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with direct.open(f"http://127.0.0.1:{self.control}/account") as answer:
            self.account = json.load(answer)
        print(f"Local HTTPS portal for https://{self.host}/ on 127.0.0.1:{self.port}")

    def start_camera(self):
        scene = os.path.join(self.dir, "scene.txt")
        with open(scene, "w", encoding="utf-8") as f:
            f.write(self.scene)
        self.camera_socket = os.path.join(self.dir, "camera.sock")
        env = dict(os.environ, WIN32_STANDIN_CLOCK=str(self.scale))
        camera = self.spawn([os.path.join(self.bin_dir, "camera-sim"), "--socket",
                             self.camera_socket, "--scene", scene], env=env)
        line = camera.stdout.readline().decode().strip()
        if not line.startswith("camera-sim: serving"):
            raise RuntimeError("camera-sim did not start")
        print(f"Simulated camera: {line[len('camera-sim: '):]}")

    def install_service(self):
        shutil.copy2(os.path.join(self.bin_dir, "Pelorinsvc"), self.dir)
        data = os.path.join(self.dir, "data")
        os.makedirs(data, exist_ok=True)
        settings = {"cid": self.account["client_id"], "cs": self.account["secret"],
                    "rid": "harbour@rooms.pelorin.test", "rn": "Harbour", "te": 1, "tf": 1}
        subprocess.run([os.path.join(self.bin_dir, "pelorin-write-settings"),
                        os.path.join(data, "data.bin")],
                       input=json.dumps(settings).encode(), check=True)
        print("data.bin written for room Harbour: book after 1 minute, release after 1 minute")

    def program_env(self):
        """The environment of a program of the test build: the simulated camera, and the portal
        host reached at the local portal, whose CA it trusts."""
        return dict(os.environ, PELORIN_CAMERA_SIM=self.camera_socket, OFKIT_TEST_CA_BUNDLE=self.ca,
                    OFKIT_TEST_CONNECT_TO=f"{self.host}:443:127.0.0.1:{self.port}")

    def start_service(self):
        path = os.path.join(self.dir, "notify")
        self.notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.notify.bind(path)
        env = dict(self.program_env(), NOTIFY_SOCKET=path,
                   WIN32_STANDIN_CLOCK=str(self.scale), OFKIT_CLOCK=str(self.scale))
        self.started = time.monotonic()
        self.service = self.spawn([os.path.join(self.dir, "Pelorinsvc")], env=env,
                                  out="service.out")
        print(f"{self.stamp()} Pelorinsvc started with NOTIFY_SOCKET (pid {self.service.pid})")

    def read_notify(self, timeout):
        ready, _, _ = select.select([self.notify], [], [], timeout)
        if not ready:
            return
        for line in self.notify.recv(4096).decode(errors="replace").splitlines():
            self.messages.append(line)
            if not self.quiet:
                print(f"{self.stamp()} service manager got {line}")

    def read_reports(self):
        try:
            with open(self.record, encoding="utf-8") as f:
                lines = f.readlines()
        except FileNotFoundError:
            return
        for line in lines[self.seen:]:
            request = json.loads(line)
            path = request["path"]
            if path == PRESENCE_PATH:
                report = json.loads(request["body"])
                self.reports.append(report)
                if self.quiet:
                    continue
                state = "OCCUPIED - room booked" if report["presence"] else "EMPTY - room released"
                print(f"{self.stamp()} portal got a presence report: "
                      f"people={report['number_of_people']} presence={str(report['presence']).lower()}"
                      f"  -> {state}")
            elif not self.quiet:
                print(f"{self.stamp()} portal got {request['method']} {path}")
        self.seen = len(lines)

    def run(self):
        print(f"Stand-in clocks run {self.scale:g}x faster than real time: one minute of the "
              f"service takes {60 / self.scale:.0f} s.\n")
        self.start_portal()
        self.start_camera()
        print(f"  scene: empty room, two people from {ARRIVE} s to {LEAVE} s, then empty")
        self.install_service()
        self.start_service()
        while self.clock() < END:
            self.read_notify(0.1)
            self.read_reports()
            if self.service.poll() is not None:
                print(f"{self.stamp()} Pelorinsvc ended early with {self.service.returncode}")
                return 1
        print(f"{self.stamp()} sending the stop control (SIGTERM)")
        self.service.send_signal(signal.SIGTERM)
        deadline = time.monotonic() + 30
        while self.service.poll() is None and time.monotonic() < deadline:
            self.read_notify(0.1)
        self.read_notify(0.2)
        self.read_reports()
        code = self.service.poll()
        print(f"{self.stamp()} Pelorinsvc exited with code {code}")
        orderly = ("STOPPING=1" in self.messages and "STATUS=stopped" in self.messages and
                   self.messages.index("STOPPING=1") < self.messages.index("STATUS=stopped"))
        kinds = [r["presence"] for r in self.reports]
        print("\nSummary:")
        print(f"  presence reports: {len(self.reports)} "
              f"({kinds.count(True)} occupied, {kinds.count(False)} empty)")
        print(f"  stopped in order (STOPPING=1, then stopped, exit code 0): "
              f"{'yes' if orderly and code == 0 else 'NO'}")
        booked_then_released = True in kinds and kinds[-1] is False and \
            kinds.index(True) < len(kinds) - 1
        print(f"  room booked while people were there and released afterwards: "
              f"{'yes' if booked_then_released else 'NO'}")
        return 0 if orderly and code == 0 and booked_then_released else 1

    def cleanup(self):
        for child in reversed(self.children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(5)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()
            if child.stdout:
                child.stdout.close()
        if getattr(self, "notify", None):
            self.notify.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bin_dir")
    parser.add_argument("portal_host")
    parser.add_argument("--scale", type=float, default=6)
    args = parser.parse_args()
    demo = Demo(os.path.abspath(args.bin_dir), args.portal_host, args.scale)
    try:
        return demo.run()
    finally:
        demo.cleanup()


if __name__ == "__main__":
    sys.exit(main())
