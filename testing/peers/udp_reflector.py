#!/usr/bin/env python3
"""UDP reflectors for the WAN quality test's tests: each echoes every
datagram back to its sender, on port 80 (or --port) of its own loopback
address. Prints "PORT <port>" once all are bound.

  udp_reflector.py [--port P] REFLECTOR...
REFLECTOR: ADDRESS[,delay=D1/D2/...][,drop=all|S1/S2/...][,swap]
  delay  the echo of RTP sequence number s waits D[s mod count] ms
  drop   no echo for those sequence numbers (or for any)
  swap   echoes go out in pairs, the later probe's first
"""
import argparse
import heapq
import socket
import struct
import sys
import threading
import time


class Reflector:
    def __init__(self, described, port):
        parts = described.split(",")
        self.address = parts[0]
        self.delays = [0]
        self.drop = set()
        self.drop_all = False
        self.swap = False
        for p in parts[1:]:
            key, _, value = p.partition("=")
            if key == "delay":
                self.delays = [int(v) for v in value.split("/")]
            elif key == "drop":
                if value == "all":
                    self.drop_all = True
                else:
                    self.drop = {int(v) for v in value.split("/")}
            elif key == "swap":
                self.swap = True
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((self.address, port))
        self.held = None
        self.queue = []
        self.cv = threading.Condition()

    def schedule(self, when, data, sender):
        with self.cv:
            heapq.heappush(self.queue, (when, id(data), data, sender))
            self.cv.notify()

    def sender_loop(self):
        while True:
            with self.cv:
                while not self.queue or self.queue[0][0] > time.monotonic():
                    timeout = None if not self.queue else self.queue[0][0] - time.monotonic()
                    self.cv.wait(timeout)
                _, _, data, sender = heapq.heappop(self.queue)
            self.sock.sendto(data, sender)

    def receive_loop(self):
        while True:
            data, sender = self.sock.recvfrom(4096)
            seq = struct.unpack(">H", data[2:4])[0] if len(data) >= 4 else 0
            if self.drop_all or seq in self.drop:
                continue
            when = time.monotonic() + self.delays[seq % len(self.delays)] / 1000.0
            if self.swap:
                if self.held is None:
                    self.held = (data, sender)
                    continue
                self.schedule(when, data, sender)
                self.schedule(when + 0.001, *self.held)
                self.held = None
                continue
            self.schedule(when, data, sender)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=80)
    parser.add_argument("reflectors", nargs="+")
    args = parser.parse_args()
    reflectors = [Reflector(r, args.port) for r in args.reflectors]
    for r in reflectors:
        threading.Thread(target=r.sender_loop, daemon=True).start()
        threading.Thread(target=r.receive_loop, daemon=True).start()
    print("PORT %d" % args.port, flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    sys.exit(main())
