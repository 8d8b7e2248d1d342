"""Calls the service answers in the callee's stead, played for the client's
tests and the demo and written from the wire formats alone:

- a SIP party (an account marked sip, which others see online over SIP,
  presence 8): the service's SIP gateway answers a call set-up to it with a
  302 whose SourceV3 names party type 3 and which carries no key (a SIP party
  knows nothing of the clients' key exchange), its media record on a UDP
  socket of the gateway's own, named as the call's P2P proxy (the set-up's
  UseP2PProxyV1 back, or one naming the caller's slot when the set-up asked
  for none, as a call placed to a user does), and G.711 A-law; then 303 and
  304. Its media go in clear, in the clients' compact form: it plays a tone
  into the call from the 304 on and keeps what the client sends, read as
  A-law;
- a scripted user (callees {user: {steps, key, codec}}; a SIP party's steps,
  tone and codec may be scripted there too): the service plays that user's
  client answering: a 302 with the session key made for the caller's
  exchange key (none with key false, as a broken or foreign program would
  answer), naming the codec of the script whatever the caller offered (as a
  callee that forces one would) or else the first the caller offered that it
  speaks, and a media record on a socket of its own that answers the
  caller's NAT probes, so the direct link forms; its messages come through
  the server, and the caller's reach it through the server or over the link.

Steps (steps [..]): accept, ringing, connect, wait:S (the rest S seconds
later, unless the call has ended), hangup[:C] (305 with EndCauseV1 C, 1
unless given), refuse:C (302 result 30 with EndCauseV1 C); the default
accept, ringing, connect.

Control: callees {callees: {user: {steps, key, tone, codec}}} (added to those
scripted; reset: true forgets them) -> ok; answered {hz, ms} -> {calls:
[{call, from, to, kind, state, key_offered (the set-up carried CryptoKeyV1),
codec, frames (media frames received), share (of the last ms of what the
gateway received, read as A-law, at hz; SIP parties only)}]}. Events:
"ANSWER call=.. from=.. to=.. kind=sip|user key=yes|no", "ANSWER ringing
call=..", "ANSWER connected call=..", "ANSWER released call=.. cause=..",
"ANSWER hangup call=.. cause=..", "ANSWER confirmed call=..".
"""
import ipaddress
import struct
import threading

import accounts
import call_side
import incoming
import linkcipher
import sigwire

USE_P2P_PROXY = 84
SAR_ENABLED = 70
MEDIA_INFO_V1 = 16
MEDIA_INFO_V2 = 50
END_CAUSE = 18
RESPONSE_REQUIRED = 27
USER = 1
SIP = call_side.SIP
DEFAULT_STEPS = ["accept", "ringing", "connect"]


def is_sip_party(account):
    return bool(account and account.get("sip"))


class Answered:
    """One call the service answers: its caller, its callee and their state."""

    def __init__(self, number, kind, caller, callee, link, call_id):
        self.number = number
        self.kind = kind
        self.caller = caller
        self.callee = callee
        self.link = link
        self.call_id = call_id            # CallIdV1 of the set-up (by position, the caller's slot)
        self.state = "offered"
        self.key = None                   # the session key made for the caller
        self.blob = None                  # and as the caller reads it
        self.key_offered = False
        self.codec = None
        self.record = None                # the caller's media record
        self.proxy = None                 # the set-up's UseP2PProxyV1, sent back
        self.media = None                 # a SIP party's gateway media
        self.peer = None                  # a scripted user's client side
        self.identifier = (0x4153, number)

    def slot(self):
        return struct.unpack(">i", self.call_id[1:])[0]

    def describe(self, hz, ms):
        frames = self.media.frames if self.media else self.peer.media if self.peer else 0
        return {"call": self.number, "from": self.caller, "to": self.callee, "kind": self.kind,
                "state": self.state, "key_offered": self.key_offered, "codec": self.codec, "frames": frames,
                "share": self.media.share(hz, ms) if self.media and self.codec else 0.0}

    def over(self):
        return self.state in ("refused", "released", "confirmed")


class Answering:
    def __init__(self, server):
        self.server = server
        self.calls = {}
        self.callees = {}
        self.next_number = 0

    def reset(self):
        for call in self.calls.values():
            self.close(call)
        self.calls = {}
        self.callees = {}

    # --- control ---------------------------------------------------------------------------

    def command(self, c):
        if c["cmd"] == "callees":
            if c.get("reset"):
                self.callees = {}
            self.callees.update(c.get("callees", {}))
            return {"ok": True}
        return {"calls": [call.describe(c.get("hz", 1000), c.get("ms", 1000)) for call in self.calls.values()]}

    # --- the caller's messages -------------------------------------------------------------

    def takes(self, callee):
        """Whether the service answers a call to that user."""
        name = accounts.find(self.server.accounts, callee or "")
        return callee in self.callees or is_sip_party(self.server.accounts.get(name))

    def setup(self, link, message, callee):
        """A call set-up to a user the service answers for."""
        self.next_number += 1
        sip = is_sip_party(self.server.accounts.get(accounts.find(self.server.accounts, callee)))
        script = self.callees.get(callee, {})
        call = Answered(self.next_number, "sip" if sip else "user", link.session.user, callee, link,
                        call_side.as_call_id(message.find(sigwire.CALL_ID)))
        call.key_offered = bool(message.read_crypto_key())
        call.record = message.find(MEDIA_INFO_V2)
        call.proxy = message.find(USE_P2P_PROXY)
        offered = call_side.read_codecs(message)
        call.codec = script["codec"] if "codec" in script else \
            next((kind for kind in offered if kind in call_side.SIP_CODECS), None)
        self.calls[call.number] = call
        self.server.event("ANSWER call=%d from=%s to=%s kind=%s key=%s" %
                          (call.number, call.caller, callee, call.kind, "yes" if call.key_offered else "no"))
        if sip:
            call.media = call_side.SipMedia(self.server, link, int(script.get("tone", call_side.SIP_TONE)))
        else:
            index = 1 + call.number % 62
            call.peer = incoming.ScriptedPeer(self.server, index, lambda m, call=call: self.from_caller(call, m))
            call.peer.client = call_side.read_media_address(call.record)
            call.peer.client_index = call_side.read_connection(call.record)
            if script.get("key", True) and call.key_offered:
                blob, call.key = linkcipher.wrap_session_key(message.read_crypto_key())
                call.peer.session_key = call.key
                call.blob = blob
        self.run(call, list(script.get("steps", DEFAULT_STEPS)))

    def relayed(self, link, message):
        """True when a peer message of the client is for a call the service answered."""
        target = message.read_string(sigwire.USERNAME)
        if target is None:
            destination = message.read_destination()
            target = destination[1] if destination else ""
        call_id = incoming.read_call_id(message)
        call = next((c for c in self.calls.values() if not c.over() and c.caller == link.session.user and
                     c.callee.lower() == (target or "").lower() and
                     (call_id is None or call_id[1] == c.slot())), None)
        if call is None:
            return False
        self.from_caller(call, message)
        return True

    def from_caller(self, call, message):
        t = message.type
        if t == 305:
            cause = incoming.read_cause(message)
            self.server.event("ANSWER released call=%d cause=%s" % (call.number, cause))
            if message.has(RESPONSE_REQUIRED):
                self.send(call, 306)
            call.state = "released"
            self.close(call)
        elif t == 306 and call.state == "hung up":
            call.state = "confirmed"
            self.server.event("ANSWER confirmed call=%d" % call.number)
            self.close(call)

    # --- what the callee sends -------------------------------------------------------------

    def send(self, call, mtype, build=None):
        link = call.link
        if link.lost or link.session is None:
            return
        message = sigwire.Message(mtype, link.session.id, user=call.callee, p2p=True)
        message.user_name(call.caller)
        message.add(sigwire.CLIENT_IDENTIFIER,
                    sigwire.w_i32(call.identifier[0]) + sigwire.w_i32(call.identifier[1]))
        message.add(sigwire.CALL_ID, call.call_id)
        message.add(incoming.SOURCE_V3, incoming.source(SIP if call.kind == "sip" else USER, call.callee))
        if build is not None:
            build(message)
        link.send(message, answer=False)

    def accept(self, call):
        if call.codec is None:
            self.refuse(call, 25)
            return False
        address = ipaddress.IPv4Address(self.server.address).packed
        if call.kind == "sip":
            v2, v1 = call_side.sip_record(self.server, [call.codec], call.media.port)
            # the gateway is the call's proxy, whether the caller asked for one or not
            proxy = call.proxy if call.proxy is not None else sigwire.w_bool(True) + sigwire.w_u16(call.slot())

            def build(message):
                message.result(1, 0, "").add(MEDIA_INFO_V2, v2).add(MEDIA_INFO_V1, v1).add(USE_P2P_PROXY, proxy)
        else:
            v2, v1 = call_side.offer([call.codec], address, call.peer.udp.getsockname()[1], b"\1\0\0\0",
                                     connection=0x40 | call.peer.index)

            def build(message):
                message.result(1, 0, "").add(MEDIA_INFO_V2, v2).add(MEDIA_INFO_V1, v1).add(SAR_ENABLED, b"")
                if call.key is not None:
                    message.crypto_key(call.blob)
        self.send(call, 302, build)
        call.state = "accepted"
        if call.peer is not None:
            call.peer.start_probing()
        return True

    def refuse(self, call, cause):
        def build(message):
            message.result(30, 0, "").add(END_CAUSE, call_side.end_cause(cause))
            # a user's program answers through the reliable layer, a refusal too
            if call.kind != "sip":
                message.add(SAR_ENABLED, b"")
        self.send(call, 302, build)
        call.state = "refused"
        self.close(call)

    def run(self, call, steps):
        """The callee's script from its next step on."""
        for index, step in enumerate(steps):
            if call.over():
                return
            word, _, rest = step.partition(":")
            if word == "wait":
                timer = threading.Timer(float(rest), self.resume, args=(call, steps[index + 1:]))
                timer.daemon = True
                timer.start()
                return
            if word == "accept":
                if not self.accept(call):
                    return
            elif word == "ringing":
                self.send(call, 303)
                call.state = "ringing"
                self.server.event("ANSWER ringing call=%d" % call.number)
            elif word == "connect":
                self.send(call, 304)
                call.state = "connected"
                self.server.event("ANSWER connected call=%d" % call.number)
                if call.media is not None:
                    call.media.start(call.codec, channel=call_side.read_connection(call.record))
            elif word == "refuse":
                self.refuse(call, int(rest or 24))
                return
            elif word == "hangup":
                cause = int(rest or 1)
                self.server.event("ANSWER hangup call=%d cause=%d" % (call.number, cause))
                self.send(call, 305, lambda m: m.add(END_CAUSE, call_side.end_cause(cause))
                          .add(RESPONSE_REQUIRED, b""))
                call.state = "hung up"
                if call.media is not None:
                    call.media.closed = True
                return

    def resume(self, call, steps):
        with self.server.lock:
            self.run(call, steps)

    def close(self, call):
        if call.media is not None:
            call.media.close()
        if call.peer is not None:
            call.peer.close()
