#!/usr/bin/env python3
"""Double of the service's connection server for the P2P engine's tests.

The server link over UDP (the reliable layer with no prefix) on --address and
--udp-port, and over TCP on port 443 of the same address (one mode-1 frame a
message); messages are a flags byte (bit 0: the rest is enciphered) and a
body, enciphered with the link's RC4 key from the start of the key stream.
With --relay-address it also relays the slots' TCP connections (port 443 of
that address): two connections that show the same relay id in front of their
first frame are joined, and what one sends reaches the other without the id.

Commands (control.py): info; key {public: hex PUBLICKEYBLOB} -> {blob: hex
SIMPLEBLOB}; listen_tcp; received; send {body: hex, flags}; script {echo (the
answer "re:" and the message), drop (so many UDP packets that come in), delay
(seconds before an answer), close (the TCP connections)}; relayed.
"""
import argparse
import socket
import struct
import sys
import threading
import time

sys.dont_write_bytecode = True  # the source tree stays clean
sys.path.insert(0, __file__.rsplit("/", 1)[0])
import control  # noqa: E402
import linkcipher  # noqa: E402
from sar import SarEnd  # noqa: E402


class Server:
    def __init__(self, address, udp_port, tcp_port, relay_address):
        self.lock = threading.RLock()
        self.address = address
        self.key = None
        self.echo = True
        self.drop = 0
        self.delay = 0.0         # seconds before an answer goes out
        self.received = []
        self.clients = {}        # (ip, port) -> SarEnd
        self.tcp_clients = []    # sockets of the server link over TCP
        self.last_client = None
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind((address, udp_port))
        self.tcp_port = tcp_port
        self.tcp_listener = None
        self.relay_address = relay_address
        self.relay_pairs = {}    # relay id -> [connections]
        self.relayed = []
        threading.Thread(target=self.udp_loop, daemon=True).start()
        threading.Thread(target=self.ticker, daemon=True).start()
        if relay_address:
            self.listen(relay_address, self.relay_connection)

    # --- the link cipher ----------------------------------------------------------------

    def open(self, message):
        if not message:
            return None, b""
        flags, body = message[0], message[1:]
        if flags & 1 and self.key:
            body = linkcipher.rc4(self.key, body)
        return flags, body

    def seal(self, flags, body):
        if flags & 1 and self.key:
            body = linkcipher.rc4(self.key, body)
        return bytes([flags]) + body

    def on_message(self, transport, client, message, reply):
        flags, body = self.open(message)
        with self.lock:
            self.received.append({"transport": transport, "client": f"{client[0]}:{client[1]}",
                                  "flags": flags, "body": body.hex()})
            self.last_client = (transport, client, reply)
            echo = self.echo
            delay = self.delay
        if echo and flags is not None:
            answer = self.seal(flags, b"re:" + body)
            if delay > 0:
                threading.Timer(delay, self.later, args=(reply, answer)).start()
            else:
                reply(answer)

    def later(self, reply, answer):
        with self.lock:
            reply(answer)

    # --- UDP ------------------------------------------------------------------------------

    def udp_loop(self):
        while True:
            data, peer = self.udp.recvfrom(65536)
            with self.lock:
                if self.drop > 0:
                    self.drop -= 1
                    continue
                end = self.clients.get(peer)
                if end is None:
                    end = SarEnd(lambda p, peer=peer: self.udp.sendto(p, peer),
                                 lambda m, first, peer=peer: self.on_message(
                                     "udp", peer, m, lambda r, peer=peer: self.clients[peer].send(r)))
                    self.clients[peer] = end
                end.receive(data)

    def ticker(self):
        while True:
            time.sleep(0.2)
            with self.lock:
                for end in self.clients.values():
                    end.tick()

    # --- TCP ------------------------------------------------------------------------------

    def listen(self, address, handler):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((address, self.tcp_port))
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
    def frames(conn):
        """Mode-1 frames: (control, payload); keep-alive requests answered."""
        pending = b""
        while True:
            while len(pending) >= 5:
                n, control = struct.unpack_from(">IB", pending)
                if control != 3:
                    pending = pending[5:]
                    if control == 1:
                        conn.sendall(b"\0\0\0\0\x02")
                    continue
                if len(pending) < 5 + n:
                    break
                yield pending[5:5 + n]
                pending = pending[5 + n:]
            data = conn.recv(65536)
            if not data:
                return
            pending += data

    @staticmethod
    def frame(payload):
        return struct.pack(">IB", len(payload), 3) + payload

    def server_connection(self, conn, peer):
        with self.lock:
            self.tcp_clients.append(conn)
        lock = threading.Lock()

        def reply(message):
            with lock:
                conn.sendall(self.frame(message))
        try:
            for payload in self.frames(conn):
                self.on_message("tcp", peer, payload, reply)
        except OSError:
            pass

    def relay_connection(self, conn, peer):
        relay_id = None
        try:
            for payload in self.frames(conn):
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
                    partner.sendall(self.frame(payload))
        except OSError:
            pass

    # --- control ----------------------------------------------------------------------------

    def command(self, c):
        cmd = c["cmd"]
        if cmd == "info":
            return {"udp_port": self.udp.getsockname()[1], "tcp_port": self.tcp_port}
        if cmd == "key":
            blob, key = linkcipher.wrap_session_key(bytes.fromhex(c["public"]))
            with self.lock:
                self.key = key
            return {"blob": blob.hex()}
        if cmd == "listen_tcp":
            self.listen_tcp()
            return {"ok": True}
        if cmd == "received":
            with self.lock:
                return {"messages": list(self.received)}
        if cmd == "relayed":
            with self.lock:
                return {"frames": list(self.relayed)}
        if cmd == "send":
            with self.lock:
                last = self.last_client
            if last is None:
                return {"error": "no client yet"}
            last[2](self.seal(c.get("flags", 0), bytes.fromhex(c["body"])))
            return {"ok": True}
        if cmd == "script":
            with self.lock:
                self.echo = c.get("echo", self.echo)
                self.drop = c.get("drop", self.drop)
                self.delay = c.get("delay", self.delay)
                if c.get("close"):
                    for conn in self.tcp_clients:
                        try:
                            conn.shutdown(socket.SHUT_RDWR)
                        except OSError:
                            pass
                    self.tcp_clients.clear()
            return {"ok": True}
        return {"error": "unknown command"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--address", default="127.0.0.1")
    ap.add_argument("--udp-port", type=int, default=0)
    ap.add_argument("--tcp-port", type=int, default=443)
    ap.add_argument("--tcp-later", action="store_true", help="listen on TCP only when told (listen_tcp)")
    ap.add_argument("--relay-address", default=None)
    a = ap.parse_args()
    server = Server(a.address, a.udp_port, a.tcp_port, a.relay_address)
    if not a.tcp_later:
        server.listen_tcp()
    control.serve(server.command)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
