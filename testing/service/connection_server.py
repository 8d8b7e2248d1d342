#!/usr/bin/env python3
"""A scripted connection server for the client's tests, written from the
service's protocol (not from the client's code), so that the two check each
other.

It speaks to clients over UDP (one message per datagram, from its flags byte)
and over TCP (frames of a 4-byte big-endian length, a control byte 3 and the
message; control bytes 1 and 2 are keep-alive request and answer), both on the
same port number. The key exchange: the client's connect message (203) brings
its RSA public key as a CryptoAPI PUBLICKEYBLOB; the answer carries a fresh
128-bit RC4 key wrapped for it as a SIMPLEBLOB (python3-cryptography), and from
then on every message of that session is RC4-enciphered after its flags byte,
each from the start of the key stream. The server authenticates itself to
nobody: that is how the service speaks.

Behaviour: connect (result 1 and the key, or the results queued by the test),
log-on (101 with the account, the partner, the heartbeat interval), register
(103 alike), log-off (104), heartbeat (102), requests carrying QueryIdV1 (the
request's type + 100, echoing the number), error 201 to nobody, and for a
message of a session it does not know, the message's type + 100 with result 7.

It prints "PORT <control port>" and closes its stdout. A test connects to the
control port; the server first writes "PORTS <data port>", then answers one
command per line with "OK", or with lines ending in "END":
  SET <name> <value>   connect_results (a comma list used one per connect
                       answer), logon_result, hb_unit, hb_value (the interval
                       in the log-on answer), hb102 (unit,value added to every
                       heartbeat answer; "none" to stop), silent (0/1: answer
                       nothing), answer_queries (0/1), server_version (a.b.c)
  PUSH <type> [k=v ...] a message to the last client: result=<code>,
                       text=<t>, query=<n>, generic=<t>, window=<hwnd>,<msg>,<t>,
                       userinfo=1, session=<id>, interval=<unit>,<value>
  DROP                 closes every TCP link and forgets every client
  RESTART              DROP, and forgets the sessions and the queued results
  EVENTS               what happened since the last EVENTS, one "EV ..." line
                       each: RECV type=.. seq=.. session=.. user=.. enc=..
                       link=udp|tcp [query=..] [hb=u,v] [reason=c] [status=s,silent]
                       [window=h,m,t] [password=<text>]; SENT type=.. to ..;
                       ACCEPT and CLOSE of TCP links; UNREADABLE (enciphered,
                       no session) and UNDECODABLE
"""
import os
import random
import socket
import struct
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sigwire  # noqa: E402

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import ARC4
except ImportError:  # Debian 12's release keeps RC4 among the primitives
    from cryptography.hazmat.primitives.ciphers.algorithms import ARC4
from cryptography.hazmat.primitives.asymmetric import padding, rsa  # noqa: E402
from cryptography.hazmat.primitives.ciphers import Cipher  # noqa: E402

PUBLICKEYBLOB = 6
SIMPLEBLOB = 1
CALG_RSA_KEYX = 0xA400
CALG_RC4 = 0x6801
RSA1 = 0x31415352


# --- CryptoAPI blobs and RC4 ---------------------------------------------------------

def public_key_from_blob(blob):
    kind, version, _reserved, algorithm = struct.unpack_from("<BBHI", blob, 0)
    magic, bits, exponent = struct.unpack_from("<III", blob, 8)
    if kind != PUBLICKEYBLOB or version != 2 or algorithm != CALG_RSA_KEYX or magic != RSA1:
        raise ValueError("not an RSA key-exchange PUBLICKEYBLOB")
    modulus = blob[20:20 + bits // 8]
    if len(modulus) * 8 != bits:
        raise ValueError("short modulus")
    return rsa.RSAPublicNumbers(exponent, int.from_bytes(modulus, "little")).public_key()


def wrap_session_key(public_key, key):
    wrapped = public_key.encrypt(key, padding.PKCS1v15())
    # CryptoAPI keeps the encrypted number little-endian.
    return struct.pack("<BBHII", SIMPLEBLOB, 2, 0, CALG_RC4, CALG_RSA_KEYX) + wrapped[::-1]


def rc4(key, data):
    return Cipher(ARC4(key), mode=None).encryptor().update(data)


# --- sessions and links ------------------------------------------------------------------

class Session:
    def __init__(self, session_id, key):
        self.id = session_id
        self.key = key
        self.user = ""
        self.logged_on = False
        self.sequence = 0


class Link:
    """One client: a UDP address or a TCP connection, with its session."""

    def __init__(self, server, kind, address=None, connection=None):
        self.server = server
        self.kind = kind
        self.address = address
        self.connection = connection
        self.session = None
        self.lock = threading.Lock()

    def send(self, message):
        session = self.session
        if session is not None:
            session.sequence += 1
            message.sequence = session.sequence
        data = message.encode(encrypted=session is not None and message.type != 203)
        if session is not None and message.type != 203:
            data = data[:1] + rc4(session.key, data[1:])
        self.server.event("SENT type=%d to %s" % (message.type, self.address or "tcp"))
        try:
            if self.kind == "udp":
                self.server.udp.sendto(data, self.address)
            else:
                with self.lock:
                    self.connection.sendall(struct.pack(">IB", len(data), 3) + data)
        except OSError:
            pass


class Server:
    def __init__(self):
        self.lock = threading.RLock()
        self.events = []
        self.settings = {}
        self.reset_script()
        self.sessions = {}
        self.links = {}  # UDP address -> Link
        self.tcp_links = []
        self.last_link = None
        self.next_session = 0x5000

        self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        for _ in range(50):
            self.tcp.bind(("127.0.0.1", 0))
            self.port = self.tcp.getsockname()[1]
            try:
                self.udp.bind(("127.0.0.1", self.port))
                break
            except OSError:
                self.tcp.close()
                self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                self.tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.tcp.listen(16)

    def reset_script(self):
        self.connect_results = []
        self.settings.update({"logon_result": "1", "hb_unit": "2", "hb_value": "10000", "hb102": "none",
                              "silent": "0", "answer_queries": "1", "server_version": "1.0.1"})

    def event(self, text):
        with self.lock:
            self.events.append(text)

    # --- receiving ---------------------------------------------------------------------
    def serve_udp(self):
        while True:
            try:
                data, address = self.udp.recvfrom(65536)
            except OSError:
                return
            with self.lock:
                link = self.links.get(address)
                if link is None:
                    link = self.links[address] = Link(self, "udp", address=address)
            self.receive(link, data)

    def serve_tcp(self):
        while True:
            try:
                connection, _ = self.tcp.accept()
            except OSError:
                return
            link = Link(self, "tcp", connection=connection)
            with self.lock:
                self.tcp_links.append(link)
            self.event("ACCEPT")
            threading.Thread(target=self.serve_connection, args=(link,), daemon=True).start()

    def serve_connection(self, link):
        connection = link.connection
        buffer = b""
        try:
            while True:
                chunk = connection.recv(65536)
                if not chunk:
                    break
                buffer += chunk
                while len(buffer) >= 5:
                    length, control = struct.unpack(">IB", buffer[:5])
                    if control != 3:
                        buffer = buffer[5:]
                        if control == 1:
                            with link.lock:
                                connection.sendall(struct.pack(">IB", 0, 2))
                        continue
                    if len(buffer) < 5 + length:
                        break
                    data, buffer = buffer[5:5 + length], buffer[5 + length:]
                    self.receive(link, data)
        except OSError:
            pass
        self.event("CLOSE")

    def receive(self, link, data):
        with self.lock:
            session = link.session
            if data and data[0] & 1:
                if session is None:
                    self.event("UNREADABLE enciphered without a session")
                    return
                data = data[:1] + rc4(session.key, data[1:])
            try:
                message = sigwire.decode(data)
            except sigwire.WireError as error:
                self.event("UNDECODABLE %s" % error)
                return
            self.last_link = link
            self.record(link, message, data[0] & 1)
            if self.settings["silent"] == "1":
                return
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

    # --- answering -------------------------------------------------------------------------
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
            link.send(sigwire.Message(t + 100, message.session, user=message.user).result(7, 0, "unknown session"))
            return
        if t in (1, 3):
            result = int(self.settings["logon_result"])
            session.user = message.user
            answer = self.reply(link, t + 100).result(result, 0, "")
            if result == 1:
                session.logged_on = True
                answer.user_info(message.user, message.user.capitalize(), message.user + "@example.com")
                answer.oru_info(0, 144)
                answer.interval(int(self.settings["hb_unit"]), int(self.settings["hb_value"]))
            link.send(answer)
        elif t == 2:
            answer = self.reply(link, 102)
            if self.settings["hb102"] != "none":
                unit, value = self.settings["hb102"].split(",")
                answer.interval(int(unit), int(value))
            link.send(answer)
        elif t == 4:
            session.logged_on = False
            link.send(self.reply(link, 104))
        elif message.read_query_id() is not None and self.settings["answer_queries"] == "1":
            link.send(self.reply(link, t + 100).result(1, 0, "").query_id(message.read_query_id()))

    def connect_answer(self, link, message):
        result = self.connect_results.pop(0) if self.connect_results else 1
        answer = sigwire.Message(203)
        major, minor, build = (int(x) for x in self.settings["server_version"].split("."))
        answer.process_version(major, minor, build)
        if result != 1:
            link.session = None
            link.send(answer.result(result, 0, "").crypto_key(b"\0"))
            return
        try:
            public = public_key_from_blob(message.read_crypto_key() or b"")
        except ValueError as error:
            self.event("BADKEY %s" % error)
            link.send(answer.result(3, 0, "").crypto_key(b"\0"))
            return
        key = os.urandom(16)
        self.next_session += 1
        session = Session(self.next_session, key)
        self.sessions[session.id] = session
        answer.session = session.id
        answer.result(1, 0, "").crypto_key(wrap_session_key(public, key))
        link.session = None  # the answer itself goes in clear
        link.send(answer)
        link.session = session

    # --- control ----------------------------------------------------------------------------
    def push(self, args):
        link = self.last_link
        if link is None or link.session is None:
            return "ERROR no client"
        message = self.reply(link, int(args[0]))
        for arg in args[1:]:
            name, _, value = arg.partition("=")
            if name == "result":
                message.result(int(value), 0, self.push_text(args))
            elif name == "query":
                message.query_id(int(value))
            elif name == "generic":
                message.generic_text(value.replace("_", " "))
            elif name == "window":
                window, number, text = value.split(",", 2)
                message.window_msg(int(window), int(number), text)
            elif name == "userinfo":
                message.user_info(link.session.user)
            elif name == "session":
                message.session = int(value)
            elif name == "interval":
                unit, number = value.split(",")
                message.interval(int(unit), int(number))
        link.send(message)
        return "OK"

    @staticmethod
    def push_text(args):
        for arg in args:
            if arg.startswith("text="):
                return arg[5:].replace("_", " ")
        return ""

    def drop(self):
        with self.lock:
            for link in self.tcp_links:
                try:
                    link.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                link.connection.close()
            self.tcp_links = []
            self.links = {}
            self.last_link = None

    def command(self, line):
        words = line.split()
        if not words:
            return "OK"
        name, args = words[0].upper(), words[1:]
        with self.lock:
            if name == "SET":
                if args[0] == "connect_results":
                    self.connect_results = [int(x) for x in args[1].split(",") if x]
                else:
                    self.settings[args[0]] = args[1]
                return "OK"
            if name == "PUSH":
                return self.push(args)
            if name == "EVENTS":
                lines = ["EV " + e for e in self.events]
                self.events = []
                return "\n".join(lines + ["END"])
        if name == "DROP":
            self.drop()
            return "OK"
        if name == "RESTART":
            self.drop()
            with self.lock:
                self.sessions = {}
                self.reset_script()
            self.event("RESTARTED")
            return "OK"
        return "ERROR unknown command"

    def serve_control(self, connection):
        connection.sendall(("PORTS %d\n" % self.port).encode())
        reader = connection.makefile("r")
        for line in reader:
            try:
                answer = self.command(line.strip())
            except Exception as error:  # reported to the test, which fails on it
                answer = "ERROR " + str(error).replace("\n", " ")
            connection.sendall((answer + "\n").encode())


def main():
    random.seed()
    server = Server()
    control = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    control.bind(("127.0.0.1", 0))
    control.listen(1)
    print("PORT %d" % control.getsockname()[1], flush=True)
    sys.stdout.close()
    threading.Thread(target=server.serve_udp, daemon=True).start()
    threading.Thread(target=server.serve_tcp, daemon=True).start()
    connection, _ = control.accept()
    with connection:
        server.serve_control(connection)


if __name__ == "__main__":
    main()
