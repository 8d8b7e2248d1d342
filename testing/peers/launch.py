#!/usr/bin/env python3
"""Runs a test peer on the Linux side for a Windows test under Wine.

Wine starts Linux programs but gives the Windows side no handle to wait on or
kill, so the handshake goes through files: once the peer is ready this writes
"<pid> <port>" to the ready file; the test deletes the ready file to stop the
peer, and this answers with "<ready>.stopped". A lifetime cap ends the peer
if the test never comes back (a crash, a time-out).
"""
import argparse
import os
import signal
import socket
import subprocess
import sys
import time


def wait_tcp(port, deadline):
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ready", required=True)
    ap.add_argument("--lifetime", type=float, default=600)
    ap.add_argument("--port", default="0",
                    help="port to report (and wait for with --wait-tcp); 'auto' reserves a free one "
                         "and puts it where the command says {port}")
    ap.add_argument("--udp", action="store_true", help="with --port auto: a free UDP port")
    ap.add_argument("--wait-tcp", action="store_true", help="ready once --port accepts TCP")
    ap.add_argument("--port-from-stdout", action="store_true",
                    help="ready once the peer prints 'PORT <n>' on stdout")
    ap.add_argument("--log", default=None)
    ap.add_argument("cmd", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    cmd = a.cmd[1:] if a.cmd and a.cmd[0] == "--" else a.cmd
    if not cmd:
        ap.error("no command")

    start = time.monotonic()
    lock = None
    if a.port == "auto":
        port, lock = reserve_port(a.udp)
        cmd = [arg.replace("{port}", str(port)) for arg in cmd]
    else:
        port = int(a.port)
    try:
        return run(a, cmd, port, start)
    finally:
        if lock:
            os.remove(lock)


def reserve_port(udp):
    """A port that no other peer of any test run holds.

    A port the kernel hands out for bind(0) and then sees closed is often handed
    out again to the next asker; the lock file keeps parallel peers apart.
    """
    kind = socket.SOCK_DGRAM if udp else socket.SOCK_STREAM
    for _ in range(200):
        with socket.socket(socket.AF_INET, kind) as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        lock = f"/tmp/brivora-port-{port}.lock"
        try:
            fd = os.open(lock, os.O_CREAT | os.O_EXCL | os.O_WRONLY)
        except FileExistsError:
            if alive(lock):
                continue
            os.remove(lock)
            continue
        os.write(fd, str(os.getpid()).encode())
        os.close(fd)
        return port, lock
    raise RuntimeError("no free port")


def alive(lock):
    try:
        with open(lock) as f:
            os.kill(int(f.read().strip() or 0), 0)
        return True
    except (OSError, ValueError):
        return False


def run(a, cmd, port, start):
    log = open(a.log or os.devnull, "ab")
    child = subprocess.Popen(cmd, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE if a.port_from_stdout else log,
                             stderr=log, start_new_session=True)
    ok = True
    if a.port_from_stdout:
        ok = False
        for line in child.stdout:
            text = line.decode(errors="replace").strip()
            if text.startswith("PORT "):
                port = int(text.split()[1])
                ok = True
                break
    if ok and a.wait_tcp:
        ok = wait_tcp(port, start + 15)
    if not ok or child.poll() is not None:
        with open(a.ready + ".failed", "w") as f:
            f.write("peer did not get ready\n")
        stop(child)
        return 1

    tmp = a.ready + ".tmp"
    with open(tmp, "w") as f:
        f.write(f"{child.pid} {port}\n")
    os.replace(tmp, a.ready)

    while os.path.exists(a.ready) and time.monotonic() - start < a.lifetime:
        if child.poll() is not None:
            break
        time.sleep(0.05)
    stop(child)
    try:
        os.remove(a.ready)
    except OSError:
        pass
    with open(a.ready + ".stopped", "w") as f:
        f.write("stopped\n")
    return 0


def stop(child):
    if child.poll() is None:
        try:
            os.killpg(child.pid, signal.SIGTERM)
        except OSError:
            pass
        try:
            child.wait(3)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()


if __name__ == "__main__":
    sys.exit(main())
