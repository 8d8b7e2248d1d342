"""The service's call side, played for the client's tests: the PSTN gateway
that answers a call to a telephone number with scripted progress, the SMS
centre that answers a request and a cancel, and the click-to-call exchange
that rings both telephones with progress 312 to 317. Written from the wire
formats alone, like the rest of the double. Calls between two users need
nothing here: the connection server relays their messages.

Script (control command "calls"): pstn {number: [steps]} with the steps
accept, ringing, connect, busy, rejected, no_answer, hangup, refuse:C[:T]
(302 refusing with EndCauseV1 C and text T: 5 no credit, 6 destination not
free, 30 no free calls left), bonus:C (the service's 804 with result 1 and
EndCauseV1 C, before a refusal: 55 the caller ID must be verified first), result:R[:T] (302 with result R alone: 3 no such
user, 7 not logged on), end:C[:T] (the gateway ends the call with 305 and
EndCauseV1 C and T: 19 or 20 with the seconds of a time limit as T) and
wait:S (the steps after it S seconds later, unless the call has ended); the
default for every number: accept, ringing, connect. A step that ends the call
ends its media and, for a connected call, charges it as below;
pstn_destination {number: text} (DestinationV1 in the accepting 302: what the
client shows as the destination); codecs [kinds the gateway takes];
pstn_codec (the kind the gateway answers with, whatever the call offered,
as a gateway that speaks only G.729 does; null, the default: the first
offered kind of codecs); pstn_tone (Hz, default 700: what the gateway plays
into an accepted call),
pstn_tones {number: Hz} (that number's own tone); pstn_charge {number: [fee,
rate, interval seconds, value]} (ChargeInfoV2 in the accepting 302),
pstn_alt_charge {number: [provider, fee, rate]} (AlternativeChargeInfoV2
there), pstn_fair_use [numbers] (FairUsePolicyExceededV1 there); pstn_rates
{prefix: [fee, rate, interval seconds, value]} (the rate of a number without
a pstn_charge of its own, by its longest matching prefix: the demo's rate
table, given with --pstn-rates, kept when the script is reset). A row of
either may end in a fifth value, the notice of why normal rates apply: 1
the free days are over, 2 the fair use is exceeded (which marks the call
as pstn_fair_use does). A call so
charged that was connected costs, once the client or the gateway ends it, the fee and
the rate (per minute) for every interval begun: what the client shows it
(fee and rate are millionths of the currency unit). The account's balance,
kept in 1/100000 of the unit as the client reads it, takes that cost in its
own unit, rounded up to a whole 1/100000, and the client gets the new
balance (115; event "CHARGE user=.. cost=<in the balance's unit>
balance=..");
The charge-information request 34 (the panes' price hints) is answered
with 134, result 1, its QueryIdV1 and, by its SessionTypeV1: a call (1) the
number's rate as ChargeInfoV2; a click-to-call session (4) click2call_charge
as ClickToCallChargeInfoV1; both with the number's notice as
ExtendedChargeInfoV1 (2 when it is in pstn_fair_use); an SMS (6)
SmsChargeInfoV1 of sms_prices {number: price} or sms_price (millionths of
the currency unit, 90000 unless set; null: none) and ExtendedChargeInfoV1
sms_price_reason when set (event "RATE kind=.. number=.. tag=<SourceV3's
tag>", the sender's country).
The SMS centre keeps every message it took (control command sms ->
{messages: [{user, guid, to, text, scheduled, vcard, caller_id,
caller_verified}]}: the notices the client sends, a voicemail's among them).
sms_result (null: an answer without a result), sms_text, sms_end_cause
(none), sms_report (a delivery status: its report is queued for the client
after the answer, as message 602 with the document in BinaryDataV1 and the
GUID as the QueuedMessageV2 text), sms_report_xml (that document instead of
the report of the status), cancel_result; click2call [312 ..
317 or "end:<cause>:<location>[:<text>]"], click2call_charge [six values: per side the connection fee, the rate
per minute (64-bit) and a 32-bit value, A side first]. Events:
"PSTN number=.. call=.. caller=<CallerIdV2 or -> [verified=yes|no]", "PSTN
release call=.. cause=..", "PSTN end call=..
cause=..", "SMS guid=..
to=.. text=.. scheduled=yes|no tag=<SourceV3's tag> vcard=<the card's first text> caller=<CallerIdV2
or -> [verified=yes|no]" (whether the number is a verified one of the
account), "SMS report guid=..", "SMS cancel guid=..", "CLICK2CALL a=.. b=..".

Media of a PSTN call (G.711 A-law or mu-law, or G.729 Annex A): a UDP socket
of the gateway per accepted call, named in its media record, enciphered with
the client's link key. On G.711 it takes the compact form only (RC4, each
packet from the key's start); on G.729 the RTP form only, sending payload
type 18 (G.729's static type) with the timestamp counting payload bytes as
the client's do, the payload enciphered at that position of the key's
stream, one stream each way (the host's libbcg729 codes it, testing/service/
g729.py).
It plays its tone to the client in 20 ms frames from the answer on (losing
the share of them that the server's script media_drop asks for) and keeps
what the client sends; the control command pstn_media {hz, ms, number} tells
of the newest call (or of the newest call to that number): frames received,
frames sent and lost, breaks in the client's frame counter, the share of the last ms of its sound
at hz (a list of shares when hz is a list), the DTMF digits multimon-ng
hears in it, the address and port of the gateway's socket, the call's codec
and the RTP payload types the client sent. The gateway answers on the channel the client's packets name.
"""
import audioop
import ipaddress
import math
import socket
import struct
import subprocess
import threading
import time

import accounts
import g729
import linkcipher
import sigwire

CALL_ID = 12
END_CAUSE = 18
RESPONSE_REQUIRED = 27
MEDIA_INFO_V1 = 16
MEDIA_INFO_V2 = 50
SESSION_TYPE = 62
CLICK_TO_CALL_CHARGE = 89
END_LOCATION = 92
GUID = 94
SMS_VCARD = 150
FAIR_USE_EXCEEDED = 75
ALTERNATIVE_CHARGE_V2 = 101
CHARGE_INFO_V2 = 256
DATE_TIME = 30
BINARY_DATA = 90
QUEUED_MESSAGE_V2 = 91
OFFLINE_MESSAGE = 602
SMS_REQUEST_TYPE = 103
SOURCE_V3 = 112
BONUS_INFO = 804
CALLER_ID_V2 = 133

SESSION_CLICK2CALL = 4
SESSION_SMS = 6
SMS_CHARGE_INFO = 95
EXTENDED_CHARGE_INFO = 137
FAIR_USE_REASON = 2       # ExtendedChargeInfoV1: the fair-use limit is exceeded
SMS_PRICE = 90000         # what an SMS costs unless the script says otherwise (millionths)
NUMBER = 2
RESULT_OK = 1
G729 = 16
G729_PAYLOAD_TYPE = 18    # RTP's static type for G.729; the client sends its own, 118
RTP_HEADER = 12
COMPACT_FORM = b"\1\0\0\0"
RTP_FORM = b"\0\0\1\0"
RESULT_SCHEDULED = 46
BUSY = 2
NO_ANSWER = 3
REJECTED = 24
NORMAL = 1


def media_info(codec, address=b"\x7f\0\0\1", port=0):
    """MediaInfoV2's record with one codec: NAT type, local and public
    address (4 bytes as held, u32 port), port kind, NAT known, prophecy,
    connection, codec count, five codecs, option1 to option5; the compact
    form, as the gateway's sockets take it."""
    return offer([codec], address, port, COMPACT_FORM, port_kind=2)


def offer(codecs, address, port, forms=b"\1\1\1\0", connection=0, port_kind=1):
    """(MediaInfoV2, MediaInfoV1) of a record whose owner is at the address
    (4 bytes as held) and port, takes the codecs in that order (five at most)
    and the media forms, enciphered (option1); connection is its own index
    with 0x40 set."""
    codecs = list(codecs)[:5]
    body = sigwire.w_u16(0) + address + sigwire.w_u32(port) + address + sigwire.w_u32(port)
    body += sigwire.w_u16(port_kind) + sigwire.w_i32(0) + sigwire.w_u32(0) + sigwire.w_i32(connection)
    body += sigwire.w_u8(len(codecs)) + struct.pack(">5h", *(codecs + [0] * (5 - len(codecs))))
    body += sigwire.w_bool(True)
    return body + forms, body


def media_record(codec, address, port, forms=b"\1\1\1\0"):
    """media_info with the address and port of the record's owner and the
    media forms it takes."""
    return offer([codec], ipaddress.IPv4Address(address).packed, port, forms, port_kind=2)


def read_media_address(body):
    """(address, port) of a media record's owner, the local address first and
    the public one when that is empty; None when both are."""
    if body is None or len(body) < 18:
        return None
    for at in (2, 10):
        ip, port = ipaddress.IPv4Address(body[at:at + 4]), struct.unpack(">I", body[at + 4:at + 8])[0]
        if int(ip) and port:
            return str(ip), port
    return None


def read_connection(body):
    """The connection index of a media record's owner (its low six bits)."""
    return struct.unpack(">i", body[28:32])[0] & 0x3F if body is not None and len(body) >= 32 else 0


class Thinning:
    """Which packets of a stream to lose so that a share of them is lost,
    spread evenly: the same packets in every run."""

    def __init__(self):
        self.owed = 0.0

    def lose(self, share):
        self.owed += max(0.0, min(1.0, float(share)))
        if self.owed >= 1.0 - 1e-9:
            self.owed -= 1.0
            return True
        return False


def media_drop(server):
    """The share of media packets the service loses (script media_drop)."""
    return getattr(server, "settings", {}).get("media_drop", 0)


class PstnMedia:
    """The gateway's side of one call's media."""

    def __init__(self, server, link, codec, tone_hz):
        """codec None: it plays once start() names the codec the client chose."""
        self.server = server
        self.client = link.address
        self.key = link.session.key
        self.go = threading.Event()
        self.codec = codec
        # G.729 goes in the RTP form, each way on its own stream of the key.
        self.rtp = codec == G729
        self.payload_types = set()
        self.coders = (g729.Encoder(), g729.Decoder()) if self.rtp else None
        self.send_stream = linkcipher.Stream(self.key) if self.rtp and self.key else None
        self.receive_stream = linkcipher.Stream(self.key) if self.rtp and self.key else None
        self.tone_hz = tone_hz
        self.received = bytearray()   # 16-bit samples at 8 kHz
        self.frames = 0
        self.gaps = 0                 # counters that did not follow the one before
        self.last_counter = None
        self.channel = 0
        self.sent = 0
        self.dropped = 0
        self.thinning = Thinning()
        self.closed = False
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind((server.address, 0))
        self.port = self.udp.getsockname()[1]
        self.lock = threading.Lock()
        threading.Thread(target=self.receive, daemon=True).start()
        threading.Thread(target=self.play, daemon=True).start()
        if codec is not None:
            self.go.set()

    def start(self, codec, client=None, channel=0):
        """Plays from now on, in that codec, to the client's address when one
        is given."""
        self.codec = codec
        if client is not None:
            self.client = client
        self.channel = channel
        self.go.set()

    def encode(self, pcm):
        if self.coders is not None:
            return self.coders[0].encode(pcm)
        return audioop.lin2alaw(pcm, 2) if self.codec == 1 else audioop.lin2ulaw(pcm, 2)

    def decode(self, coded):
        if self.coders is not None:
            return self.coders[1].decode(coded)
        return audioop.alaw2lin(coded, 2) if self.codec == 1 else audioop.ulaw2lin(coded, 2)

    def datagrams(self):
        """What reaches the media socket, (data, source), until it closes."""
        while not self.closed:
            try:
                yield self.udp.recvfrom(4096)
            except OSError:
                return

    def count_frame(self, counter):
        """Counts a frame (under the lock); a counter that does not follow the
        one before is a gap."""
        if self.last_counter is not None and counter != (self.last_counter + 1) & 0xFFFF:
            self.gaps += 1
        self.last_counter = counter
        self.frames += 1

    def receive_rtp(self, data, source):
        """An RTP packet of the client's: its header in clear, the payload at
        the timestamp's position of the key's stream. The header alone (the
        client's keep-alive before the gateway's media) carries nothing."""
        if len(data) <= RTP_HEADER:
            return
        sequence, timestamp = struct.unpack(">HI", data[2:8])
        payload = data[RTP_HEADER:]
        if self.receive_stream is not None:
            payload = self.receive_stream.apply(payload, timestamp)
            if payload is None:
                return  # late, or too far ahead
        with self.lock:
            self.client = source
            self.payload_types.add(data[1] & 0x7F)
            self.count_frame(sequence)
            self.received += self.decode(payload)

    def receive(self):
        for data, source in self.datagrams():
            if self.rtp:
                self.receive_rtp(data, source)
                continue
            # Two bytes of channel, then the counter and the payload, enciphered.
            if len(data) < 4:
                continue
            body = linkcipher.rc4(self.key, data[2:]) if self.key else data[2:]
            with self.lock:
                self.client = source
                self.channel = data[1] & 0x3F
                if len(body) > 2:
                    self.count_frame(struct.unpack(">H", body[:2])[0])
                    self.received += self.decode(body[2:])
        if self.coders is not None:
            self.coders[1].close()  # the decoder is this thread's

    def play(self):
        self.go.wait()
        step = 2 * math.pi * self.tone_hz / 8000
        phase = 0
        start = time.monotonic()
        counter = 0
        while not self.closed:
            samples = [int(8000 * math.sin(step * (phase + i))) for i in range(160)]
            phase += 160
            payload = self.encode(struct.pack("<160h", *samples))
            if self.rtp:
                # The timestamp counts payload bytes, and places the payload
                # in the key's stream.
                timestamp = (counter * len(payload)) & 0xFFFFFFFF
                if self.send_stream is not None:
                    payload = self.send_stream.apply(payload, timestamp)
                packet = struct.pack(">BBHII", 0x80, G729_PAYLOAD_TYPE, counter & 0xFFFF, timestamp, 1) + payload
            else:
                body = struct.pack(">H", counter & 0xFFFF) + payload
                body = linkcipher.rc4(self.key, body) if self.key else body
                packet = bytes([0x40 | self.channel]) + body
            if self.thinning.lose(media_drop(self.server)):
                self.dropped += 1
            else:
                try:
                    self.udp.sendto(packet, self.client)
                    self.sent += 1
                except OSError:
                    pass
            counter += 1
            time.sleep(max(0.0, start + counter * 0.02 - time.monotonic()))
        if self.coders is not None:
            self.coders[0].close()  # the encoder is this thread's

    def share(self, hz, ms):
        with self.lock:
            pcm = bytes(self.received)
        count = 8 * ms
        if len(pcm) // 2 < count:
            return 0.0
        samples = struct.unpack("<%dh" % count, pcm[-2 * count:])
        coefficient = 2 * math.cos(2 * math.pi * hz / 8000)
        s1 = s2 = total = 0.0
        for x in samples:
            total += x * x
            s1, s2 = x + coefficient * s1 - s2, s1
        if total <= 0:
            return 0.0
        return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (total * count / 2)

    def digits(self):
        """The DTMF digits multimon-ng hears in what was received."""
        with self.lock:
            pcm = bytes(self.received)
        resample = subprocess.run(["sox", "-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1", "-",
                                   "-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "1", "-"],
                                  input=pcm, capture_output=True, check=True)
        decoded = subprocess.run(["multimon-ng", "-q", "-t", "raw", "-a", "DTMF", "-"],
                                 input=resample.stdout, capture_output=True, check=False)
        return "".join(line.split(":", 1)[1].strip() for line in decoded.stdout.decode().splitlines()
                       if line.startswith("DTMF:"))

    def close(self):
        self.closed = True
        self.go.set()
        self.udp.close()


# The service's SIP gateway: the party type SourceV3 names it by, what it
# speaks (G.711 A-law), the tone a SIP party plays into a call and the
# gateway's own connection index.
SIP = 3
SIP_CODECS = [1]
SIP_TONE = 900
SIP_INDEX = 0x3E


class SipMedia(PstnMedia):
    """The gateway's media of one call with a SIP party: in clear, one byte of
    kind and connection index before the counter and the payload."""

    def __init__(self, server, link, tone_hz):
        super().__init__(server, link, None, tone_hz)
        self.key = None

    def receive(self):
        for data, source in self.datagrams():
            with self.lock:
                self.client = source
                if len(data) < 4 or data[0] & 0xC0 != 0x40:
                    continue  # the client's probes keep the path open
                self.count_frame(struct.unpack(">H", data[1:3])[0])
                if self.codec is not None:
                    self.received += self.decode(data[3:])


def sip_record(server, codecs, port):
    """(MediaInfoV2, MediaInfoV1) of the gateway's media socket on a call with a
    SIP party: the compact form only, not enciphered, its own index."""
    v2, v1 = offer(codecs, ipaddress.IPv4Address(server.address).packed, port, b"\1\0\0\0",
                   connection=0x40 | SIP_INDEX)
    # the record's encrypted flag stands before its four media forms: off
    return v2[:-5] + sigwire.w_bool(False) + v2[-4:], v1


def read_codecs(message):
    body = message.find(MEDIA_INFO_V2)
    if body is None or len(body) < 44:
        return []
    # After the NAT type, two addresses, port kind, NAT known, prophecy and
    # connection: the count, then five codecs.
    count = min(body[32], 5)
    return list(struct.unpack(">5h", body[33:43]))[:count]


def as_call_id(call_id):
    """CallIdV1 naming the slot as a call id (flag 0), as the gateway answers
    a call the client placed with its own slot."""
    return b"\0" + call_id[1:] if call_id is not None and len(call_id) == 5 else call_id


def end_cause(cause, text=""):
    return sigwire.w_u16(cause) + sigwire.w_string(text, 256)


def cause_and_text(rest):
    """A step's number and the text after it: "19:60" gives (19, "60")."""
    cause, _, text = rest.partition(":")
    return int(cause), text


class CallSide:
    def __init__(self, server):
        self.server = server
        self.reset()

    def reset(self):
        self.pstn = {}
        self.codecs = [1, 2, 10]
        self.pstn_codec = None
        self.sms_result = RESULT_OK
        self.sms_text = ""
        self.sms_end_cause = None
        self.sms_report = None
        self.sms_report_xml = None
        self.cancel_result = RESULT_OK
        self.messages = getattr(self, "messages", [])  # every SMS the centre took, kept across resets
        self.click2call = [312, 313, 314, 315, 316, 317]
        self.click2call_charge = None
        self.calls = {}  # call id -> number, of the PSTN calls under way
        self.tokens = {}  # call id -> the number of the call that now holds the slot
        self.next_token = getattr(self, "next_token", 0)
        self.pstn_destination = {}
        self.sms_price = SMS_PRICE
        self.sms_prices = {}
        self.sms_price_reason = None
        self.waits = []  # the timers of scripts that wait
        self.connected = {}  # call id -> when the call was connected
        self.pstn_tone = 700
        self.pstn_tones = {}
        self.pstn_charge = {}
        self.pstn_rates = getattr(self, "pstn_rates", {})
        self.pstn_alt_charge = {}
        self.pstn_fair_use = []
        for media in getattr(self, "medias", {}).values():
            media.close()
        self.medias = {}  # call id -> the media of an accepted call
        self.media = None  # of the newest accepted call
        self.by_number = {}  # number -> the media of its newest accepted call

    def configure(self, c):
        if G729 in [c.get("pstn_codec")] + list(c.get("codecs") or []) and not g729.available():
            return {"error": "no G.729 coder here: libbcg729 is missing"}
        for name in ("codecs", "pstn_codec", "sms_result", "sms_text", "sms_end_cause", "sms_report", "sms_report_xml",
                     "cancel_result", "click2call",
                     "click2call_charge", "pstn_tone", "pstn_tones", "pstn_charge", "pstn_alt_charge",
                     "pstn_rates", "pstn_fair_use", "pstn_destination", "sms_price", "sms_prices", "sms_price_reason"):
            if name in c:
                setattr(self, name, c[name])
        if "pstn" in c:
            self.pstn.update(c["pstn"])
        if c.get("reset"):
            self.reset()
        return {"ok": True}

    def answer(self, link, message):
        """True when the message was the call side's."""
        t = message.type
        if message.p2p:
            return False
        if t == 27:
            self.sms(link, message)
            return True
        if t == 301:
            session_type = message.find(SESSION_TYPE)
            if session_type is not None and struct.unpack(">H", session_type)[0] == SESSION_CLICK2CALL:
                self.click_to_call(link, message)
            else:
                self.pstn_call(link, message)
            return True
        if t == 34:
            if message.read_query_id() is not None and getattr(self.server, "settings", {}).get("answer_queries", True):
                self.rate(link, message)
            return True
        if t == 305:
            call_id = message.find(CALL_ID)
            cause = message.find(END_CAUSE)
            self.server.event("PSTN release call=%s cause=%s" % (
                call_id.hex() if call_id else "-", struct.unpack(">H", cause[:2])[0] if cause else "-"))
            placed = self.finish(link, call_id)
            if message.has(RESPONSE_REQUIRED):
                link.send(self.reply(link, 306, as_call_id(call_id) if placed else call_id))
            return True
        return t in (303, 304, 306, 309)

    def reply(self, link, mtype, call_id):
        answer = self.server.reply(link, mtype)
        if call_id is not None:
            answer.add(CALL_ID, call_id)
        return answer

    # --- calls to telephone numbers -------------------------------------------------------

    def pstn_call(self, link, message):
        destination = message.read_destination()
        number = destination[1] if destination else ""
        placed_id = message.find(CALL_ID)
        caller = read_caller_id(message)
        self.server.event("PSTN number=%s call=%s caller=%s%s" % (
            number, placed_id.hex() if placed_id else "-", caller or "-", "" if caller is None else
            " verified=%s" % ("yes" if self.is_verified(link.session.user, caller) else "no")))
        self.calls[placed_id] = number
        self.next_token += 1
        self.tokens[placed_id] = self.next_token
        offered = read_codecs(message)
        codec = self.pstn_codec if self.pstn_codec is not None else \
            next((kind for kind in offered if kind in self.codecs), None)
        self.run_steps(link, placed_id, self.next_token, number, codec,
                       list(self.pstn.get(number, ["accept", "ringing", "connect"])))

    def run_steps(self, link, placed_id, token, number, codec, steps):
        """The gateway's script for one call, from its next step on; a wait
        goes on later unless the call has ended or its slot was taken anew."""
        if self.tokens.get(placed_id) != token:
            return
        # The client named its own slot: the gateway's messages name it as a
        # call id (flag 0), which the client takes as the slot itself.
        call_id = as_call_id(placed_id)
        for index, step in enumerate(steps):
            word, _, rest = step.partition(":")
            if word == "wait":
                timer = threading.Timer(float(rest), self.resume,
                                        args=(link, placed_id, token, number, codec, steps[index + 1:]))
                timer.daemon = True
                self.waits.append(timer)
                timer.start()
                return
            if step == "accept":
                if codec is None:
                    link.send(self.reply(link, 302, call_id).result(5, 0, "no common codec")
                              .add(END_CAUSE, end_cause(25)))
                    self.finish(link, placed_id)
                    return
                link.send(self.accepted(link, placed_id, call_id, number, codec))
            elif step == "ringing":
                link.send(self.reply(link, 303, call_id))
            elif step == "connect":
                self.connected[placed_id] = time.monotonic()
                link.send(self.reply(link, 304, call_id))
            elif word == "bonus":
                # the service's word on a call it will not place: 804, result 1 and the reason
                link.send(self.server.reply(link, BONUS_INFO).result(RESULT_OK)
                          .add(END_CAUSE, end_cause(*cause_and_text(rest))))
            elif word in ("busy", "rejected", "refuse", "result"):
                refusal = self.reply(link, 302, call_id)
                if word == "result":  # a refusal the client reads from the result alone (3, 7)
                    code, text = cause_and_text(rest)
                    refusal.result(code, 0, text)
                elif word == "refuse":
                    refusal.result(30, 0, "").add(END_CAUSE, end_cause(*cause_and_text(rest)))
                else:
                    refusal.result(2, 0, step).add(END_CAUSE, end_cause(BUSY if word == "busy" else REJECTED))
                link.send(refusal)
                self.finish(link, placed_id)
                return
            elif word in ("no_answer", "hangup", "end"):
                cause, text = cause_and_text(rest) if word == "end" else \
                    (NO_ANSWER if word == "no_answer" else NORMAL, "")
                link.send(self.reply(link, 305, call_id).add(END_CAUSE, end_cause(cause, text))
                          .add(RESPONSE_REQUIRED, b""))
                self.server.event("PSTN end call=%s cause=%d" % (placed_id.hex() if placed_id else "-", cause))
                self.finish(link, placed_id)
                return

    def resume(self, link, placed_id, token, number, codec, steps):
        with self.server.lock:
            self.run_steps(link, placed_id, token, number, codec, steps)

    def accepted(self, link, placed_id, call_id, number, codec):
        """The accepting 302: the gateway's media record, what the call costs
        and, when scripted, the destination's description."""
        if codec in (1, 4, G729) and link.kind != "tcp":
            old = self.medias.pop(placed_id, None)
            if old is not None:
                old.close()
            self.media = PstnMedia(self.server, link, codec, self.pstn_tones.get(number, self.pstn_tone))
            self.medias[placed_id] = self.media
            self.by_number[number] = self.media
            v2, v1 = media_record(codec, self.server.address, self.media.port,
                                  RTP_FORM if codec == G729 else COMPACT_FORM)
        else:
            v2, v1 = media_info(codec)
        accepted = self.reply(link, 302, call_id).result(RESULT_OK).add(MEDIA_INFO_V2, v2)
        accepted.add(MEDIA_INFO_V1, v1)
        self.add_charges(accepted, number)
        if number in self.pstn_destination:
            accepted.add(sigwire.DESTINATION, sigwire.w_u16(NUMBER) + sigwire.w_string(self.pstn_destination[number]))
        return accepted

    def finish(self, link, placed_id):
        """The call is over for the gateway: its media stop and, when it was
        connected and is charged, the caller pays."""
        number = self.calls.pop(placed_id, None)
        self.tokens.pop(placed_id, None)
        connected = self.connected.pop(placed_id, None)
        if number is not None and connected is not None and self.charge_of(number):
            self.charge(link, number, time.monotonic() - connected)
        media = self.medias.pop(placed_id, None)
        if media is not None:
            media.closed = True
        return number is not None

    def row_of(self, number):
        """The script's row of a call to the number: its own, else the row of
        its longest prefix in the table; None when free."""
        if number in self.pstn_charge:
            return self.pstn_charge[number]
        prefixes = [p for p in self.pstn_rates if number.startswith(p)]
        return self.pstn_rates[max(prefixes, key=len)] if prefixes else None

    def charge_of(self, number):
        """[fee, rate, interval, value] of a call to the number; None when free."""
        row = self.row_of(number)
        return row[:4] if row else None

    def notice_of(self, number):
        """Why normal rates apply to a call to the number (ExtendedChargeInfoV1):
        its row's fifth value, else 2 when it is in pstn_fair_use; None."""
        row = self.row_of(number)
        if row and len(row) > 4 and row[4]:
            return row[4]
        return FAIR_USE_REASON if number in self.pstn_fair_use else None

    def add_charges(self, message, number):
        """What the call to the number costs, as the script tells."""
        charge = self.charge_of(number)
        if charge:
            message.add(CHARGE_INFO_V2, struct.pack(">qqiI", *charge))
        if number in self.pstn_alt_charge:
            provider, fee, rate = self.pstn_alt_charge[number]
            message.add(ALTERNATIVE_CHARGE_V2, sigwire.w_string(provider) + struct.pack(">qqI", fee, rate, 0)
                        + struct.pack(">6H", 2026, 1, 1, 0, 0, 0))
        if self.notice_of(number) == FAIR_USE_REASON:
            message.add(FAIR_USE_EXCEEDED, b"")

    def rate(self, link, message):
        """Request 34: what a call (session type 1), a click-to-call session (4)
        or an SMS (6) to the number costs, as the script tells; 134 with the
        request's QueryIdV1."""
        kind = message.find(SESSION_TYPE)
        kind = struct.unpack(">H", kind)[0] if kind else 1
        destination = message.read_destination()
        number = destination[1] if destination else ""
        self.server.event("RATE kind=%d number=%s tag=%d" % (kind, number, source_tag(message)))
        answer = self.server.reply(link, 134).result(RESULT_OK).query_id(message.read_query_id())
        if kind == SESSION_SMS:
            price = self.sms_prices.get(number, self.sms_price)
            if price is not None:
                answer.add(SMS_CHARGE_INFO, struct.pack(">q", price))
            if self.sms_price_reason is not None:
                answer.add(EXTENDED_CHARGE_INFO, sigwire.w_u16(self.sms_price_reason))
        else:
            if kind == SESSION_CLICK2CALL:
                if self.click2call_charge:
                    answer.add(CLICK_TO_CALL_CHARGE, struct.pack(">qqIqqI", *self.click2call_charge))
            else:
                charge = self.charge_of(number)
                if charge:
                    answer.add(CHARGE_INFO_V2, struct.pack(">qqiI", *charge))
            notice = self.notice_of(number)
            if notice is not None:
                answer.add(EXTENDED_CHARGE_INFO, sigwire.w_u16(notice))
        link.send(answer)

    def charge(self, link, number, seconds):
        """The cost of a connected call taken from the caller's balance, and
        the new balance sent."""
        fee, rate, interval, _value = self.charge_of(number)
        intervals = max(1, math.ceil(seconds / max(1, interval)))
        shown = fee + rate * intervals * max(1, interval) // 60  # millionths, as the client shows them
        cost = -(-shown // 10)  # in the balance's 1/100000, rounded up
        user = link.session.user
        balance = self.server.accounts.get(user, {}).get("balance")
        if balance is None:
            return
        balance["amount"] += cost  # credit is negative
        self.server.event("CHARGE user=%s cost=%d balance=%d" % (user, cost, balance["amount"]))
        link.send(self.server.reply(link, 115).balance(balance["amount"], balance["currency"]), answer=False)

    # --- SMS ------------------------------------------------------------------------------

    def sms(self, link, message):
        kind = message.find(SMS_REQUEST_TYPE)
        kind = struct.unpack(">H", kind)[0] if kind else 1
        guid = message.read_string(GUID) or ""
        answer = self.server.reply(link, 28).add(GUID, sigwire.w_string(guid))
        if kind == 7:
            self.server.event("SMS cancel guid=%s" % guid)
            link.send(answer.result(self.cancel_result))
            return
        destination = message.read_destination()
        caller = read_caller_id(message)
        tag = source_tag(message)
        taken = {"user": link.session.user, "guid": guid, "to": destination[1] if destination else "",
                 "text": message.read_string(sigwire.GENERIC_TEXT) or "", "scheduled": message.has(DATE_TIME),
                 "vcard": message.read_string(SMS_VCARD) or "", "caller_id": caller,
                 "caller_verified": caller is not None and self.is_verified(link.session.user, caller),
                 "tag": tag}
        self.messages.append(taken)
        self.server.event("SMS guid=%s to=%s text=%s scheduled=%s tag=%d vcard=%s caller=%s%s" % (
            guid, taken["to"] or "-", taken["text"] or "-", "yes" if taken["scheduled"] else "no", tag,
            taken["vcard"] or "-", caller or "-", "" if caller is None else
            " verified=%s" % ("yes" if taken["caller_verified"] else "no")))
        if destination:
            answer.add(sigwire.DESTINATION, sigwire.w_u16(destination[0]) + sigwire.w_string(destination[1]))
        if self.sms_result is not None:
            answer.result(self.sms_result, 0, self.sms_text)
        if self.sms_end_cause is not None:
            answer.add(END_CAUSE, end_cause(self.sms_end_cause))
        link.send(answer)
        if self.sms_report is not None or self.sms_report_xml is not None:
            document = self.sms_report_xml if self.sms_report_xml is not None else delivery_report(self.sms_report)
            self.server.event("SMS report guid=%s" % guid)
            link.send(self.queued_report(link, guid, document.encode()), answer=False)

    def is_verified(self, user, number):
        known = getattr(self.server, "accounts", {}).get(user, {}).get("verified", [])
        return accounts.bare_number(number) in {accounts.bare_number(n) for n in known}

    def queued_report(self, link, guid, document):
        """Message 602 with the delivery report of the SMS with that GUID."""
        report = self.server.reply(link, OFFLINE_MESSAGE)
        # Sender, number, date and time, kind, then the key text: the GUID.
        queued = (sigwire.w_string("", 39) + sigwire.w_u32(1) + struct.pack(">6H", 1980, 1, 1, 0, 0, 0)
                  + sigwire.w_u16(0) + sigwire.w_string(guid, 255))
        report.add(QUEUED_MESSAGE_V2, queued)
        report.add(BINARY_DATA, sigwire.w_u16(len(document)) + document)
        return report

    # --- click-to-call --------------------------------------------------------------------

    def click_to_call(self, link, message):
        destination = message.read_destination()
        source = message.find(SOURCE_V3)
        self.server.event("CLICK2CALL a=%s b=%s" % ("yes" if source else "-",
                                                      destination[1] if destination else "-"))
        # The client names its own slot: the exchange answers with it as a call id.
        call_id = as_call_id(message.find(CALL_ID))
        for step in self.click2call:
            if isinstance(step, str) and step.startswith("end:"):
                _, cause, location, text = (step.split(":", 3) + [""])[:4]
                link.send(self.reply(link, 305, call_id).add(END_CAUSE, end_cause(int(cause), text))
                          .add(END_LOCATION, sigwire.w_u16(int(location))))
                return
            progress = self.reply(link, int(step), call_id)
            if int(step) == 312 and self.click2call_charge:
                progress.add(CLICK_TO_CALL_CHARGE, struct.pack(">qqIqqI", *self.click2call_charge))
            link.send(progress)


def source_tag(message):
    """SourceV3's last field: the tag the sender gives its calls too (its
    country); -1 without the element."""
    source = message.find(SOURCE_V3)
    return struct.unpack(">H", source[-2:])[0] if source and len(source) >= 2 else -1


def read_caller_id(message):
    """The text of CallerIdV2 (a flag, then the number), or None."""
    body = message.find(CALLER_ID_V2)
    return None if body is None or len(body) < 3 else sigwire.Reader(body[1:]).string()


def delivery_report(status):
    """The XML document of an SMS delivery report with this status."""
    return ("<?xml version=\"1.0\"?><smsdc-notify><notification><Status>%d</Status>"
            "</notification></smsdc-notify>" % status)
