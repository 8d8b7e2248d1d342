"""The demo's network-test side as the program's bandwidth and WAN tests meet
it: the test server's name through the name server (an alias and an address)
and through the HTTP DNS page, the WAN zone's record and its reflector's name,
the bandwidth-test server's configuration on port 443 and the reflector's echo
on UDP port 80, all on the address it was given; everything gone with it."""
import os
import signal
import socket
import struct
import subprocess
import sys
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ADDRESS = "127.%d.%d.80" % (os.getpid() % 200 + 20, os.getpid() // 200 % 250 + 1)


def ask(name, kind):
    """The answer records of a UDP query: [(type, data)]."""
    question = b"".join(bytes([len(p)]) + p.encode() for p in name.split(".")) + b"\0"
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(5)
        s.sendto(struct.pack(">6H", 7, 0x100, 1, 0, 0, 0) + question + struct.pack(">2H", kind, 1), (ADDRESS, 53))
        reply = s.recv(4096)
    count = struct.unpack(">H", reply[6:8])[0]
    at = 12 + len(question) + 4
    records = []
    for _ in range(count):
        at += 2  # a pointer to a name before
        kind, _, _, length = struct.unpack(">HHIH", reply[at:at + 10])
        records.append((kind, reply[at + 10:at + 10 + length]))
        at += 10 + length
    return records


def frame(text):
    return struct.pack(">I", len(text) + 1) + b"\x03" + text + b"\0"


class NetTestSideTest(unittest.TestCase):
    def setUp(self):
        self.process = subprocess.Popen([sys.executable, "-B", os.path.join(HERE, "nettest_side.py"),
                                         "--address", ADDRESS], stdout=subprocess.PIPE, text=True,
                                        start_new_session=True)
        self.lines = []
        for line in self.process.stdout:
            self.lines.append(line.strip())
            if line.startswith("PORT "):
                break
        self.assertTrue(self.lines and self.lines[-1].startswith("PORT "), self.lines)

    def tearDown(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(10)
        self.process.stdout.close()

    def test_the_three_ways_answer_and_the_servers_run(self):
        page = int(self.lines[-1].split()[1])
        self.assertEqual(self.lines[:2], ["DNSSERVER=" + ADDRESS, "HTTPDNSPAGE=127.0.0.1:%d/dnsserver.aspx" % page])
        address = socket.inet_aton(ADDRESS)
        self.assertEqual([kind for kind, _ in ask("bandwidth.brivora.net", 1)], [5, 1])
        self.assertEqual(ask("bandwidth.brivora.net", 1)[1][1], address)
        self.assertEqual(ask("wan.wantest.brivora.net", 16), [(16, b"\x171-0.wantest.brivora.net")])
        self.assertEqual(ask("1-0.wantest.brivora.net", 1), [(1, address)])
        with urllib.request.urlopen("http://127.0.0.1:%d/dnsserver.aspx?dnsrequest=bandwidth.brivora.net"
                                    % page, timeout=5) as reply:
            self.assertEqual(reply.read().decode().split(), ["ADDRESS=" + ADDRESS, "NAME=bwtest.brivora.net"])

        with socket.create_connection((ADDRESS, 443), timeout=5) as c:
            c.sendall(frame(b"clientid=7") + frame(b"VERSION=2"))
            header = b""
            while len(header) < 5:
                header += c.recv(5 - len(header))
            config = b""
            while len(config) < struct.unpack(">I", header[:4])[0]:
                config += c.recv(4096)
        self.assertTrue(config.startswith(b"VERSION=2;"), config)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u:
            u.settimeout(5)
            u.sendto(b"probe", (ADDRESS, 80))
            self.assertEqual(u.recvfrom(64), (b"probe", (ADDRESS, 80)))

        # the name server's dnsmasq, a child of its peer, ends with the side too
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(10)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                with socket.create_connection((ADDRESS, 53), timeout=1):
                    pass
            except OSError:
                break
            time.sleep(0.1)
        else:
            self.fail("the name server outlived the side")


if __name__ == "__main__":
    unittest.main()
