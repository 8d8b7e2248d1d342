"""Calls the service double answers in the callee's stead, met by a client
written here from the wire formats: a SIP party's gateway, in clear, and a
scripted user, with and without the session key."""
import audioop
import math
import os
import struct
import sys
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import call_side  # noqa: E402
import sigwire  # noqa: E402
import test_connection_server  # noqa: E402
import test_incoming  # noqa: E402

WAIT = test_connection_server.WAIT
CLIENT_INDEX = test_incoming.CLIENT_INDEX
SLOT = 6


def setup_message(client, callee, codecs, key, proxy):
    """A call set-up as the client sends it: its own slot by position, its
    media record on its socket, its exchange key unless none."""
    message = sigwire.Message(301).user_name(callee).add(sigwire.CALL_ID, test_incoming.call_id(True, SLOT))
    message.add(sigwire.DESTINATION, sigwire.w_u16(1) + sigwire.w_string(callee))
    v2, _ = call_side.offer(codecs, bytes([127, 0, 0, 1]), client.sock.getsockname()[1],
                            connection=0x40 | CLIENT_INDEX)
    message.add(50, v2)
    if key:
        message.crypto_key(client.exchange.blob())
    if proxy:
        message.add(84, sigwire.w_bool(True) + sigwire.w_u16(SLOT))
    return message


def tone(hz, counter):
    return struct.pack("<160h", *(int(8000 * math.sin(2 * math.pi * hz * (160 * counter + i) / 8000))
                                  for i in range(160)))


def share(pcm, hz):
    """The share of the samples' energy at hz (Goertzel)."""
    samples = struct.unpack("<%dh" % (len(pcm) // 2), pcm)
    c = 2 * math.cos(2 * math.pi * hz / 8000)
    s1 = s2 = total = 0.0
    for x in samples:
        total += x * x
        s1, s2 = x + c * s1 - s2, s1
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / (total * len(samples) / 2) if total else 0.0


class AnsweringTest(unittest.TestCase):
    setUp = test_connection_server.ConnectionServerTest.setUp
    tearDown = test_connection_server.ConnectionServerTest.tearDown
    command = test_connection_server.ConnectionServerTest.command
    wait_events = test_connection_server.ConnectionServerTest.wait_events
    client = test_connection_server.ConnectionServerTest.client
    logged_on = test_incoming.IncomingTest.logged_on

    def answered(self):
        return self.command({"cmd": "answered", "hz": 500, "ms": 400})["calls"]

    def test_a_sip_party_is_online_over_sip_and_answers_in_clear_with_g711(self):
        self.assertEqual(self.command({"cmd": "accounts"})["accounts"]["sipdesk"]["status"], 8)
        self.assertEqual(self.client("udp").logon("sipdesk", "").read_result()[0], 3,
                         "nobody logs on to a SIP party")
        alice = self.logged_on()
        alice.send(setup_message(alice, "sipdesk", [1, 2], key=False, proxy=True), p2p=True)
        answer = alice.expect(302)
        self.assertEqual(answer.read_result()[0], 1)
        self.assertEqual(test_incoming.read_source(answer)[:3], (3, 0, "sipdesk"), "a SIP party")
        self.assertIsNone(answer.read_crypto_key(), "no key")
        self.assertEqual(answer.find(84), sigwire.w_bool(True) + sigwire.w_u16(SLOT), "its proxy is the gateway")
        self.assertEqual(answer.find(sigwire.CALL_ID), test_incoming.call_id(False, SLOT))
        record = answer.find(50)
        self.assertEqual(call_side.read_codecs(answer), [1], "G.711 A-law")
        self.assertEqual(record[-5], 0, "not enciphered")
        gateway = call_side.read_media_address(record)
        self.assertIsNotNone(alice.expect(303))
        self.assertIsNotNone(alice.expect(304))
        # The gateway's tone, in clear, to the client's index; the client's, read in clear.
        heard = b""
        deadline = time.monotonic() + WAIT
        while len(heard) < 8000 and time.monotonic() < deadline:
            packet = alice.media.get(timeout=WAIT)
            if packet[0] == 0x40 | CLIENT_INDEX:
                heard += audioop.alaw2lin(packet[3:], 2)
        self.assertGreater(share(heard[-3200:], 900), 0.5)
        for counter in range(30):
            alice.sock.sendto(bytes([0x40 | 0x3E]) + struct.pack(">H", counter) +
                              audioop.lin2alaw(tone(500, counter), 2), gateway)
        deadline = time.monotonic() + WAIT
        while self.answered()[0]["frames"] < 30 and time.monotonic() < deadline:
            time.sleep(0.05)
        call = self.answered()[0]
        self.assertEqual((call["kind"], call["key_offered"], call["codec"], call["frames"]), ("sip", False, 1, 30))
        self.assertGreater(call["share"], 0.5)
        release = sigwire.Message(305).user_name("sipdesk").add(sigwire.CALL_ID, test_incoming.call_id(True, SLOT))
        alice.send(release.add(18, call_side.end_cause(1)).add(27, b""), p2p=True)
        self.assertIsNotNone(alice.expect(306))
        self.assertTrue(self.wait_events("ANSWER released call=1 cause=1", 1), self.events)

    def test_a_scripted_user_answers_with_the_key_or_without(self):
        alice = self.logged_on()
        for key in (True, False):
            with self.subTest(key=key):
                self.command({"cmd": "callees", "callees": {"dora": {"steps": ["accept", "ringing", "hangup:16"],
                                                                     "key": key}}})
                alice.send(setup_message(alice, "dora", [7, 6, 10, 2, 1], key=True, proxy=False), p2p=True)
                answer = alice.expect(302)
                self.assertEqual(test_incoming.read_source(answer)[:3], (1, 0, "dora"))
                self.assertTrue(answer.has(70), "the reliable layer offered")
                blob = answer.read_crypto_key()
                if key:
                    session_key = alice.exchange.unwrap(blob)
                    self.assertEqual(len(session_key), 16, "a session key made for the caller")
                else:
                    self.assertIsNone(blob)
                # its socket probes the caller's address, so the direct link
                # forms; keyed, in the form only the session's key could make
                probe = alice.media.get(timeout=WAIT)
                if key:
                    test_incoming.assert_keyed_probe(self, probe, session_key, 1)
                else:
                    self.assertEqual(probe, bytes([0x80 | CLIENT_INDEX, 1]))
                self.assertIsNotNone(alice.expect(303))
                end = alice.expect(305)
                self.assertEqual(sigwire.Reader(end.find(18)).u16(), 16)
                alice.send(sigwire.Message(306).user_name("dora")
                           .add(sigwire.CALL_ID, test_incoming.call_id(True, SLOT)), p2p=True)
                self.assertTrue(self.wait_events("confirmed", 1 if key else 2), self.events)
                while not alice.media.empty():
                    alice.media.get()

    def test_a_callee_names_the_codec_scripted_and_the_gateway_is_always_the_proxy(self):
        alice = self.logged_on()
        self.command({"cmd": "callees", "callees": {"dora": {"codec": 16, "steps": ["accept"]}}})
        alice.send(setup_message(alice, "dora", [7, 6, 10, 2, 1], key=True, proxy=False), p2p=True)
        self.assertEqual(call_side.read_codecs(alice.expect(302)), [16], "a kind the caller never offered")
        # the SIP party called as a user: its gateway names itself the proxy all the same
        alice.send(setup_message(alice, "sipdesk", [7, 6, 10, 2, 1], key=True, proxy=False), p2p=True)
        answer = alice.expect(302)
        self.assertEqual(test_incoming.read_source(answer)[0], 3)
        self.assertIsNone(answer.read_crypto_key())
        self.assertEqual(answer.find(84), sigwire.w_bool(True) + sigwire.w_u16(SLOT))
        self.assertEqual(call_side.read_codecs(answer), [1])


if __name__ == "__main__":
    unittest.main()
