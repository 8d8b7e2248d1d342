#!/usr/bin/env python3
"""A bandwidth-test server for the bandwidth test's tests (TCP, the engine's
mode-1 framing: 4-byte big-endian length, control byte, payload; every text
ends with a NUL).

Per run (one client id): the first connection sends "clientid=N" and
"VERSION=2" and gets the configuration; further connections send their
client id; every upload message is answered "ack" on its connection; after
the last one the server sends DOWNLOADCOUNT messages "data" round robin over
the connections and reads the acks. Prints "PORT <n>", then writes one line
per event to stderr (the launcher's log): "HELLO <conn> <text>", "UP <conn>",
"ACK <conn>".

  bandwidth_server.py --config TEXT [--address A] [--port P] [--stall PHASE] [--drop PHASE]
                      [--early-download]
A and P: where it listens (127.0.0.1 and a free port by default).
PHASE: config (after the client's hello), upload (after the first upload
message), download (after the first download message). --stall stops
answering there and keeps the connections; --drop closes every connection.
"""
import argparse
import socket
import struct
import sys
import threading


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


SEND_LOCK = threading.Lock()


def send_frame(conn, payload):
    # Threads of different connections write to each other's sockets.
    with SEND_LOCK:
        conn.sendall(struct.pack(">I", len(payload)) + b"\x03" + payload)


def text_of(payload):
    return payload.split(b"\0", 1)[0].decode("latin-1") if b"\0" in payload else ""


class Run:
    def __init__(self, config):
        self.lock = threading.Lock()
        self.conns = []
        self.uploaded = 0
        self.acks = 0
        items = {}
        for item in config.split(";"):
            key, _, value = item.partition("=")
            items[key.upper()] = value
        self.upload = int(items.get("UPLOADCOUNT", "0") or 0)
        self.download = int(items.get("DOWNLOADCOUNT", "0") or 0)
        self.size = max(int(items.get("MESSAGESIZE", "11") or 11), 5)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--config", required=True)
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--stall", default="")
    parser.add_argument("--drop", default="")
    # The download's messages go out before the last upload's ack, as they
    # may arrive when they travel on another connection.
    parser.add_argument("--early-download", action="store_true")
    args = parser.parse_args()
    runs = {}
    runs_lock = threading.Lock()
    out_lock = threading.Lock()

    def say(line):
        with out_lock:
            print(line, file=sys.stderr, flush=True)

    def phase_end(run, phase):
        """True when the connection's handler must stop here."""
        if args.drop == phase:
            for c in run.conns:
                try:
                    c.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            return True
        if args.stall == phase:
            # Keep the connection and answer nothing more.
            while conn_read_any(run):
                pass
            return True
        return False

    def conn_read_any(run):
        try:
            return bool(threading.current_thread().conn.recv(4096))
        except OSError:
            return False

    def serve(conn):
        threading.current_thread().conn = conn
        run = None
        index = -1
        try:
            while True:
                header = read_exact(conn, 5)
                n = struct.unpack(">I", header[:4])[0]
                control = header[4]
                if control == 1:
                    with SEND_LOCK:
                        conn.sendall(b"\0\0\0\0\x02")
                    continue
                if control != 3:
                    continue
                payload = read_exact(conn, n)
                text = text_of(payload)
                if run is None:
                    if not text.startswith("clientid="):
                        continue
                    with runs_lock:
                        first = text not in runs
                        if first:
                            runs[text] = Run(args.config)
                        run = runs[text]
                    with run.lock:
                        run.conns.append(conn)
                        index = len(run.conns) - 1
                    say("HELLO %d %s" % (index, text))
                    if first:
                        version = text_of(read_exact(conn, struct.unpack(">I", read_exact(conn, 5)[:4])[0]))
                        say("HELLO %d %s" % (index, version))
                        if phase_end(run, "config"):
                            return
                        send_frame(conn, args.config.encode() + b"\0")
                    continue
                if text == "data":
                    say("UP %d" % index)
                    with run.lock:
                        run.uploaded += 1
                        done = run.uploaded == run.upload
                    if run.uploaded == 1 and phase_end(run, "upload"):
                        return
                    if not (done and args.early_download):
                        send_frame(conn, b"ack\0")
                    if done:
                        filler = b"data\0" + b"y" * (run.size - 5)
                        with run.lock:
                            targets = list(run.conns)
                        for i in range(run.download):
                            send_frame(targets[i % len(targets)], filler)
                            if i == 0 and phase_end(run, "download"):
                                return
                        if args.early_download:
                            send_frame(conn, b"ack\0")
                elif text == "ack":
                    say("ACK %d" % index)
        except (EOFError, OSError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((args.address, args.port))
    server.listen(16)
    print("PORT %d" % server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
