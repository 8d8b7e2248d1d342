"""What the service starts toward a logged-on client, played for the client's
tests and written from the wire formats alone:

- a call from a telephone number: the gateway's call set-up (301 without the
  P2P flag, CallIdV1 naming a position of the service's own), its tone played
  into the call once the client has accepted (the client rings at the first
  media), and the client's 302 to 306 followed;
- a call from a user for whom nobody is logged on: the double plays that
  user's client, a P2P call set-up with an RSA exchange key and a media
  address of its own; once the client has accepted, NAT probes on that
  address are the caller's test message and the client rings; its later
  messages come over that link (the reliable layer behind the connection
  index, enciphered with the session key the client made) or through the
  server;
- a call from a SIP party: the service's SIP gateway sets the call up (301
  without the P2P flag, naming the party by a client identifier and a call
  id of its own) with a SourceV3 of party type 3 and no key (a SIP party
  knows nothing of the clients' key exchange), its media record on a UDP
  socket of the gateway's own named as the call's P2P proxy (UseP2PProxyV1)
  and G.711 A-law; its later messages come as a peer's. Once the client has
  accepted, the party rings (303) and the client rings; from the client's
  304 on the gateway plays its tone into the call in clear, in the compact
  form, and keeps what the client sends. With over (the number of a
  connected call from a scripted user) the same set-up goes to the client
  over that user's peer link instead, as a hostile peer would send it;
- contacts sent by such a user: a P2P session of type 2; the client's
  accepting 302 is followed by one 310 with a UserInfoV2 per contact and the
  end 305.

Control: ring {to, from, kind "phone", "user" or "sip", hidden, codecs, tone,
over (a SIP party's), version [major, minor, build] of a user's program
(null: its set-up names none)} -> {call}; hangup {call, cause, text} (the
far end releases with 305); hold
{call, on} (a connected user's call: the caller holds with 307, resumes with
308); contacts
{to, from, display, contacts [{user, display, type, numbers [[kind,
number]..]}]} -> {call}; incoming -> {calls: [{call, kind, to, from, state,
result, cause, media, codec, share}]} (state offered, accepted, refused,
ringing, connected, released, hung up, sent; media: the frames the client
sent; codec: the kind the client's answer named; share: of the last ms of
what a telephone line or SIP party received from the client, at hz; incoming
takes hz and ms). Events: "RING call=.. to=..
from=.. kind=..[ over=..]", "RING answer call=.. result=.. cause=..", "RING ringing call=..",
"RING connected call=..", "RING released call=.. cause=..", "RING confirmed
call=..", "RING hangup call=.. cause=..", "RING hold call=.. on=1|0", "CONTACTS call=.. to=.. from=..
count=..", "CONTACTS answer call=.. result=.. cause=..", "CONTACTS sent
call=..".
"""
import hashlib
import hmac
import ipaddress
import secrets
import socket
import struct
import threading
import time

import accounts
import call_side
import linkcipher
import sigwire
from sar import SarEnd

SOURCE_V3 = 112
MEDIA_INFO_V1 = 16
MEDIA_INFO_V2 = 50
END_CAUSE = 18
RESPONSE_REQUIRED = 27
DATE_TIME = 30
SAR_ENABLED = 70
PEER_VERSION = (4, 1, 500)    # what a scripted user's client says it is
SESSION_CALL = 1
SESSION_CONTACTS = 2
PHONE = 2
USER = 1
SIP = call_side.SIP
USE_P2P_PROXY = 84
PROBE_PERIOD = 0.25
PROBE_TAG = 8                 # bytes of the keyed probe's tag
KEYED_PROBE = 2 + 12 + PROBE_TAG
PROBE_FOR = 10.0              # seconds a caller probes before it gives up
GATEWAY_CODECS = [1, 4]       # G.711 A-law and mu-law: what a telephone line offers


def source(kind, name, hidden=False):
    """SourceV3: party type, source flag, number or user name, hidden, tag."""
    return sigwire.w_u16(kind) + sigwire.w_bool(False) + sigwire.w_string(name) + sigwire.w_bool(hidden) + \
        sigwire.w_u16(0)


def now_stamp():
    t = time.localtime()
    return struct.pack(">6H", t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec)


def read_call_id(message):
    """(flag, id) of CallIdV1, or None."""
    body = message.find(sigwire.CALL_ID)
    return None if body is None or len(body) != 5 else (body[0] != 0, struct.unpack(">i", body[1:])[0])


def read_cause(message):
    body = message.find(END_CAUSE)
    return None if body is None else struct.unpack(">H", body[:2])[0]


class ScriptedPeer:
    """The network side of a scripted user's client: an exchange key, a UDP
    socket named in its media record, the NAT probes that make the link, and
    the reliable layer on it that carries the client's direct messages."""

    def __init__(self, server, index, deliver):
        self.server = server
        self.index = index
        self.deliver = deliver          # (decoded message) -> None, under the server's lock
        self.key = linkcipher.ExchangeKey()
        self.session_key = None
        self.client = None              # the client's media address
        self.client_index = None
        self.sar = None
        self.media = 0                  # media packets the client sent here
        self.token = secrets.randbits(32) | 1
        self.round = 0                  # this side's probe round
        self.client_round = 0           # the newest round the client's keyed probes named
        self.probing = False
        self.closed = False
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind((server.address, 0))
        threading.Thread(target=self.receive, daemon=True).start()

    def record(self, codecs):
        address = ipaddress.IPv4Address(self.server.address).packed
        return call_side.offer(codecs, address, self.udp.getsockname()[1], connection=0x40 | self.index)

    def learn(self, answer):
        """What the client's accepting 302 tells: its session key, made for
        this peer's exchange key, and its media address and index."""
        blob = answer.read_crypto_key()
        if blob:
            try:
                self.session_key = self.key.unwrap(blob)
            except ValueError as error:
                self.server.event("PEER unreadable session key: %s" % error)
        record = answer.find(MEDIA_INFO_V2)
        self.client_index = call_side.read_connection(record)
        if self.client is None:
            self.client = call_side.read_media_address(record)

    def start_probing(self):
        """Probes of state 1 until the client answers over the link or the
        time is up: the client learns the address and takes them as the
        caller's test message."""
        self.probing = True

        def run():
            deadline = time.monotonic() + PROBE_FOR
            while self.probing and not self.closed and time.monotonic() < deadline:
                self.probe(1)
                time.sleep(PROBE_PERIOD)

        threading.Thread(target=run, daemon=True).start()

    def probe_tag(self, text):
        """A keyed probe's tag: HMAC-MD5 under the first 32 bytes of the
        session key's stream, over "probe" and the probe up to the tag."""
        secret = linkcipher.rc4(self.session_key, bytes(32))
        return hmac.new(secret, b"probe" + text, hashlib.md5).digest()[:PROBE_TAG]

    def probe(self, state):
        """A keyed link's probe names this side's token, a new round and the
        client's newest round it answers; only such an answer moves the
        client's path. Without a session key, the two-byte form."""
        if self.client is None or self.client_index is None:
            return
        packet = bytes([0x80 | self.client_index, state])
        if self.session_key is not None:
            self.round = (self.round + 1) & 0xFFFFFFFF or 1
            packet += struct.pack(">III", self.token, self.round, self.client_round)
            packet += self.probe_tag(packet)
        try:
            self.udp.sendto(packet, self.client)
        except OSError:
            pass

    def read_probe(self, data):
        """The state of a client's probe this side takes, or None."""
        if len(data) == 2:
            return data[1]
        if len(data) != KEYED_PROBE or self.session_key is None:
            return None
        if not hmac.compare_digest(self.probe_tag(data[:-PROBE_TAG]), data[-PROBE_TAG:]):
            return None
        self.client_round = struct.unpack(">I", data[6:10])[0]
        return data[1]

    def receive(self):
        while not self.closed:
            try:
                data, where = self.udp.recvfrom(65536)
            except OSError:
                return
            if not data:
                continue
            kind = data[0] & 0xC0
            with self.server.lock:
                self.client = where
                if kind == 0x80:
                    state = self.read_probe(data)
                    if state in (0, 1) and self.probing:
                        self.probe(state + 1)
                elif kind == 0x40:
                    self.media += 1
                elif kind == 0 and self.client_index is not None:
                    if self.sar is None:
                        self.sar = SarEnd(self.send_raw, self.message, prefix_length=1,
                                          prefix=bytes([self.client_index]))
                    self.sar.receive(data)

    def send_raw(self, packet):
        try:
            self.udp.sendto(packet, self.client)
        except OSError:
            pass

    def direct(self, message):
        """A message of this side over the link: index, flags, elements
        enciphered with the session key; False while there is no keyed link."""
        if self.client is None or self.client_index is None or self.session_key is None:
            return False
        if self.sar is None:
            self.sar = SarEnd(self.send_raw, self.message, prefix_length=1, prefix=bytes([self.client_index]))
        data = message.encode(encrypted=True)
        self.sar.send(bytes([self.client_index]) + data[:1] + linkcipher.rc4(self.session_key, data[1:]))
        return True

    def message(self, payload, first):
        """A message of the client over the link: index, flags, elements
        (enciphered with the session key when the flags say so)."""
        if len(payload) < 2:
            return
        elements = payload[2:]
        if payload[1] & 1:
            if self.session_key is None:
                self.server.event("PEER enciphered message without a session key")
                return
            elements = linkcipher.rc4(self.session_key, elements)
        try:
            message = sigwire.decode(bytes([payload[1] & ~1]) + elements)
        except sigwire.WireError as error:
            self.server.event("PEER undecodable message: %s" % error)
            return
        self.deliver(message)

    def close(self):
        self.closed = True
        self.probing = False
        self.udp.close()


class Far:
    """One call or session the service started toward a client: its far end."""

    def __init__(self, number, kind, to, frm):
        self.number = number
        self.kind = kind                # "phone", "user", "sip" or "contacts"
        self.to = to
        self.frm = frm
        self.state = "offered"
        self.result = None
        self.cause = None
        self.call_id = 0                # the position (phone) or the caller's own call id
        self.media = None               # the gateway's media of a phone call or a SIP party's
        self.codec = None               # the kind the client's answer named
        self.channel = 0                # the client's connection index
        self.peer = None                # the scripted user's client
        self.identifier = (0x5343, number)
        self.contacts = []
        self.hidden = False
        self.version = PEER_VERSION     # the scripted user's program; None: it names none

    def open(self):
        return self.state not in ("refused", "released", "confirmed", "sent")

    def describe(self, hz, ms):
        return {"call": self.number, "kind": self.kind, "to": self.to, "from": self.frm, "state": self.state,
                "result": self.result, "cause": self.cause, "codec": self.codec,
                "media": self.peer.media if self.peer else self.media.frames if self.media else 0,
                "share": self.media.share(hz, ms) if self.media and self.media.codec else 0.0}


class Incoming:
    def __init__(self, server):
        self.server = server
        self.fars = {}
        self.next_number = 0

    def reset(self):
        for far in self.fars.values():
            self.close(far)
        self.fars = {}

    # --- control --------------------------------------------------------------------------

    def command(self, c):
        cmd = c["cmd"]
        if cmd == "incoming":
            return {"calls": [far.describe(c.get("hz", 1000), c.get("ms", 1000)) for far in self.fars.values()]}
        if cmd in ("hangup", "hold"):
            far = self.fars.get(int(c["call"]))
            if far is None or not far.open() or far.kind == "contacts" or \
                    cmd == "hold" and (far.kind != "user" or far.state != "connected"):
                return {"error": "no such call"}
            if cmd == "hold":
                self.server.event("RING hold call=%d on=%d" % (far.number, 1 if c.get("on", True) else 0))
                self.send(far, 307 if c.get("on", True) else 308)
            else:
                self.hang_up(far, int(c.get("cause", 1)), c.get("text", ""))
            return {"ok": True}
        user = accounts.find(self.server.accounts, c.get("to", ""))
        link = self.server.users.get(user) if user else None
        if link is None or link.lost or link.session is None or not link.session.logged_on:
            return {"error": "not logged on"}
        self.next_number += 1
        kind = "contacts" if cmd == "contacts" else c.get("kind", "user")
        far = Far(self.next_number, kind, user, c["from"])
        far.hidden = bool(c.get("hidden"))
        if "version" in c:
            far.version = tuple(c["version"]) if c["version"] else None
        self.fars[far.number] = far
        if kind == "phone":
            self.ring_from_phone(far, link, c)
        elif kind == "sip":
            return self.ring_from_sip(far, link, c)
        elif kind == "user":
            self.ring_from_user(far, c)
        else:
            self.offer_contacts(far, c)
        return {"call": far.number}

    # --- building what the far end sends --------------------------------------------------

    def to_client(self, far, mtype):
        """A message of the far end to its client: the gateway's is the
        server's own, a user's is a peer message of that user."""
        link = self.server.users.get(far.to)
        if link is None or link.session is None:
            return None, None
        if far.kind == "phone":
            message = self.server.reply(link, mtype)
            message.add(sigwire.CALL_ID, sigwire.w_bool(True) + sigwire.w_i32(far.call_id))
            return link, message
        message = sigwire.Message(mtype, link.session.id, user=far.frm, p2p=True)
        message.user_name(far.to)
        message.add(sigwire.CLIENT_IDENTIFIER, sigwire.w_i32(far.identifier[0]) + sigwire.w_i32(far.identifier[1]))
        message.add(sigwire.CALL_ID, sigwire.w_bool(True) + sigwire.w_i32(far.call_id))
        message.add(SOURCE_V3, source(SIP if far.kind == "sip" else USER, far.frm, far.hidden))
        return link, message

    def send(self, far, mtype, build=None):
        link, message = self.to_client(far, mtype)
        if link is None:
            return
        if build is not None:
            build(message)
        link.send(message, answer=False)

    def ring_from_phone(self, far, link, c):
        taken = {f.call_id for f in self.fars.values()
                 if f is not far and f.kind == "phone" and f.to == far.to and f.open()}
        far.call_id = next(p for p in range(64) if p not in taken)
        far.media = call_side.PstnMedia(self.server, link, None, int(c.get("tone", 700)))
        v2, v1 = call_side.offer(c.get("codecs", GATEWAY_CODECS), ipaddress.IPv4Address(self.server.address).packed,
                                 far.media.port, b"\1\0\0\0")
        self.server.event("RING call=%d to=%s from=%s kind=phone" % (far.number, far.to, far.frm))
        self.send(far, 301, lambda m: m.add(SOURCE_V3, source(PHONE, far.frm, far.hidden))
                  .add(sigwire.DESTINATION, sigwire.w_u16(USER) + sigwire.w_string(far.to))
                  .add(MEDIA_INFO_V2, v2).add(MEDIA_INFO_V1, v1).add(DATE_TIME, now_stamp()))

    def ring_from_sip(self, far, link, c):
        """The SIP gateway's set-up, through the server or over the peer link
        of a connected call from a scripted user."""
        carrier = self.fars.get(int(c["over"])) if "over" in c else None
        if "over" in c and (carrier is None or carrier.peer is None or carrier.state != "connected"):
            del self.fars[far.number]
            return {"error": "no connected call to send over"}
        far.call_id = 1 + far.number % 63
        far.media = call_side.SipMedia(self.server, link, int(c.get("tone", call_side.SIP_TONE)))
        v2, v1 = call_side.sip_record(self.server, c.get("codecs", call_side.SIP_CODECS), far.media.port)
        self.server.event("RING call=%d to=%s from=%s kind=sip%s" % (
            far.number, far.to, far.frm, "" if carrier is None else " over=%d" % carrier.number))
        # the service's own set-up (a peer's would carry a key), naming the
        # party by its identifier and call id as its later messages do
        message = self.server.reply(link, 301)
        message.add(sigwire.CLIENT_IDENTIFIER, sigwire.w_i32(far.identifier[0]) + sigwire.w_i32(far.identifier[1]))
        message.add(sigwire.CALL_ID, sigwire.w_bool(True) + sigwire.w_i32(far.call_id))
        message.add(SOURCE_V3, source(SIP, far.frm, far.hidden))
        message.add(sigwire.DESTINATION, sigwire.w_u16(USER) + sigwire.w_string(far.to))
        message.add(MEDIA_INFO_V2, v2).add(MEDIA_INFO_V1, v1)
        message.add(USE_P2P_PROXY, sigwire.w_bool(True) + sigwire.w_u16(far.call_id))
        if carrier is None:
            link.send(message, answer=False)
        elif not carrier.peer.direct(message):
            return {"error": "no keyed link to send over"}
        return {"call": far.number}

    def start_peer(self, far, session_type, codecs, extra):
        """The scripted user's set-up: a 301 of a peer, with its key and address."""
        far.call_id = 1 + far.number % 63
        far.peer = ScriptedPeer(self.server, far.call_id, lambda m, far=far: self.from_client(far, m))
        v2, v1 = far.peer.record(codecs)

        def build(message):
            message.add(sigwire.SESSION_TYPE, sigwire.w_u16(session_type))
            message.add(sigwire.DESTINATION, sigwire.w_u16(USER) + sigwire.w_string(far.to))
            message.crypto_key(far.peer.key.blob()).add(MEDIA_INFO_V2, v2).add(MEDIA_INFO_V1, v1)
            if far.version:
                message.process_version(*far.version)
            if extra.get("display"):
                message.add(sigwire.DISPLAY_NAME, sigwire.w_string(extra["display"], 40))
            message.add(SAR_ENABLED, b"")

        self.send(far, 301, build)

    def ring_from_user(self, far, c):
        self.server.event("RING call=%d to=%s from=%s kind=user" % (far.number, far.to, far.frm))
        self.start_peer(far, SESSION_CALL, c.get("codecs", [10, 2, 1]), c)

    def offer_contacts(self, far, c):
        far.contacts = list(c.get("contacts", []))
        self.server.event("CONTACTS call=%d to=%s from=%s count=%d" % (far.number, far.to, far.frm,
                                                                      len(far.contacts)))
        self.start_peer(far, SESSION_CONTACTS, [], c)

    def hang_up(self, far, cause, text):
        self.server.event("RING hangup call=%d cause=%d" % (far.number, cause))
        self.send(far, 305, lambda m: m.add(END_CAUSE, call_side.end_cause(cause, text)).add(RESPONSE_REQUIRED, b""))
        far.state = "hung up"
        if far.media is not None:
            far.media.closed = True

    # --- what the client sends ------------------------------------------------------------

    def answer(self, link, message):
        """True when the message is the client's word on a call from a
        telephone number (no P2P flag; CallIdV1 the service's position)."""
        call_id = read_call_id(message)
        if message.p2p or message.type not in range(302, 307) or call_id is None or call_id[0]:
            return False
        far = next((f for f in self.fars.values() if f.kind == "phone" and f.open() and
                    f.to == link.session.user and f.call_id == call_id[1]), None)
        if far is None:
            return False
        self.from_client(far, message)
        return True

    def relayed(self, link, message):
        """True when a peer message of the client is for a scripted user."""
        target = message.read_string(sigwire.USERNAME) or ""
        call_id = read_call_id(message)
        far = next((f for f in self.fars.values() if f.kind != "phone" and f.open() and
                    f.to == link.session.user and f.frm.lower() == target.lower() and
                    (call_id is None or call_id[1] == f.call_id)), None)
        if far is None:
            return False
        self.from_client(far, message)
        return True

    def from_client(self, far, message):
        t = message.type
        if t == 302:
            result = message.read_result()
            far.result = result[0] if result else None
            far.cause = read_cause(message)
            word = "CONTACTS" if far.kind == "contacts" else "RING"
            self.server.event("%s answer call=%d result=%s cause=%s" % (word, far.number, far.result, far.cause))
            if far.result != 1:
                far.state = "refused"
                self.close(far)
            elif far.kind == "contacts":
                self.send_contacts(far)
            else:
                far.state = "accepted"
                self.accepted(far, message)
        elif t == 303 and far.state == "accepted":
            far.state = "ringing"
            if far.peer is not None:
                far.peer.probing = False
            self.server.event("RING ringing call=%d" % far.number)
        elif t == 304 and far.state in ("accepted", "ringing"):
            far.state = "connected"
            self.server.event("RING connected call=%d" % far.number)
            if far.kind == "sip":
                far.media.start(far.codec, channel=far.channel)
        elif t == 305:
            far.cause = read_cause(message)
            self.server.event("RING released call=%d cause=%s" % (far.number, far.cause))
            if message.has(RESPONSE_REQUIRED):
                self.send(far, 306)
            far.state = "released"
            self.close(far)
        elif t == 306 and far.state == "hung up":
            far.state = "confirmed"
            self.server.event("RING confirmed call=%d" % far.number)
            self.close(far)

    def accepted(self, far, answer):
        codecs = call_side.read_codecs(answer)
        far.codec = codecs[0] if codecs else None
        if far.kind == "sip":
            # the party rings once the client has taken the call
            far.channel = call_side.read_connection(answer.find(MEDIA_INFO_V2))
            self.send(far, 303)
        elif far.kind == "phone":
            record = answer.find(MEDIA_INFO_V2)
            link = self.server.users.get(far.to)
            client = None if link is None or link.kind != "tcp" else call_side.read_media_address(record)
            far.media.start(codecs[0] if codecs else GATEWAY_CODECS[0], client, call_side.read_connection(record))
        else:
            far.peer.learn(answer)
            far.peer.start_probing()

    def send_contacts(self, far):
        def build(message):
            for contact in far.contacts:
                message.user_info(contact["user"], contact.get("display", ""), "", status=0,
                                  contact_type=int(contact.get("type", USER)),
                                  numbers=[tuple(n) for n in contact.get("numbers", [])])

        self.send(far, 310, build)
        self.send(far, 305, lambda m: m.add(END_CAUSE, call_side.end_cause(1)))
        far.state = "sent"
        self.server.event("CONTACTS sent call=%d" % far.number)
        self.close(far)

    def close(self, far):
        if far.media is not None:
            far.media.close()
        if far.peer is not None:
            far.peer.close()
