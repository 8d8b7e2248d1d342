"""How long the double keeps a silent UDP client: the heartbeat interval the
client announced (or was given), and the grace beyond it, on the keep-alive's
clock; then the client is offline for its watchers and its link forgotten.
Through clients written from the wire formats."""
import os
import sys
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sigwire  # noqa: E402
import test_connection_server  # noqa: E402

GRACE = 0.3  # idle_timeout: seconds past the interval
ONLINE, OFFLINE = 3, 7


class KeepAliveTest(unittest.TestCase):
    setUp = test_connection_server.ConnectionServerTest.setUp
    tearDown = test_connection_server.ConnectionServerTest.tearDown
    command = test_connection_server.ConnectionServerTest.command
    client = test_connection_server.ConnectionServerTest.client

    def presence_told(self, alice, timeout):
        """Bob's next presence as Alice is told it, and when it came."""
        told = alice.expect(110, timeout=timeout)
        return (told.read_userstatus()[0] if told else None), time.monotonic()

    def test_a_silent_client_stays_for_its_interval_and_the_grace(self):
        alice = self.client("tcp")  # a watcher of Bob; TCP links are not timed
        alice.logon("alice", "secret")
        # (what, the script, what Bob sends once logged on, seconds he is kept)
        cases = [
            ("the interval of the log-on's answer", {}, [], 0.8 + GRACE),
            ("announced in a heartbeat", {}, [sigwire.Message(2).interval(3, 2)], 2 + GRACE),
            ("reported by the binding test", {}, [sigwire.Message(20).interval(2, 1500)], 1.5 + GRACE),
            ("given in the heartbeat's answer", {"hb102": [2, 1200]}, [sigwire.Message(2)], 1.2 + GRACE),
            ("a zero announced changes nothing", {}, [sigwire.Message(2).interval(3, 0)], 0.8 + GRACE),
            ("on a clock ten times faster", {"clock_scale": 10}, [sigwire.Message(2).interval(3, 20)],
             (20 + GRACE) / 10),
        ]
        for what, script, messages, kept in cases:
            with self.subTest(what):
                self.command(dict({"cmd": "script", "idle_timeout": GRACE, "hb_value": 800, "hb102": None,
                                   "clock_scale": 1}, **script))
                bob = self.client("udp")
                self.assertEqual(bob.logon("bob", "secret").read_result()[0], 1)
                self.assertEqual(self.presence_told(alice, 5)[0], ONLINE)
                for message in messages:
                    bob.send(message)
                last = time.monotonic()
                if messages and messages[-1].type == 2:
                    self.assertIsNotNone(bob.expect(102))
                # still there a little before the time; gone soon after it
                status, at = self.presence_told(alice, kept + 1.5)
                self.assertEqual(status, OFFLINE)
                self.assertGreaterEqual(at - last, kept - 0.05)
                self.assertLess(at - last, kept + 1.0)
                # forgotten: its heartbeat goes unanswered, and it logs on anew
                bob.send(sigwire.Message(2))
                self.assertIsNone(bob.expect(102, timeout=0.5))
                bob.close()

    def test_the_longest_lateness_of_each_user_is_kept(self):
        self.command({"cmd": "script", "hb_value": 400, "idle_timeout": 5})
        bob = self.client("udp")
        bob.logon("bob", "secret")
        bob.send(sigwire.Message(2).interval(3, 1))
        bob.expect(102)
        # on time, then 0.5 s late
        for pause in (0.8, 1.5):
            time.sleep(pause)
            bob.send(sigwire.Message(2))
            bob.expect(102)
        kept = self.command({"cmd": "keepalive"})["bob"]
        self.assertEqual(kept["interval"], 1)
        self.assertGreater(kept["overstay"], 0.4)
        self.assertLess(kept["overstay"], 0.9)


if __name__ == "__main__":
    unittest.main()
