#!/usr/bin/env python3
"""A name server on a loopback address of the test's choosing, port 53.

The system's DNS interface asks a given server on port 53 only, so parallel
tests use different loopback addresses instead of different ports. Prints
"PORT 53" once the server takes TCP connections (launch.py --port-from-stdout).

  dns_peer.py ADDRESS [-- dnsmasq options...]   dnsmasq serving the records given
  dns_peer.py ADDRESS --silent                  takes queries and never answers
"""
import os
import socket
import subprocess
import sys
import time


def wait_tcp(address, deadline):
    while time.monotonic() < deadline:
        try:
            with socket.create_connection((address, 53), timeout=0.2):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def silent(address):
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind((address, 53))
    tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    tcp.bind((address, 53))
    tcp.listen(16)
    print("PORT 53", flush=True)
    held = []
    tcp.settimeout(0.2)
    while True:
        try:
            udp.setblocking(False)
            udp.recvfrom(4096)
        except OSError:
            pass
        try:
            conn, _ = tcp.accept()
            held.append(conn)  # accepted, never answered
        except OSError:
            pass


def main():
    address = sys.argv[1]
    rest = sys.argv[2:]
    if rest[:1] == ["--silent"]:
        silent(address)
        return 0
    if rest[:1] == ["--"]:
        rest = rest[1:]
    cmd = ["/usr/sbin/dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--port=53",
           "--listen-address=" + address, "--bind-interfaces", "--no-resolv", "--no-hosts",
           "--log-facility=-"] + rest
    child = subprocess.Popen(cmd, stdin=subprocess.DEVNULL)
    if not wait_tcp(address, time.monotonic() + 10) or child.poll() is not None:
        child.kill()
        return 1
    print("PORT 53", flush=True)
    return child.wait()


if __name__ == "__main__":
    sys.exit(main())
