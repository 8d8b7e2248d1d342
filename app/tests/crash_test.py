"""A program fails on purpose with the crash filter installed: its minidump
is written by the system's dbghelp, reaches a real FTP server (pyftpdlib) and
is read back by a reader of the MINIDUMP format of our own; the crash page and
the problem report reach the web-side double; the program restarts.

usage: crash_test.py <wine-run> <app_crash_probe.exe>"""
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import urllib.request

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.ioloop import IOLoop
from pyftpdlib.servers import FTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
WINE_RUN, PROBE = sys.argv[1], sys.argv[2]

STREAM_THREADS, STREAM_MODULES, STREAM_EXCEPTION, STREAM_SYSTEM = 3, 4, 6, 7


def read_minidump(data):
    """Header, stream directory, the exception code and the module names."""
    signature, version, count, directory = struct.unpack_from("<4sIII", data, 0)
    if signature != b"MDMP":
        raise ValueError("not a minidump")
    streams = {}
    for i in range(count):
        kind, size, rva = struct.unpack_from("<III", data, directory + 12 * i)
        streams[kind] = (size, rva)
    result = {"version": version & 0xFFFF, "streams": streams, "modules": [], "exception": None}
    if STREAM_EXCEPTION in streams:
        _, rva = streams[STREAM_EXCEPTION]
        result["exception"] = struct.unpack_from("<I", data, rva + 8)[0]
    if STREAM_MODULES in streams:
        _, rva = streams[STREAM_MODULES]
        (n,) = struct.unpack_from("<I", data, rva)
        for i in range(n):
            entry = rva + 4 + 108 * i
            name_rva = struct.unpack_from("<I", data, entry + 20)[0]
            (length,) = struct.unpack_from("<I", data, name_rva)
            result["modules"].append(data[name_rva + 4:name_rva + 4 + length].decode("utf-16-le"))
    if STREAM_THREADS in streams:
        _, rva = streams[STREAM_THREADS]
        result["threads"] = struct.unpack_from("<I", data, rva)[0]
    return result


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class CrashTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.ftp_root = os.path.join(self.tmp, "ftp")
        os.mkdir(self.ftp_root)
        authorizer = DummyAuthorizer()
        authorizer.add_user("crash", "pw", self.ftp_root, perm="elradfmw")
        handler = FTPHandler
        handler.authorizer = authorizer
        # a loop of its own: the shared one is closed by whichever server's
        # thread ends last, taking the next test's sockets with it
        self.ftp = FTPServer(("127.0.0.1", free_port()), handler, ioloop=IOLoop())
        threading.Thread(target=self.ftp.serve_forever, kwargs={"timeout": 0.2}, daemon=True).start()
        reply = os.path.join(self.tmp, "crash_reply")
        with open(reply, "wb") as f:
            f.write(b"FTPSVR=127.0.0.1:%d\r\nFTPUSER=crash\r\nFTPPASS=pw\r\nFTPDIR=\r\n" % self.ftp.address[1])
        self.web = subprocess.Popen(["/usr/bin/python3", "-B", os.path.join(ROOT, "testing/service/web_side.py"),
                                     "--crash-reply", reply], stdout=subprocess.PIPE, text=True)
        self.port = int(self.web.stdout.readline().split()[1])
        self.events = os.path.splitext(PROBE)[0] + ".events"
        if os.path.exists(self.events):
            os.remove(self.events)

    def tearDown(self):
        self.web.kill()
        self.web.wait()
        self.web.stdout.close()
        self.ftp.close_all()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def requests(self):
        raw = urllib.request.urlopen("http://127.0.0.1:%d/requests" % self.port).read()
        out, at = [], 0
        while at < len(raw):
            end = raw.index(b"\r\n", at)
            method, rest = raw[at:end].decode("latin-1").split(" ", 1)
            path, length = rest.rsplit(" ", 1)
            body = raw[end + 2:end + 2 + int(length)]
            out.append((method, path, body))
            at = end + 2 + int(length) + 2
        return out

    def crash(self, *switches):
        args = [WINE_RUN, PROBE, "-crashweb:http://127.0.0.1:%d" % self.port] + list(switches)
        subprocess.run(args, timeout=180, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def read_events(self):
        if not os.path.exists(self.events):
            return ""
        with open(self.events) as f:
            return f.read()

    def wait_events(self, text, seconds):
        end = time.time() + seconds
        while time.time() < end:
            if text in self.read_events():
                return True
            time.sleep(0.2)
        return False

    def test_agreed_crash_sends_dump_and_report_and_restarts(self):
        # Wine re-quotes an argument with blanks, so the description has none.
        # Wine's normal dump is larger than the upload limit; raised here.
        self.crash("-crashsend", "-crashinfo:was_dialling|then_it_froze&more", "-dumplimit:4000000")
        self.assertTrue(self.wait_events("restarted", 30), self.read_events())
        reqs = self.requests()
        pages = [r for r in reqs if r[1].startswith("/applicationcrash.aspx")]
        self.assertEqual(len(pages), 1, reqs)
        method, path, _ = pages[0]
        self.assertEqual(method, "GET")
        query = path.split("?", 1)[1]
        self.assertIn("&info=was_dialling%0d%0athen_it_froze%26more&dump=yes&OS=", query)
        error = urllib.parse.unquote(re.search(r"[?&]error=([^&]*)", path).group(1))
        self.assertRegex(error, r"^app_crash_probe\(4\.01 build 500\) .+@.+\(.+\) \(\d{4}-\d\d-\d\d \d\d\.\d\d\)\.dmp$")

        dumps = os.listdir(self.ftp_root)
        self.assertEqual(dumps, [error])
        with open(os.path.join(self.ftp_root, error), "rb") as f:
            dump = read_minidump(f.read())
        for kind in (STREAM_THREADS, STREAM_MODULES, STREAM_EXCEPTION, STREAM_SYSTEM):
            self.assertIn(kind, dump["streams"])
        self.assertEqual(dump["exception"], 0xC0000005)
        self.assertTrue(any(m.lower().endswith("app_crash_probe.exe") for m in dump["modules"]), dump["modules"])
        self.assertGreaterEqual(dump["threads"], 1)
        self.assertFalse([n for n in os.listdir(os.path.dirname(PROBE)) if n.endswith(".dmp")], "dump left behind")

        reports = [r for r in reqs if r[1].startswith("/MailTextV2.aspx")]
        self.assertEqual(len(reports), 1, reqs)
        self.assertIn("subject=ApplicationCrash%20with%20info&", reports[0][1])
        body = reports[0][2]
        self.assertTrue(body.startswith(error.encode() + b"\r\n\r\nwas_dialling%0d%0athen_it_froze%26more\r\n\r\nTrace:"),
                        body[:200])
        for _, p, b in reqs:
            self.assertNotIn(b"hunter22pass", p.encode("latin-1") + b)

    def test_a_dump_at_the_limit_stays_home(self):
        self.crash("-crashsend", "-norestart", "-dumplimit:1000")
        reqs = self.requests()
        self.assertIn("&dump=yes", [r[1] for r in reqs if r[1].startswith("/applicationcrash.aspx")][0])
        self.assertEqual(os.listdir(self.ftp_root), [])
        self.assertFalse([n for n in os.listdir(os.path.dirname(PROBE)) if n.endswith(".dmp")], "dump left behind")

    def test_a_reply_naming_another_server_gets_no_dump(self):
        # The crash page is plain HTTP: whoever answers in its place names a
        # server of its own, here a real one on another loopback address.
        foreign_root = os.path.join(self.tmp, "foreign")
        os.mkdir(foreign_root)
        authorizer = DummyAuthorizer()
        authorizer.add_user("crash", "pw", foreign_root, perm="elradfmw")
        handler = type("ForeignHandler", (FTPHandler,), {"authorizer": authorizer})
        foreign = FTPServer(("127.0.0.2", 0), handler, ioloop=IOLoop())
        threading.Thread(target=foreign.serve_forever, kwargs={"timeout": 0.2}, daemon=True).start()
        try:
            reply = os.path.join(self.tmp, "foreign_reply")
            with open(reply, "wb") as f:
                f.write(b"FTPSVR=127.0.0.2:%d\r\nFTPUSER=crash\r\nFTPPASS=pw\r\n" % foreign.address[1])
            self.web.kill()
            self.web.wait()
            self.web.stdout.close()
            self.web = subprocess.Popen(["/usr/bin/python3", "-B", os.path.join(ROOT, "testing/service/web_side.py"),
                                         "--crash-reply", reply], stdout=subprocess.PIPE, text=True)
            self.port = int(self.web.stdout.readline().split()[1])
            self.crash("-crashsend", "-norestart", "-dumplimit:4000000")
            pages = [r[1] for r in self.requests() if r[1].startswith("/applicationcrash.aspx")]
            self.assertEqual(len(pages), 1)
            self.assertIn("&dump=yes", pages[0])
            self.assertEqual(os.listdir(foreign_root), [])
            self.assertFalse([n for n in os.listdir(os.path.dirname(PROBE)) if n.endswith(".dmp")],
                             "dump left behind")
        finally:
            foreign.close_all()

    def test_declined_crash_sends_only_the_report(self):
        self.crash("-norestart")
        reqs = self.requests()
        self.assertEqual([r[1].split("?")[0] for r in reqs], ["/MailTextV2.aspx"])
        self.assertIn("subject=ApplicationCrash&", reqs[0][1])
        self.assertTrue(reqs[0][2].startswith(b"No crash-info sent\r\n\r\nTrace:"))
        self.assertEqual(os.listdir(self.ftp_root), [])
        time.sleep(2)
        self.assertNotIn("restarted", self.read_events())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
