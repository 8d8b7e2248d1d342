"""The demo service as the run command starts it again and again: what its
users changed is kept in its file for the next run, a damaged file is set
aside and the fixed accounts serve, a second demo on the same file keeps
nothing; and a demo that cannot listen says why. Through clients written
from the wire formats."""
import glob
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import sigwire  # noqa: E402
from test_connection_server import WAIT, Client, user_infos  # noqa: E402

AREA_CODE, FIRST_NAME = 132, 127


class Demo:
    """One run of the demo service, on ports of its own."""

    def __init__(self, *arguments):
        self.process = subprocess.Popen([sys.executable, "-B", os.path.join(HERE, "connection_server.py"),
                                         "--udp-port", "0", "--tcp-port", "0"] + list(arguments),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("PORT "):
            raise AssertionError(line + self.process.stderr.read())
        self.control = socket.create_connection(("127.0.0.1", int(line.split()[1])), timeout=WAIT)
        self.answers = self.control.makefile("r")
        self.port = self.command({"cmd": "info"})["udp_port"]
        self.clients = []

    def command(self, c):
        self.control.sendall(json.dumps(c).encode() + b"\n")
        return json.loads(self.answers.readline())

    def client(self):
        client = Client("127.0.0.1", self.port, "tcp")
        self.clients.append(client)
        return client

    def stop(self):
        """Ends the run; what it said on its error output."""
        for client in self.clients:
            client.close()
        self.control.close()
        self.answers.close()
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        said = self.process.stderr.read()
        self.process.stderr.close()
        return said


class DemoRunsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.kept = os.path.join(self.folder, "brivora", "demo-service.json")
        self.demos = []

    def tearDown(self):
        for demo in self.demos:
            if demo.process.poll() is None:
                demo.stop()
        for path in sorted(glob.glob(os.path.join(self.folder, "**"), recursive=True), reverse=True):
            (os.rmdir if os.path.isdir(path) else os.remove)(path)

    def demo(self, *arguments):
        demo = Demo(*arguments)
        self.demos.append(demo)
        return demo

    def contacts_at_logon(self, demo, user, password):
        """The log-on's answer and the contacts that follow it."""
        client = demo.client()
        answer = client.logon(user, password)
        self.assertEqual(answer.read_result()[0], 1, (user, password))
        contacts = []
        while True:
            contact = client.expect(107, timeout=1.0)
            if contact is None:
                return answer, contacts
            contacts += user_infos(contact)

    def test_what_the_users_change_is_kept_for_the_next_run(self):
        first = self.demo("--keep", self.kept)
        self.assertFalse(os.path.exists(self.kept), "nothing changed yet: nothing written")
        alice = first.client()
        alice.logon("alice", "secret")
        details = {"birth": [1984, 7, 21], "sex": 2, "country": 528, "city": "Delft", "province": "Zuid-Holland",
                   "street": "Oude Delft 1", "language": 0, "email": "alice@example.com",
                   "homepage": "www.alice.example"}
        profile = sigwire.Message(9).query_id(1).user_info("alice", "Alice", "alice@example.com",
                                                           numbers=[(1, "+31201110000")], profile=details)
        profile.add(AREA_CODE, sigwire.w_string("020", 40)).add(FIRST_NAME, sigwire.w_string("Alice", 40))
        alice.send(profile)
        self.assertIsNotNone(alice.expect(109))
        alice.send(sigwire.Message(5).query_id(2).add(sigwire.USERNAME, sigwire.w_string("dora", 40)))
        self.assertEqual(alice.expect(105).read_result()[0], 1)
        alice.send(sigwire.Message(11).add(sigwire.PASSWORD, sigwire.w_string("n3w-secret", 40))
                   .add(sigwire.OLD_PASSWORD, sigwire.w_string("secret", 40)))
        self.assertEqual(alice.expect(114).read_result()[0], 1)
        carol = first.client()
        carol.connect()
        carol.user = "erin"
        carol.send(sigwire.Message(3).add(sigwire.PASSWORD, sigwire.w_string("erin-pw", 40)))
        self.assertEqual(carol.expect(103).read_result()[0], 1)
        # a second demo on the same file meanwhile keeps nothing, and says so
        second = self.demo("--keep", self.kept)
        self.assertIn("keeps nothing", second.stop())
        self.assertEqual(os.stat(self.kept).st_mode & 0o077, 0, "the passwords are the user's alone")
        first.stop()

        again = self.demo("--keep", self.kept)
        answer, contacts = self.contacts_at_logon(again, "alice", "n3w-secret")
        self.assertEqual(answer.read_string(AREA_CODE), "020")
        self.assertEqual(answer.read_user_infos()[0][4][0], (1, "+31201110000"))
        self.assertEqual(answer.read_profile("alice"), details)
        self.assertIn("dora", [name for name, _, _ in contacts])
        self.contacts_at_logon(again, "erin", "erin-pw")
        # the others as they were
        self.assertEqual(len(self.contacts_at_logon(again, "bob", "secret")[1]), 2)

    def test_a_damaged_file_is_set_aside_and_the_fixed_accounts_serve(self):
        damaged = {
            "cut short": '{"version": 1, "accounts": {"alice": {"pass',
            "not text": b"\xff\xfe\x00garbage",
            "another form": "[1, 2, 3]",
            "another version": '{"version": 99, "accounts": {}}',
            "a contact without a name": '{"version": 1, "accounts": {"alice": {"contacts": [{"user": 5}]}}}',
            "a group without its number": '{"version": 1, "accounts": {"bob": {"groups": [{"name": "x"}]}}}',
            "a birth date that is no date": '{"version": 1, "accounts": {"alice": {"birth": "1984-07-21"}}}',
            "deeply nested": "[" * 100000,
        }
        for what, content in damaged.items():
            with self.subTest(what):
                os.makedirs(os.path.dirname(self.kept), exist_ok=True)
                for old in glob.glob(self.kept + "*"):
                    os.remove(old)
                with open(self.kept, "wb") as f:
                    f.write(content if isinstance(content, bytes) else content.encode())
                demo = self.demo("--keep", self.kept)
                self.assertEqual(len(self.contacts_at_logon(demo, "alice", "secret")[1]), 4)
                aside = glob.glob(self.kept + ".damaged-*")
                self.assertEqual(len(aside), 1)
                with open(aside[0], "rb") as f:
                    self.assertEqual(f.read(), content if isinstance(content, bytes) else content.encode())
                self.assertFalse(os.path.exists(self.kept))
                self.assertIn("set aside as " + aside[0], demo.stop())

    def test_a_demo_that_cannot_listen_says_why(self):
        taken = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        port = taken.getsockname()[1]
        try:
            demo = subprocess.run([sys.executable, "-B", os.path.join(HERE, "connection_server.py"), "--udp-port",
                                   "0", "--tcp-port", str(port)], capture_output=True, text=True, timeout=30)
        finally:
            taken.close()
        self.assertEqual(demo.returncode, 1)
        self.assertEqual(demo.stdout, "")
        self.assertIn("cannot listen on TCP 127.0.0.1:%d: Address already in use" % port, demo.stderr)
        self.assertNotIn("Traceback", demo.stderr)


if __name__ == "__main__":
    unittest.main()
