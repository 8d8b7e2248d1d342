"""Calls and contacts that the service double starts toward a client: the
gateway's call from a telephone number and a scripted user's call and
contacts, met by a client written here from the wire formats (its peer side
too: media socket, NAT probes, the reliable layer behind the connection
index, the session key made for the caller)."""
import json
import os
import queue
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import call_side  # noqa: E402
import incoming  # noqa: E402
import linkcipher  # noqa: E402
import sigwire  # noqa: E402
import test_connection_server  # noqa: E402
from sar import SarEnd  # noqa: E402

WAIT = test_connection_server.WAIT
CLIENT_INDEX = 5  # the client's connection index


def call_id(flag, number):
    return sigwire.w_bool(flag) + sigwire.w_i32(number)


def client_record(port, codec):
    """The client's media record: its address, its index, the codec chosen."""
    v2, _ = call_side.offer([codec], socket.inet_aton("127.0.0.1"), port, connection=0x40 | CLIENT_INDEX)
    return v2


def read_source(message):
    r = sigwire.Reader(message.find(112))
    return r.u16(), r.u8(), r.string(), r.u8()


def assert_keyed_probe(test, probe, key, state):
    """A probe on a keyed link: kind and index, state, token, a round of its
    own, no round of the client's yet, and the tag of the session key."""
    test.assertEqual(len(probe), incoming.KEYED_PROBE, probe.hex())
    test.assertEqual(probe[:2], bytes([0x80 | CLIENT_INDEX, state]))
    _, round_, answered = struct.unpack(">III", probe[2:14])
    test.assertNotEqual(round_, 0)
    test.assertEqual(answered, 0)
    peer = incoming.ScriptedPeer.__new__(incoming.ScriptedPeer)
    peer.session_key = key
    test.assertEqual(peer.probe_tag(probe[:-incoming.PROBE_TAG]), probe[-incoming.PROBE_TAG:], "tag")


class PeerSide:
    """The client's media socket: what the far end's probes and media reach,
    and the reliable layer on which the client talks to it directly."""

    def __init__(self):
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(("127.0.0.1", 0))
        self.packets = queue.Queue()
        self.messages = queue.Queue()  # what the far end sent over the link: index, flags, elements
        self.sar = None
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        while True:
            try:
                data, where = self.udp.recvfrom(65536)
            except OSError:
                return
            if data[0] & 0xC0 == 0 and self.sar is not None:
                self.sar.receive(data)
            else:
                self.packets.put((data, where))

    def record(self, codec):
        return client_record(self.udp.getsockname()[1], codec)

    def wait(self, kind):
        """The first packet of that kind (0x40 media, 0x80 probe) and its source."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            try:
                data, where = self.packets.get(timeout=0.2)
            except queue.Empty:
                continue
            if data[0] & 0xC0 == kind:
                return data, where
        return None, None

    def direct(self, where, index, key, message):
        """A message over the link to the far end: index, flags, elements
        enciphered with the session key."""
        if self.sar is None:
            self.sar = SarEnd(lambda p: self.udp.sendto(p, where), lambda m, first: self.messages.put(m),
                              prefix_length=1, prefix=bytes([index]))
        data = message.encode(encrypted=True)
        self.sar.send(bytes([index]) + data[:1] + linkcipher.rc4(key, data[1:]))

    def close(self):
        self.udp.close()


class IncomingTest(unittest.TestCase):
    setUp = test_connection_server.ConnectionServerTest.setUp
    command = test_connection_server.ConnectionServerTest.command
    wait_events = test_connection_server.ConnectionServerTest.wait_events
    client = test_connection_server.ConnectionServerTest.client

    def tearDown(self):
        for peer in getattr(self, "peers", []):
            peer.close()
        test_connection_server.ConnectionServerTest.tearDown(self)

    def logged_on(self, kind="udp"):
        alice = self.client(kind)
        self.assertEqual(alice.logon("alice", "secret").read_result()[0], 1)
        return alice

    def state(self, number):
        return next(c for c in self.command({"cmd": "incoming"})["calls"] if c["call"] == number)

    def test_a_call_from_a_telephone_number_rings_is_answered_and_hung_up(self):
        alice = self.logged_on()
        number = self.command({"cmd": "ring", "to": "alice", "from": "+31201234567", "kind": "phone"})["call"]
        setup = alice.expect(301)
        self.assertFalse(setup.p2p)
        self.assertEqual(setup.find(sigwire.CALL_ID), call_id(True, 0), "the first position of the service")
        self.assertEqual(read_source(setup), (2, 0, "+31201234567", 0))
        self.assertEqual(setup.read_destination(), (1, "alice"))
        self.assertEqual(call_side.read_codecs(setup), [1, 4], "G.711 A-law and mu-law")
        self.assertTrue(setup.has(30), "the gateway dates its set-up")
        alice.send(sigwire.Message(302).add(sigwire.CALL_ID, call_id(False, 0)).result(1, 0, "")
                   .add(50, client_record(alice.sock.getsockname()[1], 1)))
        self.assertEqual(alice.media.get(timeout=WAIT)[0], 0x40 | CLIENT_INDEX, "the gateway's media, to the client")
        alice.send(sigwire.Message(303).add(sigwire.CALL_ID, call_id(False, 0)))
        alice.send(sigwire.Message(304).add(sigwire.CALL_ID, call_id(False, 0)))
        self.assertTrue(self.wait_events("RING connected call=%d" % number, 1), self.events)
        self.assertEqual(self.command({"cmd": "hangup", "call": number, "cause": 19, "text": "60"}), {"ok": True})
        end = alice.expect(305)
        self.assertEqual((end.find(sigwire.CALL_ID), sigwire.Reader(end.find(18)).u16()), (call_id(True, 0), 19))
        self.assertTrue(end.has(27))
        alice.send(sigwire.Message(306).add(sigwire.CALL_ID, call_id(False, 0)))
        self.assertTrue(self.wait_events("RING confirmed call=%d" % number, 1), self.events)
        self.assertEqual(self.state(number)["state"], "confirmed")

    def connected_user_call(self, alice, peer):
        """A scripted user's call that the client answers over the direct link:
        (call, the caller's call id, the session key, the far end's address,
        its connection index)."""
        number = self.command({"cmd": "ring", "to": "alice", "from": "dora"})["call"]
        setup = alice.expect(301)
        self.assertTrue(setup.p2p)
        self.assertEqual((setup.user, setup.session), ("dora", alice.session))
        self.assertEqual(read_source(setup), (1, 0, "dora", 0))
        self.assertEqual(setup.read_string(sigwire.USERNAME), "alice")
        self.assertTrue(setup.has(70), "the reliable layer offered")
        caller_id = struct.unpack(">i", setup.find(sigwire.CALL_ID)[1:])[0]
        peer_index = call_side.read_connection(setup.find(50))
        identifier = setup.find(sigwire.CLIENT_IDENTIFIER)
        # the session key, made for the caller's exchange key
        blob, key = linkcipher.wrap_session_key(setup.read_crypto_key())
        answer = sigwire.Message(302).user_name("dora").add(sigwire.CALL_ID, call_id(False, caller_id))
        answer.add(sigwire.CLIENT_IDENTIFIER, identifier).result(1, 0, "").crypto_key(blob)
        alice.send(answer.add(50, peer.record(10)), p2p=True)
        probe, where = peer.wait(0x80)
        assert_keyed_probe(self, probe, key, 1)  # the caller's test message
        self.assertEqual(where, call_side.read_media_address(setup.find(50)))
        for mtype in (303, 304):
            peer.direct(where, peer_index, key, sigwire.Message(mtype, alice.session, user="alice", p2p=True)
                        .user_name("dora").add(sigwire.CALL_ID, call_id(False, caller_id)))
        self.assertTrue(self.wait_events("RING ringing call=%d" % number, 1), self.events)
        self.assertTrue(self.wait_events("RING connected call=%d" % number, 1), self.events)
        return number, caller_id, key, where, peer_index

    def test_a_scripted_user_calls_and_the_client_rings_over_the_direct_link(self):
        alice = self.logged_on()
        peer = PeerSide()
        self.peers = [peer]
        number, caller_id, _, _, _ = self.connected_user_call(alice, peer)
        # the caller holds the call, then takes it back
        for on, mtype in ((True, 307), (False, 308)):
            self.assertEqual(self.command({"cmd": "hold", "call": number, "on": on}), {"ok": True})
            held = alice.expect(mtype)
            self.assertEqual((held.p2p, held.find(sigwire.CALL_ID)), (True, call_id(True, caller_id)))
        release = sigwire.Message(305).user_name("dora").add(sigwire.CALL_ID, call_id(False, caller_id))
        alice.send(release.add(18, call_side.end_cause(1)).add(27, b""), p2p=True)
        confirm = alice.expect(306)
        self.assertTrue(confirm.p2p)
        self.assertEqual(confirm.find(sigwire.CALL_ID), call_id(True, caller_id))
        self.assertTrue(self.wait_events("RING released call=%d cause=1" % number, 1), self.events)

    def test_a_sip_party_calls_in_clear_through_the_service_or_over_a_peer_link(self):
        alice = self.logged_on()
        # rung as the demo's user rings it, through the control's command line
        control = self.control.getpeername()[1]
        rung = subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "control.py"),
                               str(control), '{"cmd": "ring", "to": "alice", "from": "sipdesk", "kind": "sip"}'],
                              capture_output=True, text=True, timeout=WAIT, check=True)
        number = json.loads(rung.stdout)["call"]
        setup = alice.expect(301)
        self.assertFalse(setup.p2p, "the service's own set-up")
        self.assertEqual(read_source(setup), (3, 0, "sipdesk", 0), "a SIP party")
        self.assertIsNone(setup.read_crypto_key(), "no key")
        caller_id = struct.unpack(">i", setup.find(sigwire.CALL_ID)[1:])[0]
        self.assertEqual(setup.find(84), sigwire.w_bool(True) + sigwire.w_u16(caller_id), "the gateway proxies")
        self.assertEqual(call_side.read_codecs(setup), [1], "G.711 A-law")
        self.assertEqual(setup.find(50)[-5], 0, "not enciphered")
        gateway = call_side.read_media_address(setup.find(50))
        answer = sigwire.Message(302).user_name("sipdesk").add(sigwire.CALL_ID, call_id(False, caller_id))
        alice.send(answer.result(1, 0, "").add(50, client_record(alice.sock.getsockname()[1], 1)), p2p=True)
        self.assertEqual(alice.expect(303).find(sigwire.CALL_ID), call_id(True, caller_id), "the party rings")
        for mtype in (303, 304):
            alice.send(sigwire.Message(mtype).user_name("sipdesk").add(sigwire.CALL_ID, call_id(False, caller_id)),
                       p2p=True)
        self.assertTrue(self.wait_events("RING connected call=%d" % number, 1), self.events)
        # its tone in clear to the client's index; what the client sends reaches it
        packet = alice.media.get(timeout=WAIT)
        self.assertEqual(packet[0], 0x40 | CLIENT_INDEX)
        for counter in range(5):
            alice.sock.sendto(bytes([0x40 | call_side.SIP_INDEX]) + struct.pack(">H", counter) + bytes(160), gateway)
        deadline = time.monotonic() + WAIT
        while self.state(number)["media"] < 5 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual((self.state(number)["media"], self.state(number)["codec"]), (5, 1))

        # the same set-up over the peer link of a user's call, as a hostile peer would send it
        peer = PeerSide()
        self.peers = [peer]
        user_call, _, key, _, _ = self.connected_user_call(alice, peer)
        self.assertIn("error", self.command({"cmd": "ring", "to": "alice", "from": "sipdesk", "kind": "sip",
                                             "over": number}), "not over a SIP party's call")
        sip = self.command({"cmd": "ring", "to": "alice", "from": "sipdesk", "kind": "sip", "over": user_call})
        self.assertTrue(self.wait_events("RING call=%d to=alice from=sipdesk kind=sip over=%d" %
                                         (sip["call"], user_call), 1), self.events)
        sent = peer.messages.get(timeout=WAIT)
        self.assertEqual(sent[0], CLIENT_INDEX, "to the client's index")
        self.assertTrue(sent[1] & 1, "enciphered with the call's key")
        over = sigwire.decode(bytes([sent[1] & ~1]) + linkcipher.rc4(key, sent[2:]))
        self.assertEqual((over.type, read_source(over)[0], over.read_crypto_key()), (301, 3, None))

    def test_a_scripted_user_names_the_program_asked_for(self):
        alice = self.logged_on("tcp")
        for asked, named in (({}, (1, 4, 1, 500)), ({"version": [2, 7, 237]}, (1, 2, 7, 237)),
                             ({"version": None}, None)):
            with self.subTest(asked=asked):
                self.command(dict(asked, cmd="ring", to="alice", **{"from": "dora"}))
                body = alice.expect(301).find(43)
                self.assertEqual(None if body is None else struct.unpack(">Hiii", body), named)

    def test_a_refused_call_tells_the_cause(self):
        alice = self.logged_on("tcp")
        for kind, caller in (("phone", "+3161234"), ("user", "mallory")):
            with self.subTest(kind=kind):
                number = self.command({"cmd": "ring", "to": "alice", "from": caller, "kind": kind,
                                       "hidden": True})["call"]
                setup = alice.expect(301)
                self.assertEqual(read_source(setup)[2:], (caller, 1), "a withheld caller")
                theirs = struct.unpack(">i", setup.find(sigwire.CALL_ID)[1:])[0]
                refusal = sigwire.Message(302).add(sigwire.CALL_ID, call_id(False, theirs))
                refusal.result(30, 0, "").add(18, call_side.end_cause(24))
                if kind == "user":
                    refusal.user_name(caller)
                alice.send(refusal, p2p=kind == "user")
                self.assertTrue(self.wait_events("RING answer call=%d result=30 cause=24" % number, 1), self.events)
                self.assertEqual(self.state(number)["state"], "refused")
        self.assertIn("error", self.command({"cmd": "ring", "to": "bob", "from": "dora"}), "bob is not on")
        self.assertIn("error", self.command({"cmd": "hangup", "call": number}), "that call is over")

    def test_contacts_sent_by_a_scripted_user(self):
        alice = self.logged_on("tcp")
        contacts = [{"user": "anna.smith", "display": "Anna Smith"},
                    {"user": "+441632960123", "display": "Home", "type": 2, "numbers": [[1, "+441632960123"]]}]
        for accept in (False, True):
            with self.subTest(accept=accept):
                number = self.command({"cmd": "contacts", "to": "alice", "from": "dora", "display": "Dora Explorer",
                                       "contacts": contacts})["call"]
                offer = alice.expect(301)
                self.assertTrue(offer.p2p)
                self.assertEqual(struct.unpack(">H", offer.find(sigwire.SESSION_TYPE))[0], 2)
                self.assertEqual(offer.read_string(sigwire.DISPLAY_NAME), "Dora Explorer")
                self.assertEqual(len(offer.read_crypto_key()), 84)
                session_id = struct.unpack(">i", offer.find(sigwire.CALL_ID)[1:])[0]
                answer = sigwire.Message(302).user_name("dora").add(sigwire.CALL_ID, call_id(False, session_id))
                if accept:
                    blob, _ = linkcipher.wrap_session_key(offer.read_crypto_key())
                    answer.result(1, 0, "").crypto_key(blob)
                else:
                    answer.result(30, 0, "").add(18, call_side.end_cause(2))
                alice.send(answer, p2p=True)
                if not accept:
                    self.assertTrue(self.wait_events("CONTACTS answer call=%d result=30 cause=2" % number, 1))
                    continue
                data = alice.expect(310)
                self.assertTrue(data.p2p)
                self.assertEqual(data.find(sigwire.CALL_ID), call_id(True, session_id))
                self.assertEqual([(kind, name, display, numbers[0]) for kind, name, display, _, numbers in
                                  data.read_user_infos()],
                                 [(1, "anna.smith", "Anna Smith", (0, "")),
                                  (2, "+441632960123", "Home", (1, "+441632960123"))])
                self.assertEqual(sigwire.Reader(alice.expect(305).find(18)).u16(), 1)
                self.assertEqual(self.state(number)["state"], "sent")


if __name__ == "__main__":
    unittest.main()
