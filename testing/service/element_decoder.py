#!/usr/bin/env python3
"""The service double's reading of the elements a client sends, for the
kernel's request tests: element bodies taken apart field by field from the
wire format alone (sigwire.py for the frame), independently of the client.

Listens on 127.0.0.1 (prints "PORT <n>"); each request line is
  HEX|NAME,NAME,...
(the message from its flags byte, hexadecimal) and is answered by one line
  type=T|p2p=P|NAME=VALUE|...
with the names asked for, in the order asked: "-" for an absent element,
"+" for a present one without a body of its own, otherwise the fields joined
by ",", and the occurrences of a repeating element joined by ";". A message
that cannot be read is answered "ERROR <reason>".
"""
import socket
import struct
import sys
import threading

sys.dont_write_bytecode = True  # the source tree stays clean
sys.path.insert(0, __file__.rsplit("/", 1)[0])
import sigwire  # noqa: E402
from sigwire import Reader, WireError  # noqa: E402


def u16(r): return str(r.u16())
def u32(r): return str(r.u32())
def i32(r): return str(r.i32())
def i16(r): return str(struct.unpack(">h", r.take(2))[0])
def u8(r): return str(r.u8())
def boolean(r): return "1" if r.u8() else "0"
def string(r): return r.string()
def u64(r): return str(struct.unpack(">Q", r.take(8))[0])
def date(r): return "%d-%d-%d" % (r.u16(), r.u16(), r.u16())
def clock(r): return "%d:%d:%d" % (r.u16(), r.u16(), r.u16())
def datetime(r): return date(r) + " " + clock(r)


def address(r):
    ip = r.take(4)
    return "%d.%d.%d.%d:%d" % (ip[0], ip[1], ip[2], ip[3], r.u32())


def key(r):
    n = r.u8()
    return "%d:%s" % (n, r.take(n).hex())


def fields(*readers):
    def read(r):
        return ",".join(f(r) for f in readers)
    return read


def repeat(times, *readers):
    return fields(*(readers * times))


def client_stats(r):
    when = date(r) + " " + clock(r)
    wire = [r.i32() for _ in range(22)]
    # counters 0-12, then 19, 20, 21, then 13-18 on the wire
    order = list(range(13)) + [19, 20, 21] + list(range(13, 19))
    counters = [0] * 22
    for value, index in zip(wire, order):
        counters[index] = value
    return when + "," + ",".join(str(c) for c in counters)


EMPTY = None  # a present element without a body of its own

FORMATS = {
    "UsernameV1": (2, string),
    "HeartbeatIntervalV1": (9, fields(u16, i32)),
    "ResultV1": (10, fields(u16, u32, string)),
    "CallIdV1": (12, fields(boolean, i32)),
    "DestinationV1": (15, fields(u16, string)),
    "ClientIdentifierV1": (17, fields(i32, i32)),
    "EndCauseV1": (18, fields(u16, string)),
    "UserInfoV2": (19, fields(u16, boolean, string, string, u16, *([u16, string] * 5), date, u8, i32, string,
                              string, string, u16, i16, string, string, string, boolean)),
    "OruInfoV1": (20, fields(i32, u16)),
    "CryptoKeyV1": (25, key),
    "ResponseRequiredV1": (27, EMPTY),
    "DateTimeV1": (30, datetime),
    "UserstatusV2": (31, fields(u16, boolean)),
    "LanguageV1": (38, u16),
    "ProcessVersionV1": (43, fields(u16, i32, i32, i32)),
    "UniqueIdV1": (47, string),
    "SearchInfoV2": (48, fields(string, u16, string, string, u16, u8, i16, i16)),
    "ClientStatsV2": (49, client_stats),
    "MediaInfoV2": (50, fields(u16, address, address, u16, i32, u32, i32, u8, i16, i16, i16, i16, i16,
                               boolean, boolean, boolean, boolean, boolean)),
    "MailRequestV1": (51, EMPTY),
    "ForwardInfoV1": (53, fields(u16, *([boolean, string] * 3))),
    "QueryIdV1": (54, i32),
    "CallStatsV3": (58, fields(u16, string, string, string, string, datetime, datetime, i32, i32, i32, u16,
                               u16, u16, string, string, string, u16, u16, i32, i32, i32)),
    "ContactGroupV1": (60, fields(u16, u16, string)),
    "ApprovalTextV1": (61, string),
    "SessionTypeV1": (62, u16),
    "OverruleForwardingV1": (64, EMPTY),
    "PSTNCallStartStatsV1": (68, fields(string, string, u16, u16)),
    "PSTNCallEndStatsV1": (69, fields(i32, i32, i32)),
    "SAREnabledV1": (70, EMPTY),
    "SearchInfoV3": (73, fields(i32, string, u16, string, string, u16, u8, i16, i16, boolean)),
    "GatewaySpecifierV1": (78, u32),
    "NodeSpecifierV1": (79, u32),
    "UseP2PProxyV1": (84, fields(boolean, u16)),
    "QueuedMessageV2": (91, fields(string, u32, datetime, u16, string)),
    "PhoneNrInfoV1": (96, repeat(5, u16, string)),
    "ClickToCallTypeV1": (99, u16),
    "ContactGroupNrV1": (106, u64),
    "ContactTypeV1": (107, u16),
    "SourceV3": (112, fields(u16, boolean, string, boolean, u16)),
    "FirstNameV1": (127, string),
    "MiddleNameV1": (128, string),
    "LastNameV1": (129, string),
    "CompanyV1": (130, string),
    "ZipcodeV1": (131, string),
    "AreacodeV1": (132, string),
    "CallerIdV2": (133, fields(boolean, string)),
    "WanSpecifierV2": (138, fields(boolean, u32)),
    "DestinationIsContactV1": (139, EMPTY),
    "BandwidthStatsV1": (156, EMPTY),
    "AutoModifyContactStatsV1": (259, fields(u32, boolean, boolean, boolean, boolean)),
}


def describe(hex_text, names):
    message = sigwire.decode(bytes.fromhex(hex_text))
    parts = ["type=%d" % message.type, "p2p=%d" % (1 if message.p2p else 0)]
    for name in names:
        code, reader = FORMATS[name]
        values = []
        for element_code, body in message.elements:
            if element_code != code:
                continue
            if reader is EMPTY:
                values.append("+")
                continue
            r = Reader(body)
            value = reader(r)
            if r.pos != len(body):
                raise WireError("%s: %d bytes left over" % (name, len(body) - r.pos))
            values.append(value)
        parts.append("%s=%s" % (name, ";".join(values) if values else "-"))
    return "|".join(parts)


def serve(connection):
    with connection:
        reader = connection.makefile("r", encoding="latin-1")
        for line in reader:
            hex_text, _, names = line.strip().partition("|")
            try:
                answer = describe(hex_text, [n for n in names.split(",") if n])
            except (WireError, KeyError, ValueError) as error:
                answer = "ERROR " + str(error).replace("\n", " ")
            connection.sendall((answer + "\n").encode("latin-1"))


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
