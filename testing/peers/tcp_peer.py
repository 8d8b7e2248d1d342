#!/usr/bin/env python3
"""A scripted TCP peer for the TCP engine's tests (and a fake proxy).

Listens on --host (127.0.0.1) and --port (0: any), prints "PORT <n>", then
runs the script on every connection it accepts. Steps, separated by ";":
  r<N>        read exactly N bytes
  rhttp       read up to and including a blank line
  w<hex>      write the bytes in one send
  d<hex>      write them one byte at a time, 20 ms apart
  big<N>      write one mode-1 data frame of N payload bytes (byte i = i*7)
  s<ms>       sleep
  echo        from here on: mode-1 echo; keep-alive requests are answered
  silent      from here on: mode-1 echo that never answers keep-alives
  sink<ms>    read nothing for that long, then read and drop everything
  x<hex>      read as many bytes and compare: on a difference send a mode-1
              data frame "MISMATCH <hex read>" and close
  close       close the connection
With the script "noaccept" the peer listens with no backlog and accepts
nothing, so that further connects stay pending.
The script's end without echo, silent or sink keeps the connection open
until the client closes it.
"""
import argparse
import socket
import struct
import sys
import threading
import time


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def echo(conn, answer):
    while True:
        header = read_exact(conn, 4)
        n = struct.unpack(">I", header)[0]
        control = read_exact(conn, 1)[0]
        if control == 1:
            if answer:
                conn.sendall(b"\0\0\0\0\x02")
        elif control == 3:
            payload = read_exact(conn, n)
            conn.sendall(header + b"\x03" + payload)


def run(conn, steps):
    try:
        for step in steps:
            if step.startswith("rhttp"):
                data = b""
                while b"\r\n\r\n" not in data:
                    chunk = conn.recv(1)
                    if not chunk:
                        raise EOFError
                    data += chunk
            elif step.startswith("r"):
                read_exact(conn, int(step[1:]))
            elif step.startswith("x"):
                want = bytes.fromhex(step[1:])
                got = read_exact(conn, len(want))
                if got != want:
                    text = b"MISMATCH " + got.hex().encode()
                    conn.sendall(struct.pack(">I", len(text)) + b"\x03" + text)
                    conn.close()
                    return
            elif step.startswith("w"):
                conn.sendall(bytes.fromhex(step[1:]))
            elif step.startswith("d"):
                for b in bytes.fromhex(step[1:]):
                    conn.sendall(bytes([b]))
                    time.sleep(0.02)
            elif step.startswith("big"):
                n = int(step[3:])
                payload = bytes((i * 7) & 0xFF for i in range(n))
                conn.sendall(struct.pack(">I", n) + b"\x03" + payload)
            elif step == "echo":
                echo(conn, True)
            elif step == "silent":
                echo(conn, False)
            elif step.startswith("sink"):
                time.sleep(int(step[4:]) / 1000)
                while conn.recv(65536):
                    pass
            elif step.startswith("s"):
                time.sleep(int(step[1:]) / 1000)
            elif step == "close":
                conn.close()
                return
        while conn.recv(65536):
            pass
    except (EOFError, OSError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--rcvbuf", type=int, default=0, help="receive buffer of accepted sockets")
    ap.add_argument("script")
    a = ap.parse_args()
    steps = [s for s in a.script.split(";") if s]
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if a.rcvbuf:
        server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, a.rcvbuf)
    server.bind((a.host, a.port))
    server.listen(0 if a.script == "noaccept" else 16)
    print("PORT %d" % server.getsockname()[1], flush=True)
    if a.script == "noaccept":
        while True:
            time.sleep(1)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=run, args=(conn, steps), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
