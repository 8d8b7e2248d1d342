#!/usr/bin/env python3
"""Takes the RTP stream a client sends on a service link and has ffmpeg
decode it from an SDP file.

Listens on a UDP port of 127.0.0.1 ("PORT <n>"), sends a media packet of its
own to the client's port until full frames come back (a service link sends
header-only packets until the service sends media), collects --frames RTP
packets as they came, then replays them to ffmpeg, which decodes payload
type 8 (G.711 A-law) to 16-bit samples in --out. "<out>.done" follows.
"""
import argparse
import os
import socket
import struct
import subprocess
import sys
import time


def free_udp_pair():
    while True:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        if port % 2 == 0 and port < 65000:
            return port


def busy(port):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.bind(("127.0.0.1", port))
            return False
        except OSError:
            return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--client-port", type=int, required=True)
    ap.add_argument("--frames", type=int, required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()

    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    sock.settimeout(0.1)
    print(f"PORT {sock.getsockname()[1]}", flush=True)

    wake = struct.pack(">BBHII", 0x80, 8, 0, 0, 0x5E5E) + b"\xd5" * 160
    packets = []
    deadline = time.monotonic() + 60
    while len(packets) < a.frames and time.monotonic() < deadline:
        if not packets:
            sock.sendto(wake, ("127.0.0.1", a.client_port))
        try:
            data, _ = sock.recvfrom(65536)
        except socket.timeout:
            continue
        if len(data) > 12:  # header-only packets keep the binding alive only
            packets.append(data)

    port = free_udp_pair()
    sdp = a.out + ".sdp"
    with open(sdp, "w") as f:
        f.write("v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=brivora\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                f"m=audio {port} RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n")
    seconds = (len(packets) - 1) * 0.020  # ends on the last packet, without waiting for more
    ffmpeg = subprocess.Popen(["ffmpeg", "-hide_banner", "-loglevel", "error", "-protocol_whitelist",
                               "file,udp,rtp", "-i", sdp, "-t", f"{seconds:.3f}", "-f", "s16le",
                               "-acodec", "pcm_s16le", "-y", a.out], stdin=subprocess.DEVNULL)
    # ffmpeg's sockets come and go while it starts: the stream is offered
    # again until it has taken it (repeated packets are old to it and dropped).
    deadline = time.monotonic() + 30
    while ffmpeg.poll() is None and time.monotonic() < deadline:
        if busy(port):
            for p in packets:
                sock.sendto(p, ("127.0.0.1", port))
                time.sleep(0.002)
        try:
            ffmpeg.wait(0.5)
        except subprocess.TimeoutExpired:
            pass
    if ffmpeg.poll() is None:
        ffmpeg.kill()
        ffmpeg.wait()
    with open(a.out + ".done", "w") as f:
        f.write(f"{len(packets)} {ffmpeg.returncode}\n")


if __name__ == "__main__":
    sys.exit(main())
