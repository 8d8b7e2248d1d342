"""The call side of the connection-server double: the PSTN gateway's scripted
progress, the SMS centre and the click-to-call exchange, each answer decoded
again from its bytes as a client would read it."""
import json
import math
import os
import socket
import struct
import sys
import threading
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import call_side  # noqa: E402
import g729  # noqa: E402
import linkcipher  # noqa: E402
import sigwire  # noqa: E402
import test_connection_server  # noqa: E402


class Session:
    user = "ann"
    key = None


class Link:
    def __init__(self):
        self.sent = []
        self.session = Session()

    def send(self, message, answer=True):
        # Through the wire form: what the client would receive.
        self.sent.append(sigwire.decode(message.encode()))


class Server:
    def __init__(self):
        self.lock = threading.RLock()
        self.events = []
        self.accounts = {"ann": {"balance": {"amount": -1250000, "currency": "EUR"}}}

    def event(self, text):
        self.events.append(text)

    @staticmethod
    def reply(link, mtype):
        return sigwire.Message(mtype, 0x5001, user="ann")


def media_offer(*kinds):
    body = b"\0" * 32 + bytes([len(kinds)]) + struct.pack(">5h", *(list(kinds) + [0] * (5 - len(kinds))))
    return body + b"\1\1\1\1\0"


def setup(number, *kinds, call_id=7):
    message = sigwire.Message(301, 0x5001, user="ann")
    message.add(call_side.CALL_ID, sigwire.w_bool(False) + sigwire.w_i32(call_id))
    message.add(sigwire.DESTINATION, sigwire.w_u16(2) + sigwire.w_string(number))
    message.add(call_side.MEDIA_INFO_V2, media_offer(*kinds))
    return sigwire.decode(message.encode())


def tone_share(pcm, hz):
    """The share of the last 400 ms of 16-bit 8 kHz PCM at hz."""
    samples = struct.unpack("<3200h", bytes(pcm[-6400:]))
    coefficient = 2 * math.cos(2 * math.pi * hz / 8000)
    s1 = s2 = total = 0.0
    for x in samples:
        total += x * x
        s1, s2 = x + coefficient * s1 - s2, s1
    return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (total * len(samples) / 2) if total else 0.0


def end_cause(message):
    body = message.find(call_side.END_CAUSE)
    return None if body is None else struct.unpack(">H", body[:2])[0]


def end_text(message):
    body = message.find(call_side.END_CAUSE)
    return None if body is None else sigwire.Reader(body[2:]).string()


def release(call_id=7):
    message = sigwire.Message(305, 0x5001, user="ann")
    message.add(call_side.CALL_ID, sigwire.w_bool(False) + sigwire.w_i32(call_id))
    return sigwire.decode(message.encode())


class CallSideTest(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.side = call_side.CallSide(self.server)
        self.link = Link()

    def types(self):
        return [m.type for m in self.link.sent]

    def test_pstn_progress_by_number(self):
        self.side.configure({"pstn": {"+3130": ["busy"], "+3140": ["accept", "ringing", "no_answer"],
                                      "+3150": ["accept", "connect", "hangup"]}})
        cases = [
            ("+3120", [302, 303, 304], None),
            ("+3130", [302], 2),
            ("+3140", [302, 303, 305], 3),
            ("+3150", [302, 304, 305], 1),
        ]
        for number, types, cause in cases:
            with self.subTest(number=number):
                self.link.sent = []
                self.assertTrue(self.side.answer(self.link, setup(number, 2, 10, 1)))
                self.assertEqual(self.types(), types)
                self.assertEqual(end_cause(self.link.sent[-1]), cause)
                for m in self.link.sent:
                    self.assertEqual(m.find(call_side.CALL_ID), sigwire.w_bool(False) + sigwire.w_i32(7))
                if types[-1] == 305:
                    self.assertTrue(self.link.sent[-1].has(call_side.RESPONSE_REQUIRED))

    def test_the_gateway_refuses_or_ends_with_the_scripted_cause(self):
        # what the client turns into its credit, time-limit and not-found notices
        cases = [
            ("refuse:5", [302], 30, 5, ""),
            ("refuse:6:Not free", [302], 30, 6, "Not free"),
            ("refuse:30", [302], 30, 30, ""),
            ("result:3", [302], 3, None, None),
            ("end:19:60", [302, 304, 305], None, 19, "60"),
            ("end:20:30", [302, 304, 305], None, 20, "30"),
        ]
        for step, types, result, cause, text in cases:
            with self.subTest(step=step):
                self.link.sent = []
                steps = [step] if types == [302] else ["accept", "connect", step]
                self.side.configure({"pstn": {"+3160": steps}})
                self.side.answer(self.link, setup("+3160", 2))
                self.assertEqual(self.types(), types)
                last = self.link.sent[-1]
                self.assertEqual(last.read_result()[0] if last.read_result() else None, result)
                self.assertEqual((end_cause(last), end_text(last)), (cause, text))
                self.assertEqual(last.has(call_side.RESPONSE_REQUIRED), types[-1] == 305)
                self.assertNotIn(None, [m.find(call_side.CALL_ID) for m in self.link.sent])

    def test_a_waiting_script_goes_on_unless_the_call_has_ended(self):
        self.side.configure({"pstn": {"+3170": ["accept", "connect", "wait:0.2", "end:19:5"]}})
        for released in (False, True):
            with self.subTest(released=released):
                self.link.sent = []
                self.side.answer(self.link, setup("+3170", 2))
                self.assertEqual(self.types(), [302, 304])
                if released:
                    self.side.answer(self.link, release())
                for timer in self.side.waits:
                    timer.join()
                self.assertEqual(self.types(), [302, 304] if released else [302, 304, 305])
        # a new call in the same slot is not ended by the wait of the one before
        self.side.answer(self.link, setup("+3170", 2))
        self.side.answer(self.link, release())
        self.link.sent = []
        self.side.configure({"pstn": {"+3170": ["accept"]}})
        self.side.answer(self.link, setup("+3170", 2))
        for timer in self.side.waits:
            timer.join()
        self.assertEqual(self.types(), [302])

    def test_an_accepted_call_names_its_destination_and_a_gateway_end_is_charged(self):
        self.side.configure({"pstn": {"+3180": ["accept", "connect", "hangup"]},
                             "pstn_destination": {"+3180": "Netherlands - Mobile"},
                             "pstn_charge": {"+3180": [5000, 12000, 60, 0]}})
        self.side.answer(self.link, setup("+3180", 2))
        self.assertEqual(self.types(), [302, 304, 305, 115])
        self.assertEqual(self.link.sent[0].read_destination(), (2, "Netherlands - Mobile"))
        self.assertIn("CHARGE user=ann cost=1700 balance=-1248300", self.server.events)
        # the client's confirmation afterwards costs nothing more
        confirm = sigwire.Message(306, 0x5001, user="ann")
        confirm.add(call_side.CALL_ID, sigwire.w_bool(False) + sigwire.w_i32(7))
        self.assertTrue(self.side.answer(self.link, sigwire.decode(confirm.encode())))
        self.assertEqual(self.server.accounts["ann"]["balance"]["amount"], -1248300)

    def test_the_rate_table_charges_numbers_by_their_longest_prefix(self):
        # the demo's table: every number has a rate, a country its own; a
        # number's own charge stands; the table outlives a reset of the script
        self.side.configure({"pstn_rates": {"+": [0, 20000, 60, 0], "+31": [5000, 12000, 60, 0]}})
        self.side.configure({"reset": True})
        self.side.configure({"pstn_charge": {"+3190": [0, 0, 60, 0]}})
        cases = [("+3120", [5000, 12000, 60, 0], -1248300), ("+4420", [0, 20000, 60, 0], -1246300),
                 ("+3190", [0, 0, 60, 0], -1246300)]
        for call_id, (number, charge, balance) in enumerate(cases, start=20):
            with self.subTest(number=number):
                self.side.configure({"pstn": {number: ["accept", "connect", "hangup"]}})
                self.link.sent = []
                self.side.answer(self.link, setup(number, 2, call_id=call_id))
                body = self.link.sent[0].find(call_side.CHARGE_INFO_V2)
                self.assertEqual(list(struct.unpack(">qqiI", body)), charge)
                self.assertEqual(self.server.accounts["ann"]["balance"]["amount"], balance)

    def test_gateway_takes_the_first_offered_kind_it_has(self):
        self.side.configure({"codecs": [1, 10]})
        self.side.answer(self.link, setup("+3120", 2, 10, 1))
        accept = self.link.sent[0]
        self.assertEqual(accept.read_result()[0], 1)
        self.assertEqual(call_side.read_codecs(accept), [10])
        self.assertEqual(len(accept.find(call_side.MEDIA_INFO_V2)), 48)
        self.assertEqual(len(accept.find(call_side.MEDIA_INFO_V1)), 44)
        # Nothing in common: refused with a cause, never accepted.
        self.link.sent = []
        self.side.answer(self.link, setup("+3120", 7, 6))
        self.assertEqual(self.types(), [302])
        self.assertNotEqual(self.link.sent[0].read_result()[0], 1)
        self.assertEqual(end_cause(self.link.sent[0]), 25)

    def test_release_is_confirmed_when_asked(self):
        for asked, types in ((True, [306]), (False, [])):
            self.link.sent = []
            release = sigwire.Message(305, 0x5001, user="ann")
            release.add(call_side.CALL_ID, sigwire.w_bool(False) + sigwire.w_i32(7))
            release.add(call_side.END_CAUSE, call_side.end_cause(1))
            if asked:
                release.add(call_side.RESPONSE_REQUIRED, b"")
            self.assertTrue(self.side.answer(self.link, sigwire.decode(release.encode())))
            self.assertEqual(self.types(), types)
        self.assertIn("PSTN release call=0000000007 cause=1", self.server.events)

    def test_a_connected_charged_call_is_taken_from_the_balance(self):
        # fee 0.005, 0.012 a minute by the minute; a call never connected costs nothing
        self.side.configure({"pstn_charge": {"+3120": [5000, 12000, 60, 0], "+3140": [5000, 12000, 60, 0]},
                             "pstn": {"+3140": ["accept", "ringing"]}})
        for number, call_id, types, amount in (("+3140", 8, [], -1250000), ("+3120", 7, [115], -1248300)):
            with self.subTest(number=number):
                self.side.answer(self.link, setup(number, 2, call_id=call_id))
                self.link.sent = []
                release = sigwire.Message(305, 0x5001, user="ann")
                release.add(call_side.CALL_ID, sigwire.w_bool(False) + sigwire.w_i32(call_id))
                self.side.answer(self.link, sigwire.decode(release.encode()))
                self.assertEqual(self.types(), types)
                self.assertEqual(self.server.accounts["ann"]["balance"]["amount"], amount)
                if types:
                    body = self.link.sent[0].find(sigwire.BALANCE_V4)
                    self.assertEqual(struct.unpack(">q", body[1:9])[0], -1248300)

    def test_the_balance_falls_by_what_the_client_shows(self):
        # The client shows fee and rate in millionths (the Office number of
        # the demo: 0.021 a minute, 0.039 to connect) and the balance in
        # 1/100000: a call costs the fee and the rate of every interval
        # begun, taken in the balance's unit, a fraction of it rounded up.
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo_rates.json"),
                  encoding="utf-8") as table:
            self.side.configure({"pstn_rates": json.load(table)})
        self.side.configure({"pstn_charge": {"+3125": [5, 0, 60, 0], "+3126": [0, 21000, 30, 0]}})
        cases = [("+31201234567", 19, 6000), ("+31201234567", 61, 8100), ("+31201234567", 119, 8100),
                 ("+3125", 10, 1), ("+3126", 31, 2100)]
        for call_id, (number, seconds, cost) in enumerate(cases, start=40):
            with self.subTest(number=number, seconds=seconds):
                before = self.server.accounts["ann"]["balance"]["amount"]
                self.side.configure({"pstn": {number: ["accept", "connect"]}})
                self.side.answer(self.link, setup(number, 2, call_id=call_id))
                for placed in self.side.connected:
                    self.side.connected[placed] -= seconds
                self.side.answer(self.link, release(call_id))
                self.assertEqual(self.server.accounts["ann"]["balance"]["amount"], before + cost)
                self.assertEqual(self.server.events[-1], "CHARGE user=ann cost=%d balance=%d" % (cost, before + cost))

    def test_a_g729_gateway_answers_in_rtp_whatever_was_offered(self):
        # the gateway speaks G.729 in RTP (payload type 18), its payload at the
        # timestamp's place in the link key's stream, and reads the client's
        # (payload type 118) the same way; a header alone is a keep-alive
        listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        listener.bind(("127.0.0.1", 0))
        listener.settimeout(test_connection_server.WAIT)
        self.addCleanup(listener.close)
        self.server.address = "127.0.0.1"
        self.link.address = listener.getsockname()
        self.link.kind = "udp"
        key = b"k" * 16
        self.link.session.key = key
        self.assertEqual(self.side.configure({"pstn_codec": 16}), {"ok": True})
        self.side.configure({"pstn": {"+3150": ["accept"]}})
        self.side.answer(self.link, setup("+3150", 1, 2, 10))
        self.addCleanup(self.side.reset)
        record = self.link.sent[0].find(call_side.MEDIA_INFO_V2)
        self.assertEqual(call_side.read_codecs(self.link.sent[0]), [16])
        self.assertEqual(record[-4:], b"\0\0\1\0", "the RTP form only")
        self.assertEqual(record[-5], 1, "enciphered")
        media = self.side.media
        self.assertEqual(media.codec, 16)

        theirs, decoder, stream = bytearray(), g729.Decoder(), linkcipher.Stream(key)
        self.addCleanup(decoder.close)
        for expected in range(50):
            packet = listener.recv(512)
            version, payload_type, sequence, timestamp, ssrc = struct.unpack(">BBHII", packet[:12])
            self.assertEqual((version, payload_type, sequence, timestamp, len(packet)),
                             (0x80, 18, expected, 20 * expected, 32))
            theirs += decoder.decode(stream.apply(packet[12:], timestamp))
        self.assertGreater(tone_share(theirs, 700), 0.9)

        encoder, stream = g729.Encoder(), linkcipher.Stream(key)
        self.addCleanup(encoder.close)
        listener.sendto(struct.pack(">BBHII", 0x80, 118, 0, 0, 1), ("127.0.0.1", media.port))
        for counter in range(1, 51):
            pcm = struct.pack("<160h", *[int(8000 * math.sin(2 * math.pi * 500 * (160 * counter + i) / 8000))
                                         for i in range(160)])
            payload = stream.apply(encoder.encode(pcm), 20 * counter)
            listener.sendto(struct.pack(">BBHII", 0x80, 118, counter, 20 * counter, 1) + payload,
                            ("127.0.0.1", media.port))
        deadline = time.monotonic() + test_connection_server.WAIT
        while media.frames < 50 and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual((media.frames, media.gaps, sorted(media.payload_types)), (50, 0, [118]))
        self.assertGreater(media.share(500, 400), 0.9)

    def test_the_gateway_loses_the_share_of_its_frames_the_script_asks(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        listener.bind(("127.0.0.1", 0))
        listener.settimeout(test_connection_server.WAIT)
        self.addCleanup(listener.close)
        self.server.address = "127.0.0.1"
        self.server.settings = {"media_drop": 0.5}
        self.link.address = listener.getsockname()
        self.link.session.key = b"k" * 16
        media = call_side.PstnMedia(self.server, self.link, 1, 700)
        self.addCleanup(media.close)
        counters = [struct.unpack(">H", linkcipher.rc4(b"k" * 16, listener.recv(512)[1:])[:2])[0]
                    for _ in range(10)]
        # every other frame is lost: the client sees the counter jump by two
        self.assertEqual([b - a for a, b in zip(counters, counters[1:])], [2] * 9)

    def ask_price(self, kind, number, tag=None):
        """The elements of the answer to request 34 (result and query aside)."""
        request = sigwire.Message(34, 0x5001, user="ann").query_id(0x10009)
        request.add(call_side.SESSION_TYPE, sigwire.w_u16(kind))
        if tag is not None:
            # the record's last field is the sender's tag
            request.add(call_side.SOURCE_V3, b"\0\0\0\1\0" + sigwire.w_string("+3120") + b"\0" +
                        struct.pack(">H", tag))
        request.add(sigwire.DESTINATION, sigwire.w_u16(2) + sigwire.w_string(number))
        self.assertTrue(self.side.answer(self.link, sigwire.decode(request.encode())))
        answer = self.link.sent[-1]
        self.assertEqual((answer.type, answer.read_result()[0], answer.read_query_id()), (134, 1, 0x10009))
        return {code: body for code, body in answer.elements if code not in (sigwire.RESULT, sigwire.QUERY_ID)}

    def test_price_hints_by_session_type(self):
        # the notice of why normal rates apply comes from the number's row or
        # from pstn_fair_use, for a call and a click-to-call session alike
        self.side.configure({"pstn_charge": {"+3120": [5000, 12000, 60, 0], "+3130": [0, 8000, 60, 0, 1]},
                             "pstn_fair_use": ["+3120"], "pstn_rates": {"+49": [0, 15000, 60, 0, 2]},
                             "click2call_charge": [0, 1000, 0, 0, 2000, 0], "sms_prices": {"+3161": 0}})
        fair_use, free_days_over = sigwire.w_u16(2), sigwire.w_u16(1)
        cases = [
            (1, "+3120", {256: struct.pack(">qqiI", 5000, 12000, 60, 0), 137: fair_use}),
            (1, "+3130", {256: struct.pack(">qqiI", 0, 8000, 60, 0), 137: free_days_over}),
            (1, "+4930", {256: struct.pack(">qqiI", 0, 15000, 60, 0), 137: fair_use}),
            (1, "+3199", {}),
            (4, "+3120", {89: struct.pack(">qqIqqI", 0, 1000, 0, 0, 2000, 0), 137: fair_use}),
            (4, "+3130", {89: struct.pack(">qqIqqI", 0, 1000, 0, 0, 2000, 0), 137: free_days_over}),
            (6, "+3160", {95: struct.pack(">q", 90000)}),
            (6, "+3161", {95: struct.pack(">q", 0)}),
        ]
        for kind, number, elements in cases:
            with self.subTest(kind=kind, number=number):
                self.assertEqual(self.ask_price(kind, number), elements)
        # the sender's country is told in the event, as an SMS's is
        self.ask_price(1, "+3120", tag=528)
        self.assertEqual(self.server.events[-1], "RATE kind=1 number=+3120 tag=528")
        # a call to a number over its fair use is marked so, whichever way the script said it
        for number in ("+3120", "+4930"):
            with self.subTest(call=number):
                self.link.sent = []
                self.side.answer(self.link, setup(number, 2, call_id=30))
                self.assertTrue(self.link.sent[0].has(call_side.FAIR_USE_EXCEEDED))
                self.side.answer(self.link, release(30))
        self.side.configure({"sms_price": 75000, "sms_price_reason": 4})
        self.assertEqual(self.ask_price(6, "+3160"), {95: struct.pack(">q", 75000), 137: sigwire.w_u16(4)})
        self.side.configure({"sms_price": None, "sms_price_reason": None})
        self.assertEqual(self.ask_price(6, "+3160"), {}, "an answer without a price")

    def test_the_demo_table_names_both_notices(self):
        # what a user of the demo service sees over a number of each country
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo_rates.json"),
                  encoding="utf-8") as table:
            self.side.configure({"pstn_rates": json.load(table)})
        cases = [("+442071234567", 1), ("+4930123456", 2), ("+31201234567", None)]
        for number, notice in cases:
            with self.subTest(number=number):
                answer = self.ask_price(1, number)
                self.assertIn(call_side.CHARGE_INFO_V2, answer)
                self.assertEqual(answer.get(call_side.EXTENDED_CHARGE_INFO),
                                 None if notice is None else sigwire.w_u16(notice))

    def sms(self, kind, guid="{G1}"):
        request = sigwire.Message(27, 0x5001, user="ann")
        request.add(call_side.SMS_REQUEST_TYPE, sigwire.w_u16(kind))
        request.add(call_side.GUID, sigwire.w_string(guid))
        request.add(sigwire.DESTINATION, sigwire.w_u16(2) + sigwire.w_string("+316"))
        self.assertTrue(self.side.answer(self.link, sigwire.decode(request.encode())))
        return self.link.sent[-1]

    def test_sms_answers(self):
        answer = self.sms(1)
        self.assertEqual(answer.type, 28)
        self.assertEqual(answer.read_string(call_side.GUID), "{G1}")
        self.assertEqual(answer.read_result()[0], 1)
        self.assertEqual(answer.read_destination(), (2, "+316"))
        self.side.configure({"sms_result": 5, "sms_text": "No route found for this destination"})
        answer = self.sms(1)
        self.assertEqual(answer.read_result(), (5, 0, "No route found for this destination"))
        self.assertIsNone(end_cause(answer))
        self.side.configure({"sms_result": 46})
        self.assertEqual(self.sms(1).read_result()[0], 46)
        self.side.configure({"cancel_result": 2})
        self.assertEqual(self.sms(7).read_result()[0], 2)
        self.assertEqual(self.server.events[-1], "SMS cancel guid={G1}")
        self.assertIn("<Status>8</Status>", call_side.delivery_report(8))

    def click_to_call(self):
        request = sigwire.Message(301, 0x5001, user="ann")
        request.add(call_side.CALL_ID, sigwire.w_bool(False) + sigwire.w_i32(3))
        request.add(call_side.SESSION_TYPE, sigwire.w_u16(4))
        request.add(sigwire.DESTINATION, sigwire.w_u16(2) + sigwire.w_string("+3130"))
        self.assertTrue(self.side.answer(self.link, sigwire.decode(request.encode())))

    def test_click_to_call_progress(self):
        self.side.configure({"click2call_charge": [0, 0, 0, 0, 20000, 0]})
        self.click_to_call()
        self.assertEqual(self.types(), [312, 313, 314, 315, 316, 317])
        charge = self.link.sent[0].find(call_side.CLICK_TO_CALL_CHARGE)
        # 40 bytes: per side fee, rate (64-bit) and a 32-bit value.
        self.assertEqual(len(charge), 40)
        self.assertEqual(struct.unpack(">qqIqqI", charge)[4], 20000)
        self.link.sent = []
        self.side.configure({"click2call": [312, 314, "end:3:6"]})
        self.click_to_call()
        self.assertEqual(self.types(), [312, 314, 305])
        self.assertEqual(end_cause(self.link.sent[-1]), 3)
        self.link.sent = []
        self.side.configure({"click2call": [312, "end:19:2:60"]})
        self.click_to_call()
        self.assertEqual((end_cause(self.link.sent[-1]), end_text(self.link.sent[-1])), (19, "60"))

    def test_messages_between_users_are_not_the_call_sides(self):
        message = sigwire.Message(301, 0x5001, user="ann", p2p=True)
        self.assertFalse(self.side.answer(self.link, sigwire.decode(message.encode())))
        self.assertFalse(self.side.answer(self.link, sigwire.Message(16, 0x5001, user="ann")))
        self.assertEqual(self.link.sent, [])


class ThroughTheServerTest(unittest.TestCase):
    """The call side behind a logged-on link of the running server, and not
    before the log-on."""

    setUp = test_connection_server.ConnectionServerTest.setUp
    tearDown = test_connection_server.ConnectionServerTest.tearDown
    command = test_connection_server.ConnectionServerTest.command
    wait_events = test_connection_server.ConnectionServerTest.wait_events
    client = test_connection_server.ConnectionServerTest.client

    def test_call_side_answers_a_logged_on_client(self):
        alice = self.client("tcp")
        alice.connect()
        alice.user = "alice"
        alice.send(sigwire.Message(27).add(call_side.GUID, sigwire.w_string("{early}")))
        self.assertIsNone(alice.expect(28, timeout=0.5))
        alice.send(sigwire.Message(1).add(sigwire.PASSWORD, sigwire.w_string("secret", 40)))
        self.assertEqual(alice.expect(101).read_result()[0], 1)
        self.assertEqual(self.command({"cmd": "calls", "pstn": {"+3130": ["busy"]}}), {"ok": True})
        alice.send(setup("+3130", 2))
        refused = alice.expect(302)
        self.assertEqual(end_cause(refused), 2)
        alice.send(sigwire.Message(27).add(call_side.GUID, sigwire.w_string("{G9}")))
        self.assertEqual(alice.expect(28).read_string(call_side.GUID), "{G9}")
        self.assertTrue(self.wait_events("PSTN number=+3130", 1))


if __name__ == "__main__":
    unittest.main()
