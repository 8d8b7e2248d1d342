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


if __name__ == "__main__":
    unittest.main()
