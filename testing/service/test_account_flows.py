"""What the running double keeps of an account beyond the log-on: the own
profile's numbers and which of them the caller-ID verification proved, the
SMS sent under such a number, and the usage reports; each through a client
written from the wire formats."""
import os
import struct
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sigwire  # noqa: E402
import test_connection_server  # noqa: E402

NUMBER = "+447700900123"


def phone_numbers(kind, number):
    """PhoneNrInfoV1: five (kind, number) pairs."""
    return sigwire.w_u16(kind) + sigwire.w_string(number, 40) + (sigwire.w_u16(0) + sigwire.w_string("", 40)) * 4


class AccountFlowsTest(unittest.TestCase):
    setUp = test_connection_server.ConnectionServerTest.setUp
    tearDown = test_connection_server.ConnectionServerTest.tearDown
    command = test_connection_server.ConnectionServerTest.command
    wait_events = test_connection_server.ConnectionServerTest.wait_events
    client = test_connection_server.ConnectionServerTest.client

    def profile(self, alice, query):
        """The own profile sent with the number in its second slot; the answer."""
        message = sigwire.Message(9).query_id(query)
        message.user_info("alice", "Alice", numbers=[(1, "+31101234567"), (3, NUMBER)])
        alice.send(message)
        return alice.expect(109)

    def test_a_verified_number_is_marked_from_then_on_and_vouches_for_an_sms(self):
        alice = self.client("tcp")
        logon = alice.logon("alice", "secret")
        self.assertIsNone(logon.find(104), "no profile numbers yet: nothing to mark")
        answer = self.profile(alice, 1)
        self.assertEqual(answer.read_user_infos()[0][4][:2], [(1, "+31101234567"), (3, NUMBER)])
        self.assertEqual(answer.find(104), bytes(5))

        def sms(query, caller):
            message = sigwire.Message(27).add(94, sigwire.w_string("{G%d}" % query))
            message.add(sigwire.DESTINATION, sigwire.w_u16(2) + sigwire.w_string("+3161234"))
            message.generic_text("Calling you later")
            alice.send(message.add(133, sigwire.w_bool(False) + sigwire.w_string(caller)))
            alice.expect(28)

        sms(2, NUMBER)
        # the SMS code, then the code typed back
        alice.send(sigwire.Message(30).query_id(3).add(96, phone_numbers(3, NUMBER)))
        alice.expect(129)
        alice.send(sigwire.Message(30).query_id(4).add(96, phone_numbers(3, NUMBER))
                   .add(94, sigwire.w_string("K7Q2", 40)))
        self.assertEqual(alice.expect(129).read_result()[0], 1)
        self.assertTrue(self.wait_events("VERIFIED user=alice number=" + NUMBER, 1))
        self.assertEqual(self.profile(alice, 5).find(104), b"\0\1\0\0\0")
        sms(6, "00447700900123")  # the same number written otherwise
        again = self.client("tcp").logon("alice", "secret")
        self.assertEqual((again.read_user_infos()[0][4][1], again.find(104)), ((3, NUMBER), b"\0\1\0\0\0"))

        taken = self.command({"cmd": "sms"})["messages"]
        self.assertEqual([(m["guid"], m["caller_id"], m["caller_verified"], m["text"]) for m in taken],
                         [("{G2}", NUMBER, False, "Calling you later"),
                          ("{G6}", "00447700900123", True, "Calling you later")])
        self.assertTrue(self.wait_events("caller=00447700900123 verified=yes", 1))

    def test_the_number_keyed_in_on_the_verification_call_is_verified_too(self):
        alice = self.client("tcp")
        alice.logon("alice", "secret")
        self.profile(alice, 1)
        for keyed, marks in (("1111", bytes(5)), (None, b"\0\1\0\0\0")):
            self.command({"cmd": "verify", "keyed": keyed})
            alice.send(sigwire.Message(32).query_id(2).add(96, phone_numbers(3, NUMBER))
                       .add(115, sigwire.w_string("4321", 10)))
            alice.expect(131)
            self.assertEqual(self.profile(alice, 3).find(104), marks, "keyed %s" % keyed)

    def test_the_own_caller_id_number_comes_with_the_log_on_and_a_profile_sets_it_again(self):
        self.assertEqual(self.command({"cmd": "caller_id", "user": "alice", "number": "31201112222",
                                       "withheld": True}), {"ok": True})
        self.assertIn("error", self.command({"cmd": "caller_id", "user": "nobody", "number": "1"}))
        alice = self.client("tcp")
        self.assertEqual(alice.logon("alice", "secret").read_caller_id(), ("31201112222", True))
        # the client shows it again: the service keeps what the profile says
        message = sigwire.Message(9).query_id(1)
        message.user_info("alice", "Alice", numbers=[(3, NUMBER)], voip_in="31201112222")
        alice.send(message)
        self.assertEqual(alice.expect(109).read_caller_id(), ("31201112222", False))
        self.assertTrue(self.wait_events("PROFILE user=alice numbers=3:%s voip_in=31201112222 withheld=no" % NUMBER,
                                         1))
        self.assertEqual(self.client("tcp").logon("alice", "secret").read_caller_id(), ("31201112222", False))
        self.assertEqual(self.client("tcp").logon("bob", "secret").read_caller_id(), ("", False))

    def test_every_detail_of_the_profile_is_kept_and_comes_back_with_the_log_on(self):
        details = {"birth": [1984, 7, 21], "sex": 2, "country": 528, "city": "Delft", "province": "Zuid-Holland",
                   "street": "Oude Delft 1", "language": ord("n") << 8 | ord("l"),
                   "email": "alice.new@example.com", "homepage": "www.alice.example"}
        alice = self.client("tcp")
        alice.logon("alice", "secret")
        message = sigwire.Message(9).query_id(1)
        message.user_info("alice", "Alice", details["email"], numbers=[(3, NUMBER)], profile=details)
        alice.send(message)
        self.assertEqual(alice.expect(109).read_profile("alice"), details)
        self.assertEqual(self.client("tcp").logon("alice", "secret").read_profile("alice"), details)
        # found where the profile says the user lives
        criteria = (sigwire.w_string("", 40) + sigwire.w_u16(528) + sigwire.w_string("", 40) +
                    sigwire.w_string("delft", 40) + sigwire.w_u16(0) + sigwire.w_u8(0) + struct.pack(">hh", 0, -1))
        alice.send(sigwire.Message(8).query_id(2).add(sigwire.SEARCH_INFO_V2, criteria))
        self.assertIn("alice", [info[1] for info in alice.expect(108).read_user_infos()])

        # a profile without an address leaves the service the one it writes to
        message = sigwire.Message(9).query_id(3)
        message.user_info("alice", "Alice", "", numbers=[(3, NUMBER)], profile=details)
        alice.send(message)
        self.assertEqual(alice.expect(109).read_profile("alice")["email"], details["email"])

    def test_usage_reports_are_kept_with_their_counters_in_order(self):
        alice = self.client("tcp")
        alice.logon("alice", "secret")
        # counter i holds i + 1; on the wire 0-12, then 19-21, then 13-18
        wire = list(range(1, 14)) + [20, 21, 22] + list(range(14, 20))
        stats = struct.pack(">6H", 2026, 3, 9, 14, 5, 0) + b"".join(struct.pack(">i", v) for v in wire)
        report = sigwire.Message(20).add(49, stats).add(39, stats[:12 + 40]).process_version(2, 1, 330)
        alice.send(report.oru_info(0, 144))
        alice.send(sigwire.Message(20).interval(2, 15000))
        self.assertTrue(self.wait_events("REPORT kind=heartbeat user=alice", 1))
        usage = self.command({"cmd": "reports", "kind": "usage"})["reports"]
        self.assertEqual(len(usage), 1)
        self.assertEqual((usage[0]["user"], usage[0]["taken"], usage[0]["version"]),
                         ("alice", "2026-03-09 14:05:00", "2.1.330"))
        self.assertEqual(list(usage[0]["counters"].items()),
                         [("Starts", 1), ("ManStops", 2), ("Crashes", 3), ("AutoStops", 4), ("LogonOk", 5),
                          ("LogonFail", 6), ("StartPSTN", 7), ("StartP2P", 8), ("ConnPSTN", 9), ("ConnP2P", 10)])
        self.assertEqual(usage[0]["more"], list(range(11, 23)))
        self.assertTrue(self.wait_events("REPORT kind=usage user=alice taken=2026-03-09T14:05:00 Starts=1", 1))
        self.assertEqual([r["kind"] for r in self.command({"cmd": "reports"})["reports"]], ["usage", "heartbeat"])
        # the service's own figures for the status bar
        self.command({"cmd": "push", "to": "alice", "type": 20, "result": 1, "server_stats": list(range(1, 9))})
        figures = alice.expect(20).find(119)
        self.assertEqual(struct.unpack(">8I", figures), tuple(range(1, 9)))


if __name__ == "__main__":
    unittest.main()
