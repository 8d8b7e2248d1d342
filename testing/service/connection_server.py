#!/usr/bin/env python3
"""The service's connection server, played for the client's tests and as the
local demo service; written from the wire formats alone (not from the
client's code), so that the two check each other.

Links. UDP on --address:--udp-port: a client that opens with a packet of the
reliable layer (no prefix) is served through that layer; one that sends
signalling messages one a datagram is answered alike. TCP on --tcp-port of
the same address (443 unless told; 0: the UDP port's number): mode-1 frames of
a 4-byte big-endian length, a control byte 3 and the message (control bytes 1
and 2 are keep-alive request and answer). With --relay-address it also joins
the slots' TCP connections (port --tcp-port of that address): two connections
that show the same relay id in front of their first frame are paired, and what
one sends reaches the other without the id.

Messages. A flags byte (bit 0: the rest is RC4-enciphered, each message from
the start of the key stream) and information elements (sigwire.py). The
connect message 203 brings the client's RSA exchange key; its answer carries
a fresh RC4 key wrapped for it (linkcipher.py) and the session id. Then:
log-on 1 and register 3 against the account table (accounts.py; answers
101/103 with the own data: UserInfoV2 with the profile's numbers and, once
the client has sent a profile, VerificationInfoV1 marking those the service
verified; the heartbeat interval; then the groups 126, one 107 a contact with
its presence (with --whole-contact-list, or script whole_contact_list: the
whole list in 107s of a UserInfoV2 each contact, as few as the client's
65,535 bytes a message allow, as a service may send it), the balance 115),
the own profile 9 (its numbers kept; with
QueryIdV1 -> 109 with the own data as at log-on), the statistics reports 20
(kept, reports.py), heartbeat 2 -> 102, log-off 4 -> 104, own
status 16 -> 116, change of password 11 -> 114 (1, or 9 with second value 1:
old password wrong, 0: new one too short), the user search 8 -> answers 108 of
at most search_chunk users each (UserInfoV2, from the accounts and the demo
directory: user name or e-mail address equal, or a part of the display name,
without regard to case; the country and city when given; a search of kind 4
by e-mail address: that address exactly) and a last 108
without users whose second result value is 1 when more than search_limit
users matched, the invitation mail 22 -> 121 (mail_result, with the
request back on success; an event MAIL with its fields), the add-contact request 5 -> 105 (1, 2 already a contact, 3
no such user) naming the contact (UserInfoV2 too on success), a contact
changed 10 -> 112 (kept under its new name; the request's elements back); a user who can
log on must approve: the asker's contact shows 100 until then, the one asked
gets it as a contact of presence 101 with the ApprovalTextV1 (107, now or at
the next log-on), and the approval 7 naming the asker makes both contacts of
each other with their presence (110 both ways); any other request with QueryIdV1 -> type +
100 with result 1,
and presence 110 to every logged-on user who has the account as a contact;
caller-ID verification (30 SMS code and code check, 32 call) as verification.py
tells, scripted by the control command verify. An account marked
always_online shows online while nobody is logged on to it (the echo-test
account before its answerer, testing/echo, logs on with its password).
A message with the header's P2P flag (the peer sessions' and calls' 301 to
323) is relayed to the logged-on link of the user it names (UsernameV1, else
DestinationV1, in any letter case) when the header's user and session are those of the sending
link, with ClientIdentifierV1 set to the sending client's identifier and the
header naming the receiver's session (a client takes a call set-up only of its
own session); one for a user whom the double plays (incoming.py) goes there;
anything else is refused. A relayed call set-up 301 or answer
302 with UseP2PProxyV1 gets its media record pointed at the call's P2P proxy,
a UDP socket of the double that passes each packet between the two clients'
addresses; with the script's block_direct, one without it is pointed at a
socket that drops everything, so that no direct link forms. A call set-up to
a user the script's forward {user: [users]} names is not relayed: the caller
is told the call was forwarded to those users (302, result 31,
StartForwardInfoV1); one to a SIP party or a user the script callees names
is answered by the service (answering.py); one to a user the service does not know (no account, not
in the directory) is answered in the caller's slot: 302 with result 3 (event
"NOTFOUND from=.. to=.."). A message of a session the server does not
know gets its type + 100 with result 7.

Offline messages: the control command offline queues texts for a user
(count of them, from a sender); at each log-on of the user the service
delivers every one not acknowledged yet, each in a 602 with QueuedMessageV2
(kind 1, a number of its own), from a thread of its own, as fast as the link
takes them; an acknowledgement 603 (QueuedMessageV2 with the number, result 1)
takes it off the queue. offline_state tells what was delivered and
acknowledged.

Echo mode (--echo, or script echo): messages are not read as signalling; each
is answered with "re:" and the message (the P2P engine's link tests), with the
key handed out by the key command.

Control (control.py, JSON one a line): info; key {public} -> {blob};
listen_tcp; received; relayed; elements {type, names} -> {messages: the named
elements of each message of that type received, as element_decoder.py reads
them, "NAME=fields|.."}; send {body, flags}; events -> {events}
(since the last call: "RECV type=.. seq=.. session=.. user=.. enc=..
link=udp|tcp [query=..] [hb=u,v] [reason=c] [status=s,silent] [window=h,m,t]
[password=..]", "SENT type=.. to ..", ACCEPT, CLOSE, UNREADABLE, UNDECODABLE,
"RELAY type=.. from=.. to=..", "REFUSED ...", RESTARTED); push {type, to,
result, text, query, generic, window [h, m, t], userinfo (true, or {country}),
session, interval
[u, v], user (UsernameV1), status (UserstatusV2 and V1; silent: the
change is told without its came-online notice), contact {user,
display, type, status, numbers [[kind, number]..], group (the 64-bit group
number as sent)} (UserInfoV2
and ContactGroupNrV1), group {number, name, parent} (ContactGroupV1), picture
(DisplayPictureChecksumV1), server_stats [eight figures] (UserServerStatsV1:
with type 20 and result 1 the status bar's figures)}; script {echo, drop (UDP
packets to lose), delay (seconds before an
answer), close (the TCP links), silent (answer nothing), hold (keep answers
back until hold is false), answer_queries, connect_results [..], logon_result,
hb_unit, hb_value, hb102 ([u, v] or null), server_version "a.b.c", idle_timeout
(seconds a silent UDP client is kept beyond its heartbeat interval: the one
it last announced in a heartbeat 2 or report 20 (HeartbeatIntervalV1), else
the one the service gave it at log-on or in a 102; then it counts as gone,
its link forgotten, event "GONE user=.. silent=.. interval=.."), clock_scale
(the keep-alive's clock runs that many times faster: the intervals and
idle_timeout are divided by it, as the program's -keepalivescale divides
its heartbeat's period), search_chunk,
search_limit, search_extra [{user, display, email}] (more people the search
finds), block_direct, media_drop (the share of media packets, 0 to 1, that
the P2P proxy and the gateway lose, spread evenly: for the call-quality
indicator), whole_contact_list (kept across restart, as echo)}; offline
{user, count, sender, text (with %d for the message's place)} -> {queued};
offline_state {user} -> {queued (not acknowledged),
delivered (602 sent, all log-ons), acknowledged (distinct), repeated_acks,
logons};
proxied -> {packets: {"caller-callee": packets passed}, dropped: {..: media
packets lost}} ("PROXY open ..");
keepalive -> {user: {interval (the seconds in force), overstay (the longest
a message of the user came after its interval ran out, in seconds of the
real clock)}} of the logged-on users;
disconnect {user} -> {dropped} (close every TCP link and forget every
client, or only the named user's); restart (disconnect,
forget the sessions and the script); accounts -> the table with who is on;
reports {kind} -> {reports: [the statistics reports (message 20) clients
sent, of that kind when one is given: usage {user, taken, counters {Starts ..
ConnP2P}, more [the other twelve], version}, heartbeat, bandwidth, call,
contacts, other]} (reports.py; event "REPORT kind=.. user=.." with the usage
counters); caller_id {user, number, withheld} (the account's own caller-ID
number, the VoIP-in number of its UserInfoV2, and whether it is withheld;
a profile the client sends (9) sets both again, event "PROFILE user=..
numbers=.. voip_in=.. withheld=yes|no"); balance {user, amount, currency} (the account's balance, in 1/100000 of the
currency unit, a credit negative; a logged-on client gets it at once as 115;
event "BALANCE user=.. amount=.. currency=.."); ring, hangup, hold, contacts,
incoming: calls and contacts that the service starts toward a client
(incoming.py); callees, answered: calls the service answers (answering.py); calls, pstn_media, sms: the call side (call_side.py); verify: the
caller-ID verification (verification.py).
"""
import argparse
import ipaddress
import json
import os
import socket
import struct
import sys
import threading
import time

sys.dont_write_bytecode = True  # the source tree stays clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import call_side  # noqa: E402
import control  # noqa: E402
import element_decoder  # noqa: E402
import incoming  # noqa: E402
import linkcipher  # noqa: E402
import reports  # noqa: E402
import sigwire  # noqa: E402
import verification  # noqa: E402
import accounts  # noqa: E402
import answering  # noqa: E402
from account_side import ONLINE, RESULT_BAD_LOGON, RESULT_OK, AccountSide  # noqa: E402
from offline_side import OfflineSide  # noqa: E402
from kept_accounts import KeptAccounts  # noqa: E402
from accounts import demo_accounts, demo_directory, parse_accounts  # noqa: E402,F401
from sar import SarEnd  # noqa: E402

RESULT_UNKNOWN_SESSION = 7
START_FORWARD_INFO = 67
DISPLAY_PICTURE_CHECKSUM = 141  # a contact's picture as the server knows it
USER_SERVER_STATS = 119         # eight figures of the service that the status bar shows


# --- sessions and links ----------------------------------------------------------------

class Session:
    def __init__(self, session_id, key):
        self.id = session_id
        self.key = key
        self.user = ""
        self.logged_on = False
        self.status = ONLINE
        self.sequence = 0
        # What the relay tells peers of this client (ClientIdentifierV1).
        self.client_identifier = (0x434C, session_id)


MEDIA_INFO_V2 = 50
USE_P2P_PROXY = 84


def is_call_setup(message):
    """A 301 that sets up a call, not a session of another kind."""
    kind = message.find(sigwire.SESSION_TYPE)
    return kind is None or struct.unpack(">H", kind)[0] == 1


def with_media_address(data, address, port):
    """The message with both addresses of its MediaInfoV2 record replaced
    (after the NAT type: private address, private port, public address,
    public port; addresses as held, ports as 32-bit numbers)."""
    held = ipaddress.IPv4Address(address).packed
    def change(body):
        if len(body) < 18:
            return body
        return body[:2] + held + struct.pack(">I", port) + held + struct.pack(">I", port) + body[18:]
    return sigwire.with_element(data, MEDIA_INFO_V2, change)


class P2PProxy:
    """The service's P2P proxy for one call: a UDP socket of its own between
    the caller's and the callee's addresses, passing each packet to the other."""

    def __init__(self, server, first, second):
        self.server = server
        self.ends = {first: second, second: first}
        self.packets = 0
        self.dropped = 0
        self.thinning = call_side.Thinning()
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind((server.address, 0))
        self.port = self.udp.getsockname()[1]
        self.closed = False
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while not self.closed:
            try:
                data, source = self.udp.recvfrom(65536)
            except OSError:
                return
            other = self.ends.get(source)
            if other is None:
                self.server.event("PROXY stray packet from %s:%d" % source)
                continue
            with self.server.lock:
                self.packets += 1
                # media only: the link's probes and messages keep it up
                if data[:1] and data[0] & 0xC0 == 0x40 and self.thinning.lose(call_side.media_drop(self.server)):
                    self.dropped += 1
                    continue
            try:
                self.udp.sendto(data, other)
            except OSError:
                pass

    def close(self):
        self.closed = True
        self.udp.close()


class Link:
    """One client: a UDP address (through the reliable layer or one message a
    datagram) or a TCP connection, with its session."""

    def __init__(self, server, kind, address, connection=None):
        self.server = server
        self.kind = kind
        self.address = address
        self.connection = connection
        self.sar = None
        self.plain = False
        self.session = None
        self.lost = False
        self.heard = time.monotonic()
        # The client's heartbeat interval in seconds, as it stands on the
        # wire (None: none known yet), and the longest a message came later
        # than that interval allowed, in seconds of the demo's real clock.
        self.interval = None
        self.overstay = 0.0
        self.write_lock = threading.Lock()

    def name(self):
        return "%s:%d" % self.address

    def key(self):
        return self.session.key if self.session is not None else self.server.key

    def transmit(self, data):
        """One message onto the wire, now."""
        try:
            if self.kind == "tcp":
                with self.write_lock:
                    self.connection.sendall(struct.pack(">IB", len(data), 3) + data)
            elif self.sar is not None:
                self.sar.send(data)
            else:
                self.server.udp.sendto(data, self.address)
        except OSError:
            pass

    def seal(self, data):
        """Enciphers after the flags byte when the flags ask for it."""
        key = self.key()
        if data and data[0] & 1 and key:
            return data[:1] + linkcipher.rc4(key, data[1:])
        return data

    def send(self, message, answer=True):
        session = self.session
        if session is not None:
            session.sequence += 1
            message.sequence = session.sequence
        enciphered = session is not None and message.type != 203
        self.server.event("SENT type=%d to %s" % (message.type, self.name()))
        self.server.out(self, self.seal(message.encode(encrypted=enciphered)), answer)


class Server(AccountSide, OfflineSide):
    def __init__(self, address, udp_port, tcp_port, relay_address, accounts, echo=False, whole_contact_list=False):
        self.lock = threading.RLock()
        self.address = address
        self.accounts = accounts
        self.events = []
        self.received = []
        self.relayed = []
        self.key = None              # the echo mode's key, from the key command
        self.links = {}              # UDP address -> Link
        self.tcp_links = []
        self.last_link = None
        self.sessions = {}
        self.users = {}              # user -> the Link it is logged on with
        self.pictures = {}           # user -> the checksum of the display picture announced
        self.keeper = None           # where the users' changes are kept between runs (--keep)
        self.reports = []            # the statistics reports (20) clients sent, kept across restarts
        self.next_session = 0x5000
        self.held = []
        self.relay_pairs = {}        # relay id -> [connections]
        self.proxies = {}            # (caller, callee) -> P2PProxy of their call
        self.sink = None             # where blocked direct links lead
        self.offline = {}            # user -> {number: (sender, text)} not acknowledged yet
        self.offline_counts = {}     # user -> {"delivered", "acknowledged", "repeated_acks", "logons"}
        self.next_offline = 1
        self.settings = {}
        self.reset_script()
        self.settings["echo"] = echo
        self.settings["whole_contact_list"] = whole_contact_list
        self.call_side = call_side.CallSide(self)
        self.verification = verification.Verification(self)
        self.incoming = incoming.Incoming(self)
        self.answering = answering.Answering(self)
        self.udp, self.tcp_port = self.bind_udp(address, udp_port, tcp_port)
        self.tcp_listener = None
        self.relay_address = relay_address
        threading.Thread(target=self.udp_loop, daemon=True).start()
        threading.Thread(target=self.ticker, daemon=True).start()
        if relay_address:
            self.listen(relay_address, self.relay_connection)

    def reset_script(self):
        self.settings.update({"drop": 0, "delay": 0.0, "silent": False, "hold": False,
                              "answer_queries": True, "mail_result": 1, "connect_results": [], "logon_result": None,
                              "hb_unit": 2, "hb_value": 10000, "hb102": None, "server_version": "1.0.1",
                              "idle_timeout": 60.0, "clock_scale": 1, "search_chunk": 2, "search_limit": 50,
                              "search_extra": [], "block_direct": False, "forward": {}, "media_drop": 0, "lose_acks": False})

    @staticmethod
    def bind_udp(address, udp_port, tcp_port):
        """The UDP socket; with TCP port 0 one whose number is free for TCP too."""
        for _ in range(50):
            udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                udp.bind((address, udp_port))
            except OSError as error:
                udp.close()
                raise OSError(error.errno, "UDP %s:%d: %s" % (address, udp_port, error.strerror)) from None
            if tcp_port != 0:
                return udp, tcp_port
            port = udp.getsockname()[1]
            probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            try:
                probe.bind((address, port))
                return udp, port
            except OSError:
                udp.close()
            finally:
                probe.close()
        raise OSError("no port free for both UDP and TCP")

    def event(self, text):
        with self.lock:
            self.events.append(text)

    # --- sending, with the scripted delay and hold ---------------------------------------

    def out(self, link, data, answer=True):
        with self.lock:
            if answer and self.settings["hold"]:
                self.held.append((link, data))
                return
            delay = self.settings["delay"] if answer else 0
        if delay > 0:
            threading.Timer(delay, self.later, args=(link, data)).start()
        else:
            link.transmit(data)

    def later(self, link, data):
        with self.lock:
            link.transmit(data)

    # --- UDP -------------------------------------------------------------------------------

    def udp_loop(self):
        while True:
            try:
                data, peer = self.udp.recvfrom(65536)
            except OSError:
                continue  # an ICMP answer to an earlier datagram
            with self.lock:
                if self.settings["drop"] > 0:
                    self.settings["drop"] -= 1
                    continue
                link = self.links.get(peer)
                if link is None:
                    link = self.links[peer] = Link(self, "udp", peer)
                    link.plain = data[0:1] in (b"\0", b"\1")
                # A signalling message opens with its flags byte (0 or 1), a
                # packet of the reliable layer with flags that never are; a
                # client that connects anew may have changed its way.
                if not link.plain and data[0:3] == b"\0\0\x25":
                    link.plain, link.sar = True, None
                elif link.plain and data[0:1] not in (b"\0", b"\1"):
                    link.plain = False
                if not link.plain and link.sar is None:
                    link.sar = SarEnd(lambda p, peer=peer: self.udp.sendto(p, peer),
                                      lambda m, first, link=link: self.receive(link, m))
                if link.plain:
                    self.receive(link, data)
                else:
                    link.sar.receive(data)

    def allowance(self, link, grace=True):
        """Seconds of the real clock a client may stay silent: its heartbeat
        interval, and with the grace the idle time beyond it (a heartbeat
        that is late, or whose answer was lost, which the client itself
        waits for a minute), both on the demo's scaled clock."""
        seconds = (link.interval or 0.0) + (self.settings["idle_timeout"] if grace else 0.0)
        return seconds / max(float(self.settings["clock_scale"]), 1e-9)

    def heard_from(self, link):
        """A message of the client: how late it came is kept."""
        now = time.monotonic()
        if link.interval is not None:
            link.overstay = max(link.overstay, now - link.heard - self.allowance(link, grace=False))
        link.heard = now

    def take_interval(self, link, unit, value, unknown=None):
        """The client's heartbeat interval from an interval element as the
        client reads one (unit 2 ms, 3 s, 4 min, 5 h; another unit gives the
        client's own default); a value of 0 or less changes nothing."""
        seconds = {2: 0.001, 3: 1, 4: 60, 5: 3600}.get(unit)
        if value <= 0 or (seconds is None and unknown is None):
            return
        link.interval = value * seconds if seconds is not None else unknown

    def ticker(self):
        while True:
            time.sleep(0.2)
            with self.lock:
                now = time.monotonic()
                for link in list(self.links.values()):
                    # A UDP client that went away without a word: offline and
                    # forgotten once it stayed silent past its own heartbeat
                    # interval and the grace; should it come back, its
                    # messages go unanswered and it connects again.
                    if now - link.heard > self.allowance(link):
                        if link.session is not None and link.session.logged_on:
                            self.event("GONE user=%s silent=%.1fs interval=%s" % (
                                link.session.user, now - link.heard, link.interval))
                        self.lose(link)
                        self.links.pop(link.address, None)
                        continue
                    if link.sar is None:
                        continue
                    link.sar.tick()
                    if link.sar.went_down:
                        session = link.session
                        self.event("SAR DOWN %s user=%s unacknowledged=%d" % (
                            link.name(), session.user if session is not None else "-", link.sar.down_unacked))
                        self.lose(link)
                        self.links.pop(link.address, None)

    # --- TCP -------------------------------------------------------------------------------

    def listen(self, address, handler):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            listener.bind((address, self.tcp_port))
        except OSError as error:
            listener.close()
            raise OSError(error.errno, "TCP %s:%d: %s" % (address, self.tcp_port, error.strerror)) from None
        listener.listen(16)

        def accept():
            while True:
                conn, peer = listener.accept()
                threading.Thread(target=handler, args=(conn, peer), daemon=True).start()

        threading.Thread(target=accept, daemon=True).start()
        return listener

    def listen_tcp(self):
        if self.tcp_listener is None:
            self.tcp_listener = self.listen(self.address, self.server_connection)

    @staticmethod
    def frames(conn, write_lock):
        """Mode-1 frames' payloads; keep-alive requests answered."""
        pending = b""
        while True:
            while len(pending) >= 5:
                n, control_byte = struct.unpack_from(">IB", pending)
                if control_byte != 3:
                    pending = pending[5:]
                    if control_byte == 1:
                        with write_lock:
                            conn.sendall(struct.pack(">IB", 0, 2))
                    continue
                if len(pending) < 5 + n:
                    break
                yield pending[5:5 + n]
                pending = pending[5 + n:]
            data = conn.recv(65536)
            if not data:
                return
            pending += data

    def server_connection(self, conn, peer):
        link = Link(self, "tcp", peer, conn)
        with self.lock:
            self.tcp_links.append(link)
        self.event("ACCEPT")
        try:
            for payload in self.frames(conn, link.write_lock):
                self.receive(link, payload)
        except OSError:
            pass
        with self.lock:
            self.lose(link)
            if link in self.tcp_links:
                self.tcp_links.remove(link)
        self.event("CLOSE")

    def relay_connection(self, conn, peer):
        relay_id = None
        lock = threading.Lock()
        try:
            for payload in self.frames(conn, lock):
                if relay_id is None:
                    if len(payload) < 2:
                        continue
                    relay_id = payload[:2]
                    with self.lock:
                        self.relay_pairs.setdefault(relay_id, []).append(conn)
                with self.lock:
                    partners = [c for c in self.relay_pairs.get(relay_id, []) if c is not conn]
                    self.relayed.append(payload.hex())
                if payload[:2] == relay_id:
                    payload = payload[2:]
                for partner in partners:
                    partner.sendall(struct.pack(">IB", len(payload), 3) + payload)
        except OSError:
            pass

    # --- receiving -------------------------------------------------------------------------

    def receive(self, link, data):
        with self.lock:
            self.take_message(link, data)
            self.keep()

    def take_message(self, link, data):
        with self.lock:
            if not data:
                return
            self.heard_from(link)
            key = link.key()
            if data[0] & 1:
                if not key:
                    self.event("UNREADABLE enciphered without a session")
                    return
                data = data[:1] + linkcipher.rc4(key, data[1:])
            self.received.append({"transport": link.kind, "client": link.name(), "flags": data[0],
                                  "body": data[1:].hex()})
            self.last_link = link
            if self.settings["echo"]:
                if not self.settings["silent"]:
                    self.out(link, link.seal(data[:1] + b"re:" + data[1:]))
                return
            try:
                message = sigwire.decode(data)
            except sigwire.WireError as error:
                self.event("UNDECODABLE %s" % error)
                return
            self.record(link, message, data[0] & 1)
            if message.type in (2, 20) and message.read_interval() is not None:
                # what the client announces of its heartbeat: its own interval
                # (2) or the binding-lifetime test's result (20)
                self.take_interval(link, *message.read_interval())
            if self.settings["silent"]:
                return
            if message.p2p and message.type != 203:
                self.relay(link, message, data)
            else:
                self.answer(link, message)

    def record(self, link, message, enciphered):
        parts = ["RECV type=%d seq=%d session=%d user=%s enc=%d link=%s" %
                 (message.type, message.sequence, message.session, message.user or "-", enciphered, link.kind)]
        query = message.read_query_id()
        if query is not None:
            parts.append("query=%d" % query)
        interval = message.read_interval()
        if interval is not None:
            parts.append("hb=%d,%d" % interval)
        reason = message.read_reason()
        if reason is not None:
            parts.append("reason=%d" % reason[0])
        status = message.read_userstatus()
        if status is not None:
            parts.append("status=%d,%d" % (status[0], 1 if status[1] else 0))
        window = message.read_window_msg()
        if window is not None:
            parts.append("window=%d,%d,%s" % window)
        password = message.read_string(sigwire.PASSWORD)
        if password is not None:
            parts.append("password=%s" % password)
        self.event(" ".join(parts))

    # --- the relay between two logged-on clients ------------------------------------------------

    def relay(self, link, message, data):
        session = link.session
        if session is None or not session.logged_on or message.session != session.id or \
                message.user != session.user:
            self.event("REFUSED type=%d from %s: not the account of this link" % (message.type, message.user))
            return
        if self.incoming.relayed(link, message) or self.answering.relayed(link, message):
            return
        target_user = message.read_string(sigwire.USERNAME)
        if target_user is None:
            destination = message.read_destination()
            target_user = destination[1] if destination else None
        legs = self.settings["forward"].get(target_user) if message.type == 301 else None
        if legs is not None:
            self.forward_call(link, message, target_user, legs)
            return
        if message.type == 301 and is_call_setup(message) and self.answering.takes(target_user):
            self.answering.setup(link, message, target_user)
            return
        if message.type == 301 and is_call_setup(message) and target_user and not self.known_user(target_user):
            self.not_found(link, message, target_user)
            return
        target = self.logged_on_link(target_user) if target_user else None
        if target is None or target.lost:
            self.event("REFUSED type=%d from %s: %s is not logged on" % (message.type, session.user, target_user))
            return
        self.event("RELAY type=%d from=%s to=%s" % (message.type, session.user, target_user))
        # Passed on as the sender wrote it, enciphered with the receiver's key,
        # except that it names the sending client: the sender echoes the
        # receiver's identifier there, or none before it learnt one, and the
        # receiver finds its session by the sender's identifier. Its SourceV3
        # names the sender's party as the service knows it: a user cannot
        # pass itself off as a SIP party, whose calls run in clear.
        data = sigwire.with_client_identifier(data, *session.client_identifier)
        sender = self.accounts.get(session.user)
        data = sigwire.with_source_type(data, call_side.SIP if answering.is_sip_party(sender) else 1)
        # What the server passes on is a message of the receiver's session.
        data = sigwire.with_session(data, target.session.id)
        data = self.route_media(link, target, message, data)
        self.out(target, target.seal(data), answer=False)

    def logged_on_link(self, user):
        """The link of a logged-on user; a name in other letter case names
        the same user (the echo test calls "ECHO123")."""
        link = self.users.get(user)
        if link is None:
            link = next((l for name, l in self.users.items() if name.lower() == user.lower()), None)
        return link

    def known_user(self, name):
        """An account, or one of the directory's people (who never log on)."""
        return accounts.find(self.accounts, name) is not None or \
            any(p["user"].lower() == name.lower() for p in demo_directory())

    def not_found(self, link, message, callee):
        """A call to a user the service does not know: the caller is told so
        (302, result 3), in the call's own slot."""
        self.event("NOTFOUND from=%s to=%s" % (link.session.user, callee))
        answer = self.reply(link, 302)
        answer.add(sigwire.CALL_ID, call_side.as_call_id(message.find(sigwire.CALL_ID)))
        link.send(answer.result(RESULT_BAD_LOGON, 0, ""))

    def forward_call(self, link, message, callee, legs):
        """The callee forwards its calls to other users: the caller is told
        so (302, result 31, StartForwardInfoV1 with up to three users) and
        places a leg to each itself."""
        self.event("FORWARD from=%s to=%s legs=%s" % (link.session.user, callee, ",".join(legs)))
        names = (list(legs) + ["", "", ""])[:3]
        forward = sigwire.w_bool(False) + sigwire.w_bool(False) + b"".join(sigwire.w_string(n) for n in names)
        answer = self.reply(link, 302)
        answer.add(sigwire.CALL_ID, call_side.as_call_id(message.find(sigwire.CALL_ID)))
        answer.result(31, 0, "forwarded")
        answer.add(START_FORWARD_INFO, forward)
        link.send(answer)

    def route_media(self, link, target, message, data):
        """Where a relayed media record leads: through the call's P2P proxy
        when the message asks for it, else (with block_direct) to a socket
        that drops everything, so that no direct link forms."""
        if not message.has(MEDIA_INFO_V2) or message.type not in (301, 302):
            return data
        pair = (link.session.user, target.session.user) if message.type == 301 else \
            (target.session.user, link.session.user)
        if message.has(USE_P2P_PROXY):
            proxy = self.proxies.get(pair)
            if message.type == 301 or proxy is None:
                if proxy is not None:
                    proxy.close()
                proxy = P2PProxy(self, link.address, target.address)
                self.proxies[pair] = proxy
                self.event("PROXY open %s-%s port=%d" % (pair[0], pair[1], proxy.port))
            return with_media_address(data, self.address, proxy.port)
        if self.settings["block_direct"]:
            if self.sink is None:
                self.sink = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                self.sink.bind((self.address, 0))
            return with_media_address(data, self.address, self.sink.getsockname()[1])
        return data

    # --- answering -------------------------------------------------------------------------------

    @staticmethod
    def reply(link, mtype):
        session = link.session
        return sigwire.Message(mtype, session.id if session else 0, user=session.user if session else "")

    def answer(self, link, message):
        t = message.type
        if t == 203:
            self.connect_answer(link, message)
            return
        session = link.session
        if session is None or message.session != session.id:
            # A session this server does not know: it was restarted, or never
            # saw the client's connect message.
            link.send(sigwire.Message(t + 100, message.session, user=message.user).result(
                RESULT_UNKNOWN_SESSION, 0, "unknown session"))
            return
        if session.logged_on and (self.incoming.answer(link, message) or self.call_side.answer(link, message)):
            return
        if session.logged_on and self.verification.answer(link, message):
            return
        if t in (1, 3):
            self.logon(link, message, register=t == 3)
        elif t == 2:
            answer = self.reply(link, 102)
            if self.settings["hb102"]:
                answer.interval(*self.settings["hb102"])
                # the client takes it, an unknown unit as 15 s
                self.take_interval(link, *self.settings["hb102"], unknown=15.0)
            link.send(answer)
        elif t == 4:
            link.send(self.reply(link, 104))
            self.lose(link)
        elif t == 603 and session.logged_on and message.read_queued_number() is not None:
            self.acknowledge(session.user, message.read_queued_number())
        elif t == 11 and session.logged_on:
            self.change_password(link, message)
        elif t == 16 and session.logged_on and message.read_userstatus() is not None:
            session.status = message.read_userstatus()[0]
            answer = self.reply(link, 116).result(RESULT_OK, 0, "").user_status(session.status)
            if message.read_query_id() is not None:
                answer.query_id(message.read_query_id())
            link.send(answer)
            self.tell_watchers(session.user)
        elif t == 5 and session.logged_on and message.read_query_id() is not None and self.settings["answer_queries"]:
            self.add_contact(link, message)
        elif t == 10 and session.logged_on:
            self.modify_contact(link, message)
        elif t == 8 and session.logged_on and message.read_query_id() is not None and \
                (message.read_search() is not None or message.read_search_kind() is not None) and \
                self.settings["answer_queries"]:
            self.search(link, message)
        elif t == 20 and session.logged_on:
            report = reports.read(session.user, message)
            self.reports.append(report)
            self.event(reports.describe(report))
        elif t == 35 and session.logged_on and message.read_picture_checksum() is not None:
            self.picture_changed(session.user, message.read_picture_checksum())
        elif t == 7 and session.logged_on:
            self.approve(link, message)
        elif t == 6 and session.logged_on:
            self.delete_contact(link, message)
        elif t == 24 and session.logged_on and message.read_query_id() is not None and \
                self.settings["answer_queries"]:
            self.add_group(link, message)
        elif t == 26 and session.logged_on:
            self.delete_group(link, message)
        elif t == 22 and session.logged_on and message.read_mail_request() is not None:
            self.mail(link, message)
        elif t == 9 and session.logged_on:
            self.take_profile(session.user, message)
            if message.read_query_id() is not None and self.settings["answer_queries"]:
                # a profile taken: the own data comes back with it
                answer = self.reply(link, 109).result(RESULT_OK, 0, "").query_id(message.read_query_id())
                link.send(self.own_info(answer, session.user))
        elif message.read_query_id() is not None and self.settings["answer_queries"]:
            link.send(self.reply(link, t + 100).result(RESULT_OK, 0, "").query_id(message.read_query_id()))

    def connect_answer(self, link, message):
        results = self.settings["connect_results"]
        result = results.pop(0) if results else RESULT_OK
        self.lose(link)
        answer = sigwire.Message(203)
        major, minor, build = (int(x) for x in self.settings["server_version"].split("."))
        answer.process_version(major, minor, build)
        if result != RESULT_OK:
            link.session = None
            link.send(answer.result(result, 0, "").crypto_key(b"\0"))
            return
        try:
            blob, key = linkcipher.wrap_session_key(message.read_crypto_key() or b"")
        except (ValueError, struct.error) as error:
            self.event("BADKEY %s" % error)
            link.send(answer.result(3, 0, "").crypto_key(b"\0"))
            return
        self.next_session += 1
        session = Session(self.next_session, key)
        self.sessions[session.id] = session
        answer.session = session.id
        answer.result(RESULT_OK, 0, "").crypto_key(blob)
        link.session = None  # the answer itself goes in clear
        link.send(answer)
        link.session = session

    # --- control ---------------------------------------------------------------------------------

    def push(self, c):
        link = self.users.get(c["to"]) if "to" in c else self.last_link
        if link is None or link.session is None:
            return {"error": "no client"}
        message = self.reply(link, int(c["type"]))
        if "result" in c:
            message.result(int(c["result"]), 0, c.get("text", ""))
        if "query" in c:
            message.query_id(int(c["query"]))
        if "generic" in c:
            message.generic_text(c["generic"])
        if "window" in c:
            window, number, text = c["window"]
            message.window_msg(int(window), int(number), text)
        if c.get("userinfo"):
            info = c["userinfo"] if isinstance(c["userinfo"], dict) else {}
            message.user_info(link.session.user, country=int(info.get("country", 0)))
        if "user" in c:
            message.user_name(c["user"])
        if "status" in c:
            message.user_status(int(c["status"]), bool(c.get("silent", False)))
        if "contact" in c:
            contact = c["contact"]
            message.user_info(contact["user"], contact.get("display", ""), "", status=int(contact.get("status", 0)),
                              contact_type=int(contact.get("type", 1)),
                              numbers=[tuple(n) for n in contact.get("numbers", [])])
            message.contact_group_number(int(contact.get("group", 1)))
        if "group" in c:
            group = c["group"]
            message.contact_group(int(group["number"]), group["name"], int(group.get("parent", 0)))
        if "session" in c:
            message.session = int(c["session"])
        if "interval" in c:
            message.interval(*c["interval"])
        if "picture" in c:
            message.add(DISPLAY_PICTURE_CHECKSUM, sigwire.w_u32(int(c["picture"])))
        if "server_stats" in c:
            message.add(USER_SERVER_STATS, b"".join(sigwire.w_u32(int(v)) for v in c["server_stats"][:8]))
        link.send(message, answer=False)
        return {"ok": True}

    def disconnect(self, user=None):
        """Every link, or only the links of one user's sessions; how many went."""
        dropped = 0

        def mine(link):
            return user is None or (link.session is not None and link.session.user == user)
        for link in [link for link in self.tcp_links if mine(link)]:
            try:
                link.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            link.connection.close()
            link.lost = True
            self.lose(link)
            self.tcp_links.remove(link)
            dropped += 1
        for peer, link in [(peer, link) for peer, link in self.links.items() if mine(link)]:
            link.lost = True
            self.lose(link)
            del self.links[peer]
            dropped += 1
        if user is None or (self.last_link is not None and self.last_link.lost):
            self.last_link = None
        return dropped

    def command(self, c):
        with self.lock:
            answer = self.run_command(c)
            self.keep()
            return answer

    def keep(self):
        """What the users changed, into the demo's file (--keep)."""
        if self.keeper is None:
            return
        try:
            self.keeper.save(self.accounts, self.pictures)
        except (OSError, TypeError, ValueError) as error:
            self.keeper.note("the users' changes could not be kept: %s" % error)
            self.keeper = None

    def run_command(self, c):
        cmd = c["cmd"]
        with self.lock:
            if cmd == "info":
                return {"udp_port": self.udp.getsockname()[1], "tcp_port": self.tcp_port,
                        "address": self.address}
            if cmd == "key":
                blob, key = linkcipher.wrap_session_key(bytes.fromhex(c["public"]))
                self.key = key
                return {"blob": blob.hex()}
            if cmd == "listen_tcp":
                self.listen_tcp()
                return {"ok": True}
            if cmd == "received":
                return {"messages": list(self.received)}
            if cmd == "relayed":
                return {"frames": list(self.relayed)}
            if cmd == "elements":
                return {"messages": self.elements(int(c["type"]), list(c["names"]))}
            if cmd == "proxied":
                return {"packets": {"%s-%s" % pair: proxy.packets for pair, proxy in self.proxies.items()},
                        "dropped": {"%s-%s" % pair: proxy.dropped for pair, proxy in self.proxies.items()}}
            if cmd == "events":
                events, self.events = self.events, []
                return {"events": events}
            if cmd == "send":
                if self.last_link is None:
                    return {"error": "no client yet"}
                data = bytes([c.get("flags", 0)]) + bytes.fromhex(c["body"])
                self.out(self.last_link, self.last_link.seal(data), answer=False)
                return {"ok": True}
            if cmd == "push":
                return self.push(c)
            if cmd == "script":
                return self.script(c)
            if cmd == "calls":
                return self.call_side.configure(c)
            if cmd == "pstn_media":
                media = (self.call_side.by_number.get(c["number"]) if "number" in c
                         else self.call_side.media)
                if media is None:
                    return {"frames": 0}
                hz = c.get("hz", 1000)
                ms = c.get("ms", 1000)
                return {"frames": media.frames, "sent": media.sent, "dropped": media.dropped, "gaps": media.gaps,
                        "address": media.udp.getsockname()[0], "port": media.port,
                        "codec": media.codec, "payload_types": sorted(media.payload_types),
                        "share": ([media.share(f, ms) for f in hz] if isinstance(hz, list)
                                  else media.share(hz, ms)),
                        "dtmf": media.digits() if c.get("dtmf") else ""}
            if cmd == "reports":
                return {"reports": [r for r in self.reports if c.get("kind") in (None, r["kind"])]}
            if cmd == "sms":
                return {"messages": list(self.call_side.messages)}
            if cmd == "verify":
                return self.verification.configure(c)
            if cmd == "balance":
                return self.set_balance(c)
            if cmd == "caller_id":
                return self.set_caller_id(c)
            if cmd in ("ring", "hangup", "hold", "contacts", "incoming"):
                return self.incoming.command(c)
            if cmd in ("callees", "answered"):
                return self.answering.command(c)
            if cmd == "disconnect":
                return {"ok": True, "dropped": self.disconnect(c.get("user"))}
            if cmd == "restart":
                self.disconnect()
                self.sessions = {}
                self.users = {}
                self.held = []
                self.reset_script()
                self.verification.reset()
                self.incoming.reset()
                self.answering.reset()
                self.event("RESTARTED")
                return {"ok": True}
            if cmd == "offline":
                queue = self.offline.setdefault(c["user"], {})
                for place in range(int(c.get("count", 1))):
                    text = c.get("text", "offline %d")
                    queue[self.next_offline] = (c.get("sender", "bob"), text % place if "%d" in text else text)
                    self.next_offline += 1
                return {"queued": len(queue)}
            if cmd == "offline_state":
                return dict(self.counts(c["user"]), queued=len(self.offline.get(c["user"], {})))
            if cmd == "accounts":
                return {"accounts": {user: dict(account, status=self.presence(user))
                                     for user, account in self.accounts.items()}}
            if cmd == "keepalive":
                return {user: {"interval": link.interval, "overstay": round(link.overstay, 3)}
                        for user, link in self.users.items() if not link.lost}
        return {"error": "unknown command"}

    def elements(self, mtype, names):
        """The named elements of every message of the type received so far,
        read as element_decoder.py reads them ("NAME=fields|..."; "-" absent,
        "+" present without a body)."""
        found = []
        for received in self.received:
            data = bytes([received["flags"] & ~1]) + bytes.fromhex(received["body"])
            try:
                if sigwire.decode(data).type != mtype:
                    continue
                found.append(element_decoder.describe(data.hex(), names).split("|", 2)[2])
            except (sigwire.WireError, KeyError, ValueError) as error:
                found.append("ERROR " + str(error))
        return found

    def script(self, c):
        for name in ("echo", "drop", "delay", "silent", "answer_queries", "logon_result", "hb_unit",
                     "hb_value", "hb102", "server_version", "idle_timeout", "clock_scale", "search_chunk",
                     "search_limit", "search_extra", "block_direct", "mail_result", "forward", "media_drop",
                     "lose_acks", "whole_contact_list"):
            if name in c:
                self.settings[name] = c[name]
        if "connect_results" in c:
            self.settings["connect_results"] = list(c["connect_results"])
        if c.get("close"):
            for link in self.tcp_links:
                try:
                    link.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            self.tcp_links = []
        if "hold" in c:
            self.settings["hold"] = bool(c["hold"])
            if not c["hold"]:
                held, self.held = self.held, []
                for link, data in held:
                    link.transmit(data)
        return {"ok": True}


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--address", default="127.0.0.1")
    ap.add_argument("--udp-port", type=int, default=0, help="0: any free port")
    ap.add_argument("--tcp-port", type=int, default=443, help="0: the UDP port's number")
    ap.add_argument("--tcp-later", action="store_true", help="listen on TCP only when told (listen_tcp)")
    ap.add_argument("--relay-address", default=None)
    ap.add_argument("--echo", action="store_true", help="answer every message with 're:' and itself")
    ap.add_argument("--whole-contact-list", action="store_true",
                    help="at log-on, the contacts as lists in as few messages 107 as they fit, not one each")
    ap.add_argument("--accounts", default=None, help="a JSON file: user -> account (see demo_accounts)")
    ap.add_argument("--account", action="append", default=[], metavar="USER:PASSWORD[:DISPLAY]",
                    help="an account without contacts, in place of the demo table (repeats)")
    ap.add_argument("--control-port", type=int, default=0)
    ap.add_argument("--keep", default=None, metavar="FILE",
                    help="keep what the users change (profiles, contacts, groups, passwords, new accounts) in "
                         "FILE between runs")
    ap.add_argument("--pstn-rates", default=None,
                    help="a JSON file: number prefix -> [fee, rate, interval s, value] (millionths a minute), "
                         "then optionally the notice of its price (1 free days over, 2 fair use exceeded)")
    a = ap.parse_args(argv)
    table, pictures, keeper = parse_accounts(a.accounts, a.account), {}, None
    if a.keep:
        keeper = KeptAccounts(a.keep)
        table, pictures = keeper.open(table)
    try:
        server = Server(a.address, a.udp_port, a.tcp_port, a.relay_address, table, echo=a.echo,
                        whole_contact_list=a.whole_contact_list)
        if not a.tcp_later:
            server.listen_tcp()
    except OSError as error:
        print("the demo service cannot listen on %s" % (error.strerror or error), file=sys.stderr, flush=True)
        sys.exit(1)
    with server.lock:
        server.pictures, server.keeper = pictures, keeper
    if a.pstn_rates:
        with open(a.pstn_rates, encoding="utf-8") as rates:
            server.call_side.configure({"pstn_rates": json.load(rates)})
    control.serve(server.command, a.control_port)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
