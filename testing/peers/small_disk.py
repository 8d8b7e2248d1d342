#!/usr/bin/env python3
"""A small file system for a test's data folder, with the faults a user's disk
shows: a tmpfs of a few kilobytes mounted at the given folder (created when
missing), which the test fills to the last byte, makes read-only, and gives
back, through a control channel of JSON lines (testing/service/control.py):

  {"cmd": "fill"}      a filler file takes every free byte -> {"free": bytes left}
  {"cmd": "free"}      the filler file goes
  {"cmd": "readonly"}  the file system is mounted read-only
  {"cmd": "writable"}  and read-write again

It prints "PORT <n>" once the folder is mounted, and unmounts it when it is
stopped (SIGTERM) or its parent's launcher goes. Needs the right to mount
(root in the test machine's container)."""
import argparse
import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "service"))
import control  # noqa: E402


class SmallDisk:
    def __init__(self, path, kilobytes):
        self.path = path
        self.filler = os.path.join(path, ".filler")
        os.makedirs(path, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk,mode=0777" % kilobytes, "tmpfs", path],
                       check=True)

    def mount_option(self, option):
        subprocess.run(["mount", "-o", "remount,%s" % option, self.path], check=True)

    def fill(self):
        with open(self.filler, "ab", buffering=0) as f:
            # blocks, then the last bytes a block did not fit into
            for size in (4096, 1024, 256, 16, 1):
                while True:
                    try:
                        if f.write(b"\0" * size) != size:
                            break
                    except OSError:
                        break
        stat = os.statvfs(self.path)
        return stat.f_bavail * stat.f_frsize

    def command(self, c):
        cmd = c.get("cmd")
        if cmd == "fill":
            return {"free": self.fill()}
        if cmd == "free":
            if os.path.exists(self.filler):
                os.remove(self.filler)
            return {"ok": True}
        if cmd == "readonly":
            self.mount_option("ro")
            return {"ok": True}
        if cmd == "writable":
            self.mount_option("rw")
            return {"ok": True}
        return {"error": "unknown command"}

    def unmount(self):
        subprocess.run(["umount", "-l", self.path], check=False)
        try:
            os.rmdir(self.path)
        except OSError:
            pass


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--path", required=True)
    ap.add_argument("--kilobytes", type=int, default=64)
    a = ap.parse_args(argv)
    disk = SmallDisk(a.path, a.kilobytes)

    def leave(*_):
        disk.unmount()
        sys.exit(0)

    signal.signal(signal.SIGTERM, leave)
    signal.signal(signal.SIGINT, leave)
    try:
        control.serve(disk.command)
        # The launcher stops us; should it die, our parent changes and we go.
        parent = os.getppid()
        while os.getppid() == parent:
            time.sleep(0.2)
    finally:
        disk.unmount()


if __name__ == "__main__":
    main()
