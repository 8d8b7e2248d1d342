"""The control channel of a service double: JSON objects, one a line, over
TCP on 127.0.0.1; each command gets one answer line. The double prints
"PORT <n>" with the control port once everything listens.

  control.py PORT COMMAND   sends one command (a JSON object) to the double
                            on that port and prints its answer"""
import json
import socket
import sys
import threading


def serve(handler, port=0):
    """Answers commands with handler(dict) -> dict until the process ends."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(8)

    def client(conn):
        with conn:
            pending = b""
            while True:
                data = conn.recv(65536)
                if not data:
                    return
                pending += data
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    try:
                        answer = handler(json.loads(line))
                    except Exception as e:  # the test sees what went wrong
                        answer = {"error": repr(e)}
                    conn.sendall(json.dumps(answer).encode() + b"\n")

    def accept():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=client, args=(conn,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    print(f"PORT {listener.getsockname()[1]}", flush=True)
    return listener


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def ask(port, command):
    """The double's answer line to one command line."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as conn:
        conn.sendall(command.strip().encode() + b"\n")
        return conn.makefile().readline().strip()


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    print(ask(int(sys.argv[1]), sys.argv[2]))
