#!/usr/bin/env python3
"""Runs a command in a mount namespace of its own whose /etc/resolv.conf names
a loopback name server that takes queries and never answers, so the system's
resolver times out (after one second) for that command alone.

  with_resolver.py -- COMMAND...

The command finds the server's address in BRIVORA_SILENT_RESOLVER. Exit code
77 when the namespace cannot be made (not root, no unshare).
"""
import os
import random
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    args = sys.argv[1:]
    if args[:1] == ["--"]:
        args = args[1:]
    if os.geteuid() != 0 or not os.path.exists("/usr/bin/unshare"):
        print("needs root and unshare", file=sys.stderr)
        return 77
    server = None
    for _ in range(5):
        address = "127.53.%d.%d" % (random.randint(1, 254), random.randint(1, 254))
        server = subprocess.Popen([sys.executable, os.path.join(HERE, "dns_peer.py"), address, "--silent"],
                                  stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        line = server.stdout.readline().decode()
        if line.startswith("PORT"):
            break
        server.kill()
        server = None
    if server is None:
        return 77
    try:
        with tempfile.NamedTemporaryFile("w", suffix=".resolv.conf", delete=False) as conf:
            conf.write("nameserver %s\noptions timeout:1 attempts:1\n" % address)
        env = dict(os.environ, BRIVORA_SILENT_RESOLVER=address)
        script = 'mount --bind "$0" /etc/resolv.conf && exec "$@"'
        return subprocess.call(["/usr/bin/unshare", "-m", "sh", "-c", script, conf.name] + args, env=env)
    finally:
        server.kill()
        server.wait()
        os.unlink(conf.name)


if __name__ == "__main__":
    sys.exit(main())
