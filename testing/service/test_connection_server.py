"""The connection-server double against clients written here from the wire
formats: key exchange, log-on, contacts and presence, the relay between two
logged-on clients and its sender check, the scripted faults."""
import json
import os
import queue
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import linkcipher  # noqa: E402
import sigwire  # noqa: E402
from sar import SarEnd  # noqa: E402

WAIT = 10.0


class Client:
    """One client of the service over TCP, plain UDP or UDP with the reliable layer."""

    def __init__(self, address, port, kind):
        self.kind = kind
        self.address = (address, port)
        self.inbox = queue.Queue()
        self.media = queue.Queue()
        self.key = None
        self.session = 0
        self.user = ""
        self.sequence = 0
        self.exchange = linkcipher.ExchangeKey()
        if kind == "tcp":
            self.sock = socket.create_connection(self.address, timeout=WAIT)
        else:
            # not connected: the service's P2P proxy sends from a port of its own
            self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.sock.bind(("127.0.0.1", 0))
        self.sar = SarEnd(self.datagram, lambda m, first: self.arrived(m)) if kind == "sar" else None
        threading.Thread(target=self.read, daemon=True).start()
        if self.sar:
            threading.Thread(target=self.tick, daemon=True).start()

    def datagram(self, data):
        self.sock.sendto(data, self.address)

    def tick(self):
        while True:
            time.sleep(0.2)
            self.sar.tick()

    def read(self):
        pending = b""
        try:
            while True:
                data = self.sock.recv(65536)
                if not data:
                    return
                if self.kind == "udp":
                    self.arrived(data)
                elif self.kind == "sar":
                    self.sar.receive(data)
                else:
                    pending += data
                    while len(pending) >= 5:
                        n, _ = struct.unpack_from(">IB", pending)
                        if len(pending) < 5 + n:
                            break
                        self.arrived(pending[5:5 + n])
                        pending = pending[5 + n:]
        except OSError:
            return

    def arrived(self, data):
        if data[0] not in (0, 1):  # media and probes: no message begins so
            self.media.put(data)
            return
        if data[0] & 1:
            data = data[:1] + linkcipher.rc4(self.key, data[1:])
        self.inbox.put(data)

    def send_raw(self, data):
        if data[0] & 1:
            data = data[:1] + linkcipher.rc4(self.key, data[1:])
        if self.kind == "tcp":
            self.sock.sendall(struct.pack(">IB", len(data), 3) + data)
        elif self.kind == "sar":
            self.sar.send(data)
        else:
            self.datagram(data)

    def send(self, message, p2p=False, user=None):
        message.session = self.session
        message.user = self.user if user is None else user
        message.p2p = p2p
        self.sequence += 1
        message.sequence = self.sequence
        data = message.encode(encrypted=message.type != 203)
        self.send_raw(data)
        return data

    def expect(self, mtype, timeout=WAIT):
        """The next message of that type (others are skipped and kept aside)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                data = self.inbox.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                break
            message = sigwire.decode(data)
            message.raw = data
            if message.type == mtype:
                return message
        return None

    def connect(self):
        self.send(sigwire.Message(203).crypto_key(self.exchange.blob()))
        answer = self.expect(203)
        assert answer is not None and answer.read_result()[0] == 1, answer
        self.key = self.exchange.unwrap(answer.read_crypto_key())
        self.session = answer.session
        self.sequence = 0

    def logon(self, user, password, status=3):
        self.connect()
        self.user = user
        message = sigwire.Message(1).add(sigwire.PASSWORD, sigwire.w_string(password, 40))
        message.add(sigwire.USERSTATUS_V2, sigwire.w_u16(status) + sigwire.w_bool(False))
        self.send(message)
        return self.expect(101)

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


def own_country(message):
    """The country of the first UserInfoV2."""
    r = sigwire.Reader(message.find(sigwire.USER_INFO_V2))
    r.u16(), r.u8(), r.string(), r.string(), r.u16()
    for _ in range(5):
        r.u16(), r.string()
    r.take(6), r.u8()
    return r.i32()


def user_infos(message):
    """(user name, status, contact type) of each UserInfoV2."""
    out = []
    for code, body in message.elements:
        if code == sigwire.USER_INFO_V2:
            r = sigwire.Reader(body)
            kind, _flag, name, _display, status = r.u16(), r.u8(), r.string(), r.string(), r.u16()
            out.append((name, status, kind))
    return out


def start_server(case, *arguments):
    """Starts the double for a test case and connects to its control. Suites
    that borrow setUp and tearDown have none of this class's other methods."""
    case.process = subprocess.Popen([sys.executable, os.path.join(HERE, "connection_server.py"),
                                     "--udp-port", "0", "--tcp-port", "0", *arguments],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = case.process.stdout.readline()
    if not line.startswith("PORT "):
        case.fail(line + case.process.stderr.read())
    case.control = socket.create_connection(("127.0.0.1", int(line.split()[1])), timeout=WAIT)
    case.control_file = case.control.makefile("r")
    info = case.command({"cmd": "info"})
    case.assertEqual(info["udp_port"], info["tcp_port"])
    case.port = info["udp_port"]
    case.clients = []
    case.events = []


def stop_server(case):
    for client in case.clients:
        client.close()
    case.control.close()
    case.process.kill()
    case.process.wait()
    case.process.stdout.close()
    case.process.stderr.close()


class ConnectionServerTest(unittest.TestCase):
    def setUp(self):
        start_server(self)

    def tearDown(self):
        stop_server(self)

    def command(self, c):
        self.control.sendall(json.dumps(c).encode() + b"\n")
        return json.loads(self.control_file.readline())

    def wait_events(self, text, times):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            self.events += self.command({"cmd": "events"})["events"]
            if sum(text in e for e in self.events) >= times:
                return True
            time.sleep(0.05)
        return False

    def client(self, kind):
        c = Client("127.0.0.1", self.port, kind)
        self.clients.append(c)
        return c

    def test_logon_on_every_link_kind_brings_the_account(self):
        for kind in ("tcp", "udp", "sar"):
            with self.subTest(kind=kind):
                alice = self.client(kind)
                answer = alice.logon("alice", "secret")
                self.assertEqual(answer.read_result()[0], 1)
                self.assertEqual(answer.read_interval(), (2, 10000))
                self.assertEqual(user_infos(answer), [("alice", 3, 1)])
                groups = alice.expect(126)
                self.assertEqual(sum(1 for code, _ in groups.elements if code == sigwire.CONTACT_GROUP), 2)
                contacts = [user_infos(alice.expect(107))[0] for _ in range(4)]
                # bob and carol are not on; the echo-test account always is.
                self.assertEqual(contacts, [("bob", 7, 1), ("carol", 7, 1), ("echo123", 3, 1),
                                            ("Office", 0, 2)])
                balance = alice.expect(115)
                self.assertIsNotNone(balance.find(sigwire.BALANCE_V4))
                alice.send(sigwire.Message(4))
                self.assertIsNotNone(alice.expect(104))

    def test_whole_contact_list_comes_in_as_few_lists_as_fit(self):
        contacts = [{"user": "friend%04d" % i, "display": "Friend number %d" % i} for i in range(1000)]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "accounts.json")
            with open(path, "w", encoding="utf-8") as f:
                json.dump({"alice": {"password": "secret", "contacts": contacts}}, f)
            stop_server(self)
            start_server(self, "--accounts", path, "--whole-contact-list")
        names = ["friend%04d" % i for i in range(1000)]
        # one a datagram a message must fit a datagram; through the reliable
        # layer or TCP it may take what the client reads
        for kind, longest in (("tcp", 0xFFFF), ("sar", 0xFFFF), ("udp", 65507)):
            with self.subTest(kind=kind):
                alice = self.client(kind)
                self.assertEqual(alice.logon("alice", "secret").read_result()[0], 1)
                lists = []
                while sum(len(user_infos(m)) for m in lists) < len(names):
                    message = alice.expect(107)
                    self.assertIsNotNone(message, "%d contacts came" % sum(len(user_infos(m)) for m in lists))
                    lists.append(message)
                self.assertEqual([n for m in lists for n, _, _ in user_infos(m)], names)
                self.assertEqual(len(lists), 2)
                self.assertLessEqual(max(len(m.raw) for m in lists), longest)
                self.assertGreater(len(lists[0].raw), longest - 200, "the first list is not full")
                self.assertEqual(lists[0].find(sigwire.CONTACT_GROUP_NR), None)
                alice.send(sigwire.Message(4))
                self.assertIsNotNone(alice.expect(104))
        # the script turns it off: a message each contact again
        self.command({"cmd": "script", "whole_contact_list": False})
        alice = self.client("tcp")
        alice.logon("alice", "secret")
        self.assertEqual([user_infos(alice.expect(107)) for _ in range(2)],
                         [[("friend0000", 7, 1)], [("friend0001", 7, 1)]])

    def test_offline_messages_come_at_each_log_on_until_acknowledged(self):
        for kind, user in (("tcp", "alice"), ("udp", "bob"), ("sar", "carol")):
            with self.subTest(kind=kind):
                self.command({"cmd": "offline", "user": user, "count": 30, "sender": "bob", "text": "note %d"})
                dave = self.client(kind)
                self.assertEqual(dave.logon(user, "secret").read_result()[0], 1)
                numbers, texts = [], []
                for _ in range(30):
                    message = dave.expect(602)
                    self.assertIsNotNone(message)
                    numbers.append(message.read_queued_number())
                    r = sigwire.Reader(message.find(sigwire.QUEUED_MESSAGE_V2))
                    sender, _number = r.string(), r.u32()
                    r.take(12)
                    kind_value, text = r.u16(), r.string()
                    self.assertEqual((sender, kind_value), ("bob", 1))
                    texts.append(text)
                self.assertEqual(texts, ["note %d" % i for i in range(30)])
                self.assertEqual(len(set(numbers)), 30)
                for number in numbers[:20] + numbers[:1]:
                    ack = sigwire.Message(603).add(sigwire.QUEUED_MESSAGE_V2, sigwire.w_string("Talvane") +
                                                   sigwire.w_u32(number) + b"\0" * 14 + sigwire.w_string(""))
                    dave.send(ack.result(1))
                deadline = time.monotonic() + WAIT
                while time.monotonic() < deadline:
                    state = self.command({"cmd": "offline_state", "user": user})
                    if state["acknowledged"] + state["repeated_acks"] == 21:
                        break
                    time.sleep(0.05)
                self.assertEqual(state, {"queued": 10, "delivered": 30, "acknowledged": 20, "repeated_acks": 1,
                                         "lost_acks": 0, "logons": 1})
                # What was not acknowledged comes again at the next log-on,
                # and so does what was acknowledged while acknowledgements get lost.
                dave.close()
                again = self.client(kind)
                again.logon(user, "secret")
                later = [again.expect(602).read_queued_number() for _ in range(10)]
                self.assertEqual(later, numbers[20:])
                self.command({"cmd": "script", "lose_acks": True})
                ack = sigwire.Message(603).add(sigwire.QUEUED_MESSAGE_V2, sigwire.w_string("Talvane") +
                                               sigwire.w_u32(later[0]) + b"\0" * 14 + sigwire.w_string(""))
                again.send(ack.result(1))
                deadline = time.monotonic() + WAIT
                while self.command({"cmd": "offline_state", "user": user})["lost_acks"] == 0:
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.05)
                self.command({"cmd": "script", "lose_acks": False})
                again.close()
                third = self.client(kind)
                third.logon(user, "secret")
                self.assertEqual([third.expect(602).read_queued_number() for _ in range(10)], numbers[20:])
                third.close()

    def test_search_answers_in_chunks_then_ends_with_the_limit_flag(self):
        alice = self.client("tcp")
        alice.logon("alice", "secret")

        def search(text, country=0, city=""):
            body = (sigwire.w_string(text, 40) + sigwire.w_u16(country) + sigwire.w_string("", 40) +
                    sigwire.w_string(city, 40) + sigwire.w_u16(0) + sigwire.w_u8(0) + struct.pack(">hh", 0, -1))
            alice.send(sigwire.Message(8).query_id(7).add(sigwire.SEARCH_INFO_V2, body))
            answers = []
            while True:
                answer = alice.expect(108)
                self.assertEqual(answer.read_query_id(), 7)
                answers.append(answer)
                if not user_infos(answer):
                    return [[name for name, _, _ in user_infos(a)] for a in answers[:-1]], answer.read_result()

        found, result = search("smith")
        self.assertEqual(found, [["anna.smith", "bob.smith"], ["smithy"]])
        self.assertEqual(result[:2], (1, 0))
        self.assertEqual(search("BOB@example.com")[0], [["bob"]], "an address matches exactly")
        self.assertEqual(search("smith", country=528)[0], [["anna.smith"]])
        self.assertEqual(search("smith", city="berlin")[0], [["smithy"]])
        self.assertEqual(search("nobody"), ([], (1, 0, "")))
        self.command({"cmd": "script", "search_limit": 2, "search_chunk": 5})
        found, result = search("smith")
        self.assertEqual(found, [["anna.smith", "bob.smith"]])
        self.assertEqual(result[:2], (1, 1), "more matched than the limit")

    def test_search_by_email_kind_matches_the_address_only(self):
        alice = self.client("tcp")
        alice.logon("alice", "secret")

        def search(kind, text):
            body = (struct.pack(">i", kind) + sigwire.w_string(text, 40) + sigwire.w_u16(0) +
                    sigwire.w_string("", 40) + sigwire.w_string("", 40) + sigwire.w_u16(0) + sigwire.w_u8(0) +
                    struct.pack(">hh", 0, 0) + sigwire.w_u8(1))
            alice.send(sigwire.Message(8).query_id(9).add(sigwire.SEARCH_INFO_V3, body))
            names = []
            while True:
                answer = alice.expect(108)
                if not user_infos(answer):
                    return names
                names += [name for name, _, _ in user_infos(answer)]

        self.assertEqual(search(4, "Anna@Example.org"), ["anna.smith"])
        self.assertEqual(search(4, "smith"), [], "a part of a name is no address")
        self.assertEqual(search(0, "smith"), ["anna.smith", "bob.smith", "smithy"])
        # a test's own people, found after the others
        self.command({"cmd": "script", "search_extra": [{"user": "anna.jones", "email": "anna@example.org"}]})
        self.assertEqual(search(4, "anna@example.org"), ["anna.smith", "anna.jones"])

    def test_adding_a_contact_checks_the_user(self):
        alice = self.client("tcp")
        alice.logon("alice", "secret")

        def add(user):
            alice.send(sigwire.Message(5).query_id(3).user_name(user))
            answer = alice.expect(105)
            self.assertEqual(answer.read_query_id(), 3)
            self.assertEqual(answer.read_string(sigwire.USERNAME), user)
            return answer.read_result()[0]

        self.assertEqual(add("dora"), 1)
        self.assertEqual(add("dora"), 2)
        self.assertEqual(add("bob"), 2)
        self.assertEqual(add("nobody"), 3)
        alice.send(sigwire.Message(5).query_id(4).user_info("Jan Jansen", contact_type=2))
        answer = alice.expect(105)
        self.assertEqual(answer.read_result()[0], 1)
        self.assertEqual(user_infos(answer), [("Jan Jansen", 3, 2)])

    def test_contacts_and_groups_are_deleted_and_groups_added(self):
        alice = self.client("tcp")
        alice.logon("alice", "secret")
        alice.send(sigwire.Message(24).query_id(7).contact_group(0, "Club", 1))
        added = alice.expect(123)
        self.assertEqual((added.read_query_id(), added.read_result()[0]), (7, 1))
        self.assertEqual(added.read_contact_group(), (1, 3, "Club"), "the lowest free number under its parent")
        self.assertEqual(struct.unpack(">i", added.find(sigwire.GROUP_ACKNOWLEDGE))[0], 3)

        # a group that holds a contact stays; emptied, it goes
        alice.send(sigwire.Message(26).contact_group(2, "Work"))
        self.assertEqual(alice.expect(125).read_result()[0], 38)
        alice.send(sigwire.Message(6).user_name("carol").user_info("carol"))
        gone = alice.expect(106)
        self.assertEqual(gone.read_result()[0], 1)
        self.assertEqual(user_infos(gone)[0][0], "carol")
        alice.send(sigwire.Message(6).user_info("Office", contact_type=2))
        self.assertEqual(user_infos(alice.expect(106)), [("Office", 3, 2)])
        alice.send(sigwire.Message(26).contact_group(2, "Work"))
        deleted = alice.expect(125)
        self.assertEqual((deleted.read_result()[0], deleted.read_contact_group()), (1, (0, 2, "Work")))
        groups = self.command({"cmd": "accounts"})["accounts"]["alice"]["groups"]
        self.assertEqual(sorted(g["number"] for g in groups), [1, 3])
        self.assertTrue(self.wait_events("CONTACT deleted by=alice user=carol", 1))

    def test_a_phone_contact_keeps_its_name_numbers_and_name_parts(self):
        def names(message):
            return {code: message.read_string(code) for code in range(127, 133) if message.has(code)}

        def logged_on_contacts():
            """Alice's contacts as a log-on brings them (up to her balance):
            name -> (type, display name, numbers, name elements)."""
            alice = self.client("tcp")
            alice.logon("alice", "secret")
            found = {}
            while True:
                message = sigwire.decode(alice.inbox.get(timeout=WAIT))
                if message.type == 115:
                    return alice, found
                if message.type == 107:
                    info = message.read_user_infos()[0]
                    found[info[1]] = (info[0], info[2], [n for n in info[4] if n[1]], names(message))

        _, demo = logged_on_contacts()
        self.assertEqual(demo["Office"], (2, "", [(2, "+31201234567")], {127: "Office"}),
                         "the demo's phone contact: known by its name, its number in its numbers")

        alice, _ = logged_on_contacts()
        request = sigwire.Message(5).query_id(4).user_info("Jan Jansen", contact_type=2,
                                                           numbers=[(3, "+31611111111")])
        request.add(127, sigwire.w_string("Jan")).add(129, sigwire.w_string("Jansen"))
        alice.send(request)
        answer = alice.expect(105)
        self.assertEqual(names(answer), {127: "Jan", 129: "Jansen"})
        alice.close()
        alice, contacts = logged_on_contacts()
        self.assertEqual(contacts["Jan Jansen"], (2, "", [(3, "+31611111111")], {127: "Jan", 129: "Jansen"}))

        change = sigwire.Message(10).query_id(5).user_name("Jan Jansen").user_info(
            "Jan de Vries", contact_type=2, numbers=[(3, "+31611111111"), (1, "+31201111111")])
        change.add(127, sigwire.w_string("Jan")).add(128, sigwire.w_string("de")).add(129, sigwire.w_string("Vries"))
        alice.send(change)
        self.assertEqual(alice.expect(112).read_result()[0], 1)
        alice.close()
        _, contacts = logged_on_contacts()
        self.assertNotIn("Jan Jansen", contacts)
        self.assertEqual(contacts["Jan de Vries"], (2, "", [(3, "+31611111111"), (1, "+31201111111")],
                                                    {127: "Jan", 128: "de", 129: "Vries"}))

    def test_adding_a_user_waits_for_the_approval_of_the_one_asked(self):
        bob, carol = self.client("tcp"), self.client("tcp")
        bob.logon("bob", "secret")
        carol.logon("carol", "secret")
        carol.expect(115, timeout=1)  # her list came with the log-on
        self.assertTrue(self.wait_events("RECV type=1 ", 2))
        approval = sigwire.Message(7).user_name("bob")
        carol.send(approval)
        self.assertTrue(self.wait_events("REFUSED approval by=carol of=bob", 1), "nobody asked yet")

        bob.send(sigwire.Message(5).query_id(9).user_name("carol").add(61, sigwire.w_string("Hi, Bob here", 256)))
        answer = bob.expect(105)
        self.assertEqual(answer.read_result()[0], 1)
        self.assertEqual(user_infos(answer), [("carol", 100, 1)], "waits for her approval")
        asked = carol.expect(107)
        self.assertEqual(user_infos(asked), [("bob", 101, 1)])
        self.assertEqual(asked.read_string(61), "Hi, Bob here")
        # her presence stays hidden from him until she approves
        carol.send(sigwire.Message(16).user_status(4))
        carol.expect(116)
        self.assertIsNone(bob.expect(110, timeout=0.5))
        # asked again at her next log-on while she has not answered
        again = self.client("tcp")
        again.logon("carol", "secret")
        self.assertIn(("bob", 101, 1), [user_infos(again.expect(107))[0] for _ in range(2)])
        again.send(sigwire.Message(16).user_status(3))
        again.expect(116)

        again.send(approval)
        seen_by_carol = again.expect(110)
        self.assertEqual((seen_by_carol.read_string(sigwire.USERNAME), seen_by_carol.read_userstatus()[0]),
                         ("bob", 3))
        seen_by_bob = bob.expect(110)
        self.assertEqual((seen_by_bob.read_string(sigwire.USERNAME), seen_by_bob.read_userstatus()[0]),
                         ("carol", 3))
        # from now on presence goes both ways
        bob.send(sigwire.Message(16).user_status(4))
        self.assertEqual(again.expect(110).read_userstatus()[0], 4)
        again.send(sigwire.Message(16).user_status(6))
        self.assertEqual(bob.expect(110).read_userstatus()[0], 6)
        accounts = self.command({"cmd": "accounts"})
        self.assertIn("bob", [c["user"] for c in accounts["accounts"]["carol"]["contacts"]])

    def test_wrong_password_unknown_user_and_registration(self):
        alice = self.client("tcp")
        self.assertEqual(alice.logon("alice", "wrong").read_result()[0], 3)
        self.assertEqual(self.client("tcp").logon("mallory", "secret").read_result()[0], 3)
        newbie = self.client("udp")
        newbie.connect()
        newbie.user = "newbie"
        newbie.send(sigwire.Message(3).add(sigwire.PASSWORD, sigwire.w_string("pw", 40)))
        self.assertEqual(newbie.expect(103).read_result()[0], 1)
        self.assertEqual(self.client("tcp").logon("newbie", "pw").read_result()[0], 1)

    def test_password_change_checks_the_old_password(self):
        alice = self.client("tcp")
        alice.logon("alice", "secret")

        def change(new, old):
            alice.send(sigwire.Message(11).add(sigwire.PASSWORD, sigwire.w_string(new, 40))
                       .add(sigwire.OLD_PASSWORD, sigwire.w_string(old, 40)))
            return alice.expect(114)

        self.assertEqual(change("fresh77", "wrong").read_result()[:2], (9, 1))
        self.assertEqual(change("abc", "secret").read_result()[:2], (9, 0))
        accepted = change("fresh77", "secret")
        self.assertEqual(accepted.read_result()[:2], (1, 0))
        self.assertEqual(accepted.read_string(sigwire.PASSWORD), "fresh77")
        self.assertEqual(self.client("tcp").logon("alice", "fresh77").read_result()[0], 1)

    def test_caller_id_verification_by_sms_and_by_call(self):
        alice = self.client("tcp")
        alice.logon("alice", "secret")

        def numbers(kind, number):
            body = sigwire.w_u16(kind) + sigwire.w_string(number, 40)
            return body + (sigwire.w_u16(0) + sigwire.w_string("", 40)) * 4

        def ask(mtype, query, extra=()):
            message = sigwire.Message(mtype).query_id(query).add(96, numbers(3, "+447700900123"))
            for code, body in extra:
                message.add(code, body)
            alice.send(message)

        for order, first, second in (("accepted_first", 129, 28), ("delivered_first", 28, 129)):
            self.command({"cmd": "verify", "order": order, "sms_code": "Z9"})
            ask(30, 7)
            got = [alice.expect(first), alice.expect(second)]
            self.assertEqual([m.read_result()[0] for m in got], [1, 1])
            self.assertEqual([m.read_query_id() for m in got], [7, 7])
        ask(30, 8, [(94, sigwire.w_string("Z8", 40))])
        self.assertEqual(alice.expect(129).read_result()[0], 34)
        ask(30, 9, [(94, sigwire.w_string("Z9", 40))])
        checked = alice.expect(129)
        self.assertEqual(checked.read_result()[0], 1)
        self.assertEqual(checked.find(96), numbers(3, "+447700900123"), "the number comes back")
        alice.send(sigwire.Message(9).query_id(13))
        profile = alice.expect(109)
        self.assertEqual((profile.read_result()[0], profile.read_query_id()), (1, 13))
        self.assertTrue(profile.has(19), "a profile taken brings the own data")

        self.command({"cmd": "verify", "refuse": [129, 4, 5]})
        ask(30, 10)
        refused = alice.expect(129)
        self.assertEqual(refused.read_result()[0], 4)
        self.assertEqual(sigwire.Reader(refused.find(18)).u16(), 5)

        ask(32, 11, [(115, sigwire.w_string("4321", 10))])
        called = alice.expect(131)
        self.assertEqual(called.read_result()[0], 1)
        self.assertEqual(called.read_string(115), "4321")
        self.command({"cmd": "verify", "keyed": "1111"})
        ask(32, 12, [(115, sigwire.w_string("4321", 10))])
        self.assertEqual(alice.expect(131).read_string(115), "1111")
        self.assertTrue(self.wait_events("VERIFY type=32 kind=3 number=+447700900123 code=4321", 2))

    def test_presence_both_ways_and_on_leaving(self):
        alice = self.client("tcp")
        alice.logon("alice", "secret")
        bob = self.client("tcp")
        bob.logon("bob", "secret")
        seen = alice.expect(110)
        self.assertEqual(seen.read_string(sigwire.USERNAME), "bob")
        self.assertEqual(seen.read_userstatus(), (3, False))
        self.assertIn(("alice", 3, 1), [user_infos(bob.expect(107))[0] for _ in range(2)])
        bob.send(sigwire.Message(16).user_status(6))
        self.assertEqual(bob.expect(116).read_result()[0], 1)
        self.assertEqual(alice.expect(110).read_userstatus()[0], 6)
        bob.close()  # the link drops: bob goes offline
        self.assertEqual(alice.expect(110).read_userstatus()[0], 7)
        # A UDP client that falls silent goes offline after its heartbeat
        # interval and the idle time (test_keepalive.py holds the times).
        self.command({"cmd": "script", "idle_timeout": 1.0, "hb_value": 500})
        carol = self.client("udp")
        carol.logon("carol", "secret")
        self.assertEqual(alice.expect(110).read_userstatus()[0], 3)
        self.assertEqual(alice.expect(110, timeout=5).read_userstatus()[0], 7)

    def test_a_new_display_picture_reaches_the_users_watchers_and_later_log_ons(self):
        bob = self.client("tcp")
        bob.logon("bob", "secret")
        alice = self.client("tcp")
        alice.logon("alice", "secret")
        alice.send(sigwire.Message(35).picture_checksum(0xCAFE1234))
        told = bob.expect(35)
        self.assertIsNotNone(told)
        self.assertEqual((told.read_string(sigwire.USERNAME), told.read_picture_checksum()), ("alice", 0xCAFE1234))
        self.assertTrue(self.wait_events("PICTURE user=alice checksum=cafe1234", 1))
        # Alice is no contact of her own: she is not told
        self.assertIsNone(alice.expect(35, timeout=0.5))
        # one who logs on later finds it with the contact
        carol = self.client("tcp")
        carol.logon("carol", "secret")
        contact = carol.expect(107)
        self.assertEqual((user_infos(contact)[0][0], contact.read_picture_checksum()), ("alice", 0xCAFE1234))

    def test_push_carries_presence_contacts_and_groups(self):
        alice = self.client("tcp")
        alice.logon("alice", "secret")
        alice.expect(126)
        for _ in range(4):
            alice.expect(107)
        cases = [
            ({"type": 110, "user": "bob", "status": 4},
             lambda m: (m.read_string(sigwire.USERNAME), m.read_userstatus()), ("bob", (4, False))),
            ({"type": 110, "user": "bob", "status": 3, "silent": True},
             lambda m: (m.read_string(sigwire.USERNAME), m.read_userstatus()), ("bob", (3, True))),
            ({"type": 107, "contact": {"user": "dora", "display": "Dora", "status": 3, "group": 1 << 5}},
             lambda m: (user_infos(m), struct.unpack(">Q", m.find(sigwire.CONTACT_GROUP_NR))[0]),
             ([("dora", 3, 1)], 1 << 5)),
            ({"type": 106, "result": 1, "contact": {"user": "+3170", "type": 2}},
             lambda m: (m.read_result()[0], user_infos(m)), (1, [("+3170", 0, 2)])),
            ({"type": 109, "result": 1, "userinfo": {"country": 246}}, own_country, 246),
            ({"type": 107, "contact": {"user": "erin", "numbers": [[2, "+3585556666"]]}},
             lambda m: m.read_user_infos()[0][4][0], (2, "+3585556666")),
            ({"type": 126, "group": {"number": 9, "name": "Club", "parent": 2}},
             lambda m: m.find(sigwire.CONTACT_GROUP), sigwire.w_u16(2) + sigwire.w_u16(9) +
             sigwire.w_string("Club", 40)),
        ]
        for push, read, expected in cases:
            with self.subTest(type=push["type"]):
                self.assertEqual(self.command(dict(push, cmd="push", to="alice")), {"ok": True})
                self.assertEqual(read(alice.expect(push["type"])), expected)

    def test_elements_of_the_messages_received(self):
        alice = self.client("tcp")
        alice.logon("alice", "secret")
        setup = sigwire.Message(301).add(sigwire.DESTINATION, sigwire.w_u16(2) + sigwire.w_string("+3120"))
        setup.add(133, sigwire.w_bool(False) + sigwire.w_string("+3170"))
        alice.send(setup.add(139, b""))
        alice.send(sigwire.Message(301).add(sigwire.DESTINATION, sigwire.w_u16(2) + sigwire.w_string("+3130")))
        names = ["DestinationV1", "CallerIdV2", "DestinationIsContactV1"]
        deadline = time.monotonic() + WAIT
        while len(self.command({"cmd": "elements", "type": 301, "names": names})["messages"]) < 2 and \
                time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.command({"cmd": "elements", "type": 301, "names": names})["messages"],
                         ["DestinationV1=2,+3120|CallerIdV2=0,+3170|DestinationIsContactV1=+",
                          "DestinationV1=2,+3130|CallerIdV2=-|DestinationIsContactV1=-"])
        self.assertEqual(self.command({"cmd": "elements", "type": 1, "names": ["UsernameV1"]})["messages"],
                         ["UsernameV1=-"], "the log-on, which names nobody")

    def test_relay_by_destination_user_with_the_sender_checked(self):
        alice = self.client("tcp")
        alice.logon("alice", "secret")
        bob = self.client("sar")
        bob.logon("bob", "secret")
        def identifier(message):
            body = message.find(sigwire.CLIENT_IDENTIFIER)
            return None if body is None else struct.unpack(">ii", body)

        def without_identifier(message):
            return [(c, b) for c, b in message.elements if c != sigwire.CLIENT_IDENTIFIER]

        # Passed on as written, under bob's key and in bob's session, naming
        # the sending client: added where the sender knew no identifier yet...
        offer = sigwire.Message(301).user_name("bob").add(sigwire.SESSION_TYPE, sigwire.w_u16(7))
        alice.send(offer, p2p=True)
        got = bob.expect(301)
        self.assertIsNotNone(got)
        self.assertTrue(got.p2p)
        self.assertEqual((got.type, got.user, got.session), (301, "alice", bob.session))
        self.assertEqual(without_identifier(got), offer.elements)
        alice_id = identifier(got)
        self.assertIsNotNone(alice_id)
        self.assertEqual(got.raw[-4:], sigwire.element(sigwire.END_OF_MESSAGE, b""))
        # ...and written over the receiver's own that the sender echoes.
        reply = sigwire.Message(302).user_name("alice").result(1, 0, "")
        reply.add(sigwire.CLIENT_IDENTIFIER, struct.pack(">ii", *alice_id))
        bob.send(reply, p2p=True)
        answer = alice.expect(302)
        bob_id = identifier(answer)
        self.assertNotIn(bob_id, (None, alice_id))
        self.assertEqual(sum(c == sigwire.CLIENT_IDENTIFIER for c, _ in answer.elements), 1)
        self.assertEqual(without_identifier(answer), without_identifier(reply))
        data = sigwire.Message(310).user_name("bob").add(sigwire.BINARY_DATA, b"x" * 3000)
        data.add(sigwire.CLIENT_IDENTIFIER, struct.pack(">ii", *bob_id))
        alice.send(data, p2p=True)
        got = bob.expect(310)
        self.assertEqual(identifier(got), alice_id)
        self.assertEqual(without_identifier(got), without_identifier(data))
        # The sender's party as the service knows it: a user never passes for a SIP party.
        posing = sigwire.Message(302).user_name("alice").add(sigwire.SOURCE_V3, sigwire.w_u16(3) + sigwire.w_bool(
            False) + sigwire.w_string("bob") + sigwire.w_bool(False) + sigwire.w_u16(0))
        bob.send(posing, p2p=True)
        self.assertEqual(sigwire.Reader(alice.expect(302).find(sigwire.SOURCE_V3)).u16(), 1)
        # Posing as another account, or naming one that is not on: not passed on.
        alice.send(sigwire.Message(310).user_name("bob"), p2p=True, user="carol")
        alice.send(sigwire.Message(310).user_name("carol"), p2p=True)
        self.assertTrue(self.wait_events("REFUSED type=310", 2), self.events)
        self.assertIsNone(bob.expect(310, timeout=0.5))

    def test_a_call_to_a_user_nobody_knows_is_answered_not_found(self):
        alice = self.client("tcp")
        alice.logon("alice", "secret")
        call_id = sigwire.w_bool(True) + sigwire.w_i32(5)
        alice.send(sigwire.Message(301).user_name("nobody").add(sigwire.CALL_ID, call_id), p2p=True)
        answer = alice.expect(302)
        self.assertFalse(answer.p2p)
        self.assertEqual(answer.read_result()[0], 3)
        self.assertEqual(answer.find(sigwire.CALL_ID), sigwire.w_bool(False) + sigwire.w_i32(5), "in her slot")
        self.assertTrue(self.wait_events("NOTFOUND from=alice to=nobody", 1))
        # a chat with nobody, and a call to someone who exists but is never
        # on, get no such answer
        chat = sigwire.Message(301).user_name("nobody").add(sigwire.SESSION_TYPE, sigwire.w_u16(7))
        alice.send(chat.add(sigwire.CALL_ID, call_id), p2p=True)
        alice.send(sigwire.Message(301).user_name("Dora").add(sigwire.CALL_ID, call_id), p2p=True)
        self.assertTrue(self.wait_events("REFUSED type=301", 2), self.events)
        self.assertIsNone(alice.expect(302, timeout=0.5))

    def test_a_balance_set_by_the_test_reaches_the_client(self):
        alice = self.client("tcp")
        alice.logon("alice", "secret")
        self.assertIsNotNone(alice.expect(115))

        def amount(message):
            body = message.find(sigwire.BALANCE_V4)
            return struct.unpack(">q", body[1:9])[0], sigwire.Reader(body[15:]).string()

        self.assertEqual(self.command({"cmd": "balance", "user": "alice", "amount": -20000}),
                         {"ok": True, "told": True})
        self.assertEqual(amount(alice.expect(115)), (-20000, "EUR"))
        self.assertEqual(self.command({"cmd": "balance", "user": "Bob", "amount": 300, "currency": "GBP"}),
                         {"ok": True, "told": False})
        bob = self.client("tcp")
        bob.logon("bob", "secret")
        self.assertEqual(amount(bob.expect(115)), (300, "GBP"), "a debt, at the next log-on")
        self.assertIn("error", self.command({"cmd": "balance", "user": "nobody", "amount": 1}))

    def test_the_p2p_proxy_loses_the_share_of_media_it_is_told(self):
        alice, bob = self.client("udp"), self.client("udp")
        alice.logon("alice", "secret")
        bob.logon("bob", "secret")
        media = b"\0" * 32 + bytes([1]) + struct.pack(">5h", 2, 0, 0, 0, 0) + b"\1\1\1\1\0"
        proxy = sigwire.w_bool(True) + sigwire.w_u16(3)
        alice.send(sigwire.Message(301).user_name("bob").add(50, media).add(84, proxy), p2p=True)
        record = bob.expect(301).find(50)
        address = ("%d.%d.%d.%d" % tuple(record[2:6]), struct.unpack(">I", record[6:10])[0])
        self.command({"cmd": "script", "media_drop": 0.25})
        packets = [bytes([0x40 | 4]) + struct.pack(">H", n) + b"voice" for n in range(40)]
        probes = [bytes([0x80 | 4, 2])] * 4
        for packet in probes[:2] + packets + probes[2:]:
            alice.sock.sendto(packet, address)
        passed = []
        deadline = time.monotonic() + WAIT
        while len(passed) < 34 and time.monotonic() < deadline:
            try:
                passed.append(bob.media.get(timeout=0.2))
            except queue.Empty:
                continue
        self.assertEqual(sum(p[0] & 0xC0 == 0x80 for p in passed), 4, "probes all pass")
        numbers = [struct.unpack(">H", p[1:3])[0] for p in passed if p[0] & 0xC0 == 0x40]
        self.assertEqual(len(numbers), 30)
        lost = sorted(set(range(40)) - set(numbers))
        self.assertEqual([b - a for a, b in zip(lost, lost[1:])], [4] * 9, "every fourth, not a burst")
        self.assertEqual(self.command({"cmd": "proxied"})["dropped"], {"alice-bob": 10})

    def test_echo_account_online_without_its_answerer_and_reached_in_any_case(self):
        alice = self.client("tcp")
        alice.logon("alice", "secret")
        # nobody may take the pretence's place without the password
        self.assertEqual(self.client("tcp").logon("echo123", "").read_result()[0], 3)
        answerer = self.client("tcp")
        self.assertEqual(answerer.logon("echo123", "echo-answerer").read_result()[0], 1)
        self.assertEqual(alice.expect(110).read_userstatus()[0], 3)
        # the echo test calls the account in capitals
        alice.send(sigwire.Message(301).user_name("ECHO123"), p2p=True)
        got = answerer.expect(301)
        self.assertIsNotNone(got)
        self.assertEqual((got.user, got.session), ("alice", answerer.session))
        # a real presence while it is on...
        answerer.send(sigwire.Message(16).user_status(4))
        self.assertEqual(alice.expect(110).read_userstatus()[0], 4)
        # ...and the pretence again once it has gone
        answerer.close()
        self.assertEqual(alice.expect(110).read_userstatus()[0], 3)
        self.assertEqual(self.command({"cmd": "accounts"})["accounts"]["echo123"]["status"], 3)

    def test_scripted_faults(self):
        alice = self.client("udp")
        alice.logon("alice", "secret")
        self.command({"cmd": "script", "hold": True})
        alice.send(sigwire.Message(2))
        self.assertIsNone(alice.expect(102, timeout=0.5))
        self.command({"cmd": "script", "hold": False})
        self.assertIsNotNone(alice.expect(102))
        self.command({"cmd": "script", "silent": True})
        alice.send(sigwire.Message(2))
        self.assertIsNone(alice.expect(102, timeout=0.5))
        self.command({"cmd": "script", "silent": False, "hb102": [3, 20]})
        alice.send(sigwire.Message(2))
        self.assertEqual(alice.expect(102).read_interval(), (3, 20))
        # A restarted server knows neither the session nor its key.
        self.command({"cmd": "restart"})
        alice.send(sigwire.Message(2))
        self.assertTrue(self.wait_events("UNREADABLE", 1), self.events)
        self.assertEqual(alice.logon("alice", "secret").read_result()[0], 1)
        alice.session += 1
        alice.send(sigwire.Message(2))
        self.assertEqual(alice.expect(102).read_result()[0], 7)

    def test_disconnect_drops_the_named_users_links_alone(self):
        alice = self.client("tcp")
        alice.logon("alice", "secret")
        bob = self.client("udp")
        bob.logon("bob", "secret")
        carol = self.client("udp")
        carol.logon("carol", "secret")

        def status():
            return {u: a["status"] for u, a in self.command({"cmd": "accounts"})["accounts"].items()}
        self.assertEqual(self.command({"cmd": "disconnect", "user": "bob"}), {"ok": True, "dropped": 1})
        self.assertEqual((status()["alice"], status()["bob"], status()["carol"]), (3, 7, 3))
        carol.send(sigwire.Message(2))
        self.assertIsNotNone(carol.expect(102))
        # bob's link is forgotten, not only logged off: his keep-alive goes unanswered
        bob.send(sigwire.Message(2))
        self.assertIsNone(bob.expect(102, timeout=1.0))
        self.assertEqual(bob.logon("bob", "secret").read_result()[0], 1)
        self.assertEqual(status()["bob"], 3)
        # a TCP link is closed
        self.assertEqual(self.command({"cmd": "disconnect", "user": "alice"})["dropped"], 1)
        self.assertEqual((status()["alice"], status()["bob"]), (7, 3))
        self.assertTrue(self.wait_events("CLOSE", 1), self.events)
        self.assertEqual(self.command({"cmd": "disconnect", "user": "nobody"})["dropped"], 0)

    def test_echo_mode_answers_every_message(self):
        self.command({"cmd": "script", "echo": True})
        client = self.client("sar")
        client.key = b"k" * 16
        client.send_raw(b"\0hello")
        # (a short packet of the reliable layer comes padded)
        self.assertTrue(client.inbox.get(timeout=WAIT).startswith(b"\0re:hello"))


if __name__ == "__main__":
    unittest.main()
