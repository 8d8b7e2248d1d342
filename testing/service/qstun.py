"""Q-Stun, the client's protocol with the NAT-probing server: elements of
type (1 byte), body length (2 bytes, big-endian) and body, closed by the end
element 255. Written from the format, apart from the client's code."""
import struct

REQUEST = 1
REPLY = 2
RESULT = 3
HEARTBEAT = 4

IE_TYPE = 1
IE_NAME = 2
IE_REQUEST = 3
IE_REPLY = 4
IE_RESULT_OLD = 5
IE_RESULT_MID = 6
IE_RESULT = 7
IE_HEARTBEAT = 8
IE_END = 255


def _element(kind, body):
    return struct.pack(">BH", kind, len(body)) + body


def _string(text):
    data = text.encode("latin-1")
    if len(data) > 255:
        raise ValueError("Q-Stun strings carry their length in one byte")
    return bytes([len(data)]) + data + b"\0"


def encode(message):
    """message: dict with 'type' and the body's fields."""
    kind = message["type"]
    out = _element(IE_TYPE, bytes([kind]))
    out += _element(IE_NAME, message.get("name", "Q-Stun").encode() + b"\0\x01")
    if kind == REQUEST:
        out += _element(IE_REQUEST, struct.pack(">IB", message["id"], 1 if message.get("second") else 0))
    elif kind == REPLY:
        out += _element(IE_REPLY, struct.pack(">I", message["id"]) + _string(message["address"])
                        + struct.pack(">I", message["port"] & 0xFFFFFFFF))
    elif kind == RESULT:
        out += _element(IE_RESULT, _string(message["public"]) + struct.pack(">I", message["public_port"])
                        + _string(message["local"]) + struct.pack(">II", message["local_port"], message["nat"])
                        + struct.pack(">h", message["prophecy"]) + _string(message["text"]))
    elif kind == HEARTBEAT:
        out += _element(IE_HEARTBEAT, struct.pack(">IIB", message["id"], message["port"],
                                                  1 if message.get("flag") else 0))
    return out + _element(IE_END, b"")


class DecodeError(Exception):
    pass


def _read_string(body, at):
    if at >= len(body):
        raise DecodeError("string outside its element")
    n = body[at]
    end = at + 1 + n
    if end >= len(body) or body[end] != 0:
        raise DecodeError("string not terminated inside its element")
    return body[at + 1:end].decode("latin-1"), end + 1


def _need(body, at, n):
    if at + n > len(body):
        raise DecodeError("number outside its element")


def decode(data):
    """The message's fields; DecodeError for what the client's decoder refuses."""
    out = {}
    at = 0
    while len(data) - at >= 3:
        kind, length = struct.unpack_from(">BH", data, at)
        body = data[at + 3:at + 3 + length]
        if at + 3 + length > len(data):
            raise DecodeError("element over the boundary")
        at += 3 + length
        if kind == IE_TYPE:
            if length != 1:
                raise DecodeError("wrong size")
            if not 1 <= body[0] <= 4:
                raise DecodeError("message type")
            out["type"] = body[0]
        elif kind == IE_NAME:
            if length < 2 or body[-2] != 0:
                raise DecodeError("name")
            out["name"] = body[:-2].decode("latin-1")
        elif kind == IE_REQUEST:
            if length != 5:
                raise DecodeError("wrong size")
            rid, flag = struct.unpack(">IB", body)
            out.update(id=rid, second=flag == 1)
        elif kind == IE_REPLY:
            if length < 10:
                raise DecodeError("wrong size")
            rid = struct.unpack_from(">I", body)[0]
            address, p = _read_string(body, 4)
            _need(body, p, 4)
            out.update(id=rid, address=address, port=struct.unpack_from(">I", body, p)[0])
        elif kind in (IE_RESULT_OLD, IE_RESULT_MID, IE_RESULT):
            minimum = {IE_RESULT_OLD: 10, IE_RESULT_MID: 18, IE_RESULT: 20}[kind]
            if length < minimum:
                raise DecodeError("wrong size")
            public, p = _read_string(body, 0)
            _need(body, p, 4)
            public_port = struct.unpack_from(">I", body, p)[0]
            local, p = _read_string(body, p + 4)
            local_port = 0
            if kind != IE_RESULT_OLD:
                _need(body, p, 4)
                local_port = struct.unpack_from(">I", body, p)[0]
                p += 4
            _need(body, p, 6)
            nat, prophecy = struct.unpack_from(">Ih", body, p)
            text = ""
            if kind == IE_RESULT:
                text, _ = _read_string(body, p + 6)
            out.update(public=public, public_port=public_port, local=local, local_port=local_port, nat=nat,
                       prophecy=prophecy, text=text)
        elif kind == IE_HEARTBEAT:
            if length != 9:
                raise DecodeError("wrong size")
            rid, port, flag = struct.unpack(">IIB", body)
            out.update(id=rid, port=port, flag=flag == 1)
        elif kind == IE_END:
            break
    return out
