"""Signalling messages of the service, written from the wire format alone.

A message on the wire: one flags byte (bit 0: the rest is enciphered), then
information elements, each a big-endian u16 type, a u16 body length and the
body. Every message starts with HeaderV2 (37) and HeaderV1 (1) and ends with
EndOfMessage (46). Strings are a u16 count of characters plus one, the
characters and a NUL.

Only the elements the connection-server double reads or writes have codecs
here; every other element is kept as its raw body, so nothing is lost.
"""
import struct

HEADER_V1 = 1
HEADER_V2 = 37
END_OF_MESSAGE = 46

# Element codes used by the double.
USERNAME = 2
PASSWORD = 3
USERSTATUS_V1 = 4
USERSTATUS_V2 = 31
DESTINATION = 15
BALANCE_V2 = 32
DISPLAY_NAME = 59
CONTACT_GROUP = 60
BALANCE_V4 = 85
CONTACT_GROUP_NR = 106
GROUP_ACKNOWLEDGE = 56
SESSION_TYPE = 62
BINARY_DATA = 90
PRODUCT_INFO = 5
HEARTBEAT_INTERVAL = 9
RESULT = 10
CALL_ID = 12
SOURCE_V3 = 112
CLIENT_IDENTIFIER = 17
USER_INFO_V2 = 19
ORU_INFO = 20
CRYPTO_KEY = 25
MAC_ADDRESS = 26
TICK_COUNT = 34
PROCESS_VERSION = 43
UNIQUE_ID = 47
QUERY_ID = 54
SEARCH_INFO_V2 = 48
SEARCH_INFO_V3 = 73
MAIL_REQUEST = 51
GENERIC_TEXT = 72
REASON = 81
WINDOW_MSG = 263
OLD_PASSWORD = 264
SERVICE_PROCESSOR = 274
PICTURE_CHECKSUM = 141
QUEUED_MESSAGE_V2 = 91


class WireError(ValueError):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise WireError("short read")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack(">H", self.take(2))[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def i32(self):
        return struct.unpack(">i", self.take(4))[0]

    def string(self):
        count = self.u16()
        raw = self.take(count)
        if count == 0 or raw[-1] != 0:
            raise WireError("bad string")
        return raw.split(b"\0", 1)[0].decode("latin-1")


def w_u8(v):
    return struct.pack(">B", v & 0xFF)


def w_bool(v):
    return b"\1" if v else b"\0"


def w_u16(v):
    return struct.pack(">H", v & 0xFFFF)


def w_u32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def w_i32(v):
    return struct.pack(">i", v)


def w_string(text, limit=None):
    raw = text.encode("latin-1")
    if limit is not None:
        raw = raw[:limit - 1]
    return w_u16(len(raw) + 1) + raw + b"\0"


def w_date(year, month, day):
    return w_u16(year) + w_u16(month) + w_u16(day)


class Message:
    """type, session, sequence, user, p2p and the elements as (code, body) in order."""

    def __init__(self, mtype=0, session=0, sequence=0, user="", p2p=False):
        self.type = mtype
        self.session = session
        self.sequence = sequence
        self.user = user
        self.p2p = p2p
        self.elements = []

    # --- building -------------------------------------------------------------
    def add(self, code, body):
        self.elements.append((code, body))
        return self

    def result(self, code, value=0, text=""):
        return self.add(RESULT, w_u16(code) + w_u32(value) + w_string(text, 256))

    def interval(self, unit, value):
        return self.add(HEARTBEAT_INTERVAL, w_u16(unit) + w_i32(value))

    def crypto_key(self, key):
        if len(key) > 100:
            raise WireError("key too long")
        return self.add(CRYPTO_KEY, w_u8(len(key)) + key)

    def query_id(self, number):
        return self.add(QUERY_ID, w_i32(number))

    def process_version(self, major, minor, build):
        return self.add(PROCESS_VERSION, w_u16(1) + w_i32(major) + w_i32(minor) + w_i32(build))

    def oru_info(self, value, partner):
        return self.add(ORU_INFO, w_i32(value) + w_u16(partner))

    def generic_text(self, text):
        return self.add(GENERIC_TEXT, w_string(text, 1500))

    def window_msg(self, window, message, text):
        return self.add(WINDOW_MSG, w_i32(window) + w_i32(message) + w_string(text))

    def user_info(self, user_name, display_name="", email="", status=3, contact_type=1, country=0, city="",
                  numbers=(), voip_in="", withheld=False, profile=None):
        """UserInfoV2 in its wire order: type, flag, names, status, five numbers
        (kind, number; the given ones first), birth date, sex, country, city,
        province, street, language, reserved, e-mail, home page, VoIP-in
        number (the caller-ID number), flag (that number withheld). A profile
        (as read_profile gives it; its e-mail aside) fills the details it holds."""
        details = {"birth": [1980, 1, 1], "sex": 0, "country": country, "city": city, "province": "",
                   "street": "", "language": 0, "homepage": ""}
        details.update({k: v for k, v in (profile or {}).items() if k in details})
        body = w_u16(contact_type) + w_bool(True) + w_string(user_name, 40) + w_string(display_name, 40)
        body += w_u16(status)
        for kind, number in (list(numbers) + [(0, "")] * 5)[:5]:
            body += w_u16(kind) + w_string(number, 40)
        body += w_date(*details["birth"]) + w_u8(details["sex"]) + w_i32(details["country"])
        body += w_string(details["city"], 40) + w_string(details["province"], 40) + w_string(details["street"], 40)
        body += w_u16(details["language"]) + w_u16(0xFFFF)
        body += w_string(email, 40) + w_string(details["homepage"], 40) + w_string(voip_in, 40) + w_bool(withheld)
        return self.add(USER_INFO_V2, body)

    def user_name(self, name):
        return self.add(USERNAME, w_string(name, 40))

    def user_status(self, status, silent=False):
        """Both forms, as a sender of the newer one does."""
        return self.add(USERSTATUS_V2, w_u16(status) + w_bool(silent)).add(USERSTATUS_V1, w_u16(status))

    def contact_group(self, number, name, other=0):
        return self.add(CONTACT_GROUP, w_u16(other) + w_u16(number) + w_string(name, 40))

    def contact_group_number(self, number):
        return self.add(CONTACT_GROUP_NR, struct.pack(">Q", number))

    def group_acknowledge(self, number):
        return self.add(GROUP_ACKNOWLEDGE, w_i32(number))

    def picture_checksum(self, value):
        return self.add(PICTURE_CHECKSUM, w_u32(value))

    def balance(self, amount, currency, kind=0):
        """BalanceV4 and BalanceV2 (one body): kind, amount in 1/100000 of the
        currency unit (credit negative), three carried numbers, currency."""
        body = w_u8(kind) + struct.pack(">q", amount) + w_u16(0) * 3 + w_string(currency, 5)
        return self.add(BALANCE_V4, body).add(BALANCE_V2, body)

    def queued_message(self, sender, number, text, kind=1, when=(1980, 1, 1, 0, 0, 0)):
        """QueuedMessageV2: sender, number, date-time, kind, text."""
        stamp = b"".join(w_u16(v) for v in when)
        return self.add(QUEUED_MESSAGE_V2, w_string(sender, 40) + w_u32(number) + stamp + w_u16(kind) +
                        w_string(text, 256))

    def read_queued_number(self):
        """The number of the QueuedMessageV2, or None."""
        body = self.find(QUEUED_MESSAGE_V2)
        if body is None:
            return None
        r = Reader(body)
        r.string()
        return r.u32()

    def encode(self, encrypted=False):
        header = w_u16(1) + w_u32(self.session) + w_u32(self.sequence) + w_u16(self.type)
        name = self.user.strip()[:39]
        out = w_u8(1 if encrypted else 0)
        out += element(HEADER_V2, header + w_string(name, 40) + w_bool(self.p2p))
        out += element(HEADER_V1, header + w_string(name, 40))
        for code, body in self.elements:
            out += element(code, body)
        return out + element(END_OF_MESSAGE, b"")

    # --- reading -------------------------------------------------------------
    def find(self, code):
        for c, body in self.elements:
            if c == code:
                return body
        return None

    def has(self, code):
        return self.find(code) is not None

    def read_result(self):
        body = self.find(RESULT)
        if body is None:
            return None
        r = Reader(body)
        return r.u16(), r.u32(), r.string()

    def read_interval(self):
        body = self.find(HEARTBEAT_INTERVAL)
        if body is None:
            return None
        r = Reader(body)
        return r.u16(), r.i32()

    def read_crypto_key(self):
        body = self.find(CRYPTO_KEY)
        if body is None:
            return None
        r = Reader(body)
        return r.take(r.u8())

    def read_picture_checksum(self):
        body = self.find(PICTURE_CHECKSUM)
        return None if body is None else Reader(body).u32()

    def read_query_id(self):
        body = self.find(QUERY_ID)
        return None if body is None else Reader(body).i32()

    def read_string(self, code):
        body = self.find(code)
        return None if body is None else Reader(body).string()

    def read_reason(self):
        body = self.find(REASON)
        if body is None:
            return None
        r = Reader(body)
        return r.i32(), r.string()

    def read_userstatus(self):
        body = self.find(USERSTATUS_V2)
        if body is None:
            return None
        r = Reader(body)
        return r.u16(), r.u8() != 0

    def read_destination(self):
        body = self.find(DESTINATION)
        if body is None:
            return None
        r = Reader(body)
        return r.u16(), r.string()

    def read_search(self):
        """SearchInfoV2: text, country, province, city, language, sex, lowest
        and highest age."""
        body = self.find(SEARCH_INFO_V2)
        if body is None:
            return None
        r = Reader(body)
        try:
            text, country, province, city = r.string(), r.u16(), r.string(), r.string()
            language, sex = r.u16(), r.u8()
            age_from, age_to = struct.unpack(">hh", r.take(4))
        except WireError:
            return None
        return text, country, province, city, language, sex, age_from, age_to

    def read_mail_request(self):
        """MailRequestV1: user name, sender address, template, parameters,
        two numbers; None without it."""
        body = self.find(MAIL_REQUEST)
        if body is None:
            return None
        r = Reader(body)
        try:
            user, sender, template, parameters = r.string(), r.string(), r.string(), r.string()
            first, second = struct.unpack(">hH", r.take(4))
        except WireError:
            return None
        return user, sender, template, parameters, first, second

    def read_search_kind(self):
        """SearchInfoV3 (a kind first, a flag last) as (kind, the fields of
        read_search); None without it."""
        body = self.find(SEARCH_INFO_V3)
        if body is None:
            return None
        r = Reader(body)
        try:
            kind, text, country, province, city = r.i32(), r.string(), r.u16(), r.string(), r.string()
            language, sex = r.u16(), r.u8()
            age_from, age_to = struct.unpack(">hh", r.take(4))
            r.u8()
        except WireError:
            return None
        return kind, (text, country, province, city, language, sex, age_from, age_to)

    def read_contact_group(self):
        """ContactGroupV1 as (parent, number, name), or None."""
        body = self.find(CONTACT_GROUP)
        if body is None:
            return None
        r = Reader(body)
        try:
            return r.u16(), r.u16(), r.string()
        except WireError:
            return None

    def read_user_infos(self):
        """Every UserInfoV2 as (type, user name, display name, status, five
        (kind, number) pairs)."""
        out = []
        for code, body in self.elements:
            if code != USER_INFO_V2:
                continue
            r = Reader(body)
            kind, _flag, name, display, status = r.u16(), r.u8(), r.string(), r.string(), r.u16()
            out.append((kind, name, display, status, [(r.u16(), r.string()) for _ in range(5)]))
        return out

    def read_profile(self, user):
        """The details of the UserInfoV2 that names the user (without regard
        to case): birth [year, month, day], sex, country, city, province,
        street, language, email, homepage; None when none names the user."""
        for code, body in self.elements:
            if code != USER_INFO_V2:
                continue
            r = Reader(body)
            r.u16(), r.u8()
            if r.string().lower() != user.lower():
                continue
            r.string(), r.u16()
            for _ in range(5):
                r.u16(), r.string()
            birth = [r.u16(), r.u16(), r.u16()]
            sex, country = r.u8(), r.i32()
            city, province, street = r.string(), r.string(), r.string()
            language, _reserved = r.u16(), r.u16()
            email, homepage = r.string(), r.string()
            return {"birth": birth, "sex": sex, "country": country, "city": city, "province": province,
                    "street": street, "language": language, "email": email, "homepage": homepage}
        return None

    def read_caller_id(self):
        """The first UserInfoV2's VoIP-in number and its withheld flag, or None."""
        body = self.find(USER_INFO_V2)
        if body is None:
            return None
        r = Reader(body)
        r.u16(), r.u8(), r.string(), r.string(), r.u16()
        for _ in range(5):
            r.u16(), r.string()
        r.take(6), r.u8(), r.i32()
        for _ in range(3):
            r.string()
        r.take(4)
        r.string(), r.string()
        return r.string(), r.u8() != 0

    def read_window_msg(self):
        body = self.find(WINDOW_MSG)
        if body is None:
            return None
        r = Reader(body)
        return r.i32(), r.i32(), r.string()


def element(code, body):
    if len(body) > 0xFFFF:
        raise WireError("element too long")
    return w_u16(code) + w_u16(len(body)) + body


def with_client_identifier(data, first, second):
    """The message's bytes (flags byte first, deciphered) with ClientIdentifierV1
    set to (first, second): written over the first one there is, else added in
    front of EndOfMessage."""
    body = w_i32(first) + w_i32(second)
    pos = 1
    while pos + 4 <= len(data):
        code, length = struct.unpack_from(">HH", data, pos)
        if code == CLIENT_IDENTIFIER and length == len(body):
            return data[:pos + 4] + body + data[pos + 4 + length:]
        if code == END_OF_MESSAGE:
            return data[:pos] + element(CLIENT_IDENTIFIER, body) + data[pos:]
        pos += 4 + length
    raise WireError("no end of message")


def with_source_type(data, party):
    """The message's bytes (flags byte first, deciphered) with the party type
    of every SourceV3 set to party."""
    return with_element(data, SOURCE_V3, lambda body: w_u16(party) + body[2:] if len(body) >= 2 else body)


def with_session(data, session):
    """The message's bytes (flags byte first, deciphered) with every header
    naming the given session."""
    out = bytearray(data)
    pos = 1
    while pos + 4 <= len(out):
        code, length = struct.unpack_from(">HH", out, pos)
        if code == END_OF_MESSAGE:
            break
        if code in (HEADER_V1, HEADER_V2) and length >= 6:
            struct.pack_into(">I", out, pos + 6, session)
        pos += 4 + length
    return bytes(out)


def with_element(data, code, change):
    """The message's bytes (flags byte first, deciphered) with the body of
    every element of that code replaced by change(body), of the same length."""
    out = bytearray(data)
    pos = 1
    while pos + 4 <= len(out):
        found, length = struct.unpack_from(">HH", out, pos)
        if found == END_OF_MESSAGE:
            break
        if found == code:
            body = change(bytes(out[pos + 4:pos + 4 + length]))
            assert len(body) == length
            out[pos + 4:pos + 4 + length] = body
        pos += 4 + length
    return bytes(out)


def decode(data):
    """A Message from bytes that begin with the flags byte (already deciphered)."""
    if not data:
        raise WireError("empty")
    r = Reader(data)
    r.u8()
    message = Message()
    header_seen = False
    while r.pos < len(data):
        code = r.u16()
        length = r.u16()
        body = r.take(length)
        if code == END_OF_MESSAGE:
            break
        if code in (HEADER_V1, HEADER_V2):
            h = Reader(body)
            version, session, sequence, mtype = h.u16(), h.u32(), h.u32(), h.u16()
            user = h.string()
            if code == HEADER_V2 or not header_seen:
                message.session, message.sequence, message.type = session, sequence, mtype
                message.user = user.strip()
                message.p2p = code == HEADER_V2 and h.u8() != 0
            header_seen = True
            del version
            continue
        message.elements.append((code, body))
    if not header_seen:
        raise WireError("no header")
    return message
