#!/usr/bin/env python3
"""Double of the service web server's configuration page for the kernel's tests.

GET /config.aspx answers with the next step of the script (the last step
repeats); GET /requests lists the path and query of every configuration
request so far, one a line, as received. Prints "PORT <n>".

  web_config.py STEP [STEP ...]
  STEP: STATUS[,delay=MS][,lines=L1|L2|...][,hex=BYTES][,big=N]
    lines  the body, lines joined by CR LF
    hex    the body as hexadecimal bytes
    big    a body of N bytes of repeated "SHOWCREDITS=NO" lines
"""
import http.server
import sys
import threading
import time

STEPS = []
REQUESTS = []
LOCK = threading.Lock()


def parse_step(entry):
    parts = entry.split(",")
    step = {"status": int(parts[0]), "delay": 0, "body": b""}
    for part in parts[1:]:
        key, _, value = part.partition("=")
        if key == "delay":
            step["delay"] = int(value) / 1000.0
        elif key == "lines":
            step["body"] = ("\r\n".join(value.split("|")) + "\r\n").encode("latin-1")
        elif key == "hex":
            step["body"] = bytes.fromhex(value)
        elif key == "big":
            line = b"SHOWCREDITS=NO\r\n"
            step["body"] = (line * (int(value) // len(line) + 1))[: int(value)]
    return step


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        if self.path == "/requests":
            with LOCK:
                body = ("\n".join(REQUESTS) + "\n").encode("latin-1")
            self.reply(200, body)
            return
        if not self.path.startswith("/config.aspx"):
            self.reply(404, b"")
            return
        with LOCK:
            REQUESTS.append(self.path)
            step = STEPS[min(len(REQUESTS) - 1, len(STEPS) - 1)]
        time.sleep(step["delay"])
        self.reply(step["status"], step["body"] if step["status"] == 200 else b"not here")

    def reply(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    STEPS.extend(parse_step(entry) for entry in sys.argv[1:])
    if not STEPS:
        STEPS.append(parse_step("200"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
