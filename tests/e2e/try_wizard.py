#!/usr/bin/env python3
"""The setup wizard to try by hand, with the simulated camera and the local HTTPS portal.

Starts the simulated camera with two people in front of it and the local portal (the demo's
set-up), lays out a folder as the install folder is laid out (Pelorin, Pelorinsvc, sc, data/g),
prints the portal test account's client ID and secret to paste, and opens the wizard on the
current display (scripts/try-wizard.sh checks that there is one). This machine has no systemd
to run the service, so sc's systemctl is a recording stand-in; its calls are printed when the
wizard closes. Everything started is ended and the folder removed when the wizard closes (or on
Ctrl+C).

usage: try_wizard.py <bin folder> <portal host>
"""

import argparse
import os
import shutil
import sys

import demo

FAKE_SYSTEMCTL = os.path.join(demo.HERE, "..", "..", "platform", "tools", "tests",
                              "fake_systemctl")


class TryWizard(demo.Demo):
    def __init__(self, bin_dir, host):
        super().__init__(bin_dir, host, 1)
        self.scene = demo.TWO_PEOPLE_THERE

    def lay_out_folder(self):
        for program in ("Pelorin", "Pelorinsvc", "sc"):
            shutil.copy2(os.path.join(self.bin_dir, program), self.dir)
        shutil.copytree(os.path.join(self.bin_dir, "data", "g"),
                        os.path.join(self.dir, "data", "g"),
                        ignore=shutil.ignore_patterns(".copied"))
        self.systemctl = os.path.join(self.dir, "systemctl")
        os.makedirs(self.systemctl)
        open(os.path.join(self.systemctl, "follow"), "w").close()
        os.makedirs(os.path.join(self.dir, "units"))

    def run_wizard(self):
        env = dict(self.program_env(), PELORIN_SC_SYSTEMCTL=os.path.abspath(FAKE_SYSTEMCTL),
                   PELORIN_SC_UNIT_DIR=os.path.join(self.dir, "units"),
                   FAKE_SYSTEMCTL_DIR=self.systemctl)
        print(f"\nPaste these into the wizard (Ctrl+V):\n"
              f"  Client ID: {self.account['client_id']}\n"
              f"  Secret:    {self.account['secret']}\n")
        print(f"Opening the wizard from {self.dir} on display {os.environ['DISPLAY']} "
              f"(verbose log: data/output.log); close its window to end.")
        wizard = self.spawn([os.path.join(self.dir, "Pelorin"), "d"], env=env, out="wizard.out")
        code = wizard.wait()
        print(f"The wizard ended with code {code}.")
        self.report()

    def report(self):
        try:
            with open(os.path.join(self.systemctl, "calls"), encoding="utf-8") as f:
                calls = [line.strip() for line in f if not line.startswith("[show]")]
        except FileNotFoundError:
            calls = []
        if not calls:
            print("The service was not installed.")
            return
        print("sc changed the service through systemctl:")
        for call in calls:
            print(f"  systemctl {call.replace('][', ' ').strip('[]')}")
        unit = os.path.join(self.dir, "units", "Pelorinsvc.service")
        if os.path.exists(unit):
            with open(unit, encoding="utf-8") as f:
                print(f"with the unit Pelorinsvc.service:\n{f.read()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bin_dir")
    parser.add_argument("portal_host")
    args = parser.parse_args()
    run = TryWizard(os.path.abspath(args.bin_dir), args.portal_host)
    try:
        run.start_portal()
        run.start_camera()
        run.lay_out_folder()
        run.run_wizard()
        return 0
    except KeyboardInterrupt:
        return 130
    finally:
        run.cleanup()


if __name__ == "__main__":
    sys.exit(main())
