#!/usr/bin/env python3
"""Double of the service's web side for the application shell's tests: the
problem-report page, the version page, the crash page and file downloads.
Prints "PORT <n>" once it listens.

  POST /MailTextV2.aspx?...        problem report: 200, recorded
  GET  /applicationcrash.aspx?...  crash page: the --crash-reply file's bytes, recorded
  GET  /latestversion.aspx?...     the --version-reply file's bytes (200), recorded
  GET  /files/NAME                 the file NAME of --files; a name listed with
                                   --cut is sent shorter than its Content-Length
  GET  PAGE?...                    a page given as --page PAGE=FILE: the file's bytes
                                   as they are at the request (404 while it is missing),
                                   recorded; a PAGE listed with --cut is cut as above
  GET  /requests                   every recorded request so far, each as
                                   "METHOD PATH LENGTH\\r\\n" + body + "\\r\\n"
A path is read in the client's ANSI code page (cp1252), the bytes it sends for
a name outside ASCII, so that PAGE and NAME are written as text.

  web_side.py [--files DIR] [--version-reply FILE] [--crash-reply FILE] [--cut NAME ...]
              [--page PAGE=FILE ...]
"""
import argparse
import http.server
import os
import threading

LOCK = threading.Lock()
REQUESTS = []
ARGS = None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _record(self, body):
        with LOCK:
            REQUESTS.append((self.command, self.path, body))

    def _send(self, status, body, length=None):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body) if length is None else length))
        if length is not None:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        if length is not None:
            self.wfile.flush()
            self.close_connection = True

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        page = self.path.split("?", 1)[0]
        if page == "/MailTextV2.aspx":
            self._record(body)
            self._send(200, b"OK\r\n")
        else:
            self._send(404, b"")

    def _send_file(self, path, cut):
        if not os.path.isfile(path):
            self._send(404, b"")
            return
        with open(path, "rb") as f:
            data = f.read()
        if cut:
            self._send(200, data[: len(data) // 2], length=len(data))
        else:
            self._send(200, data)

    def do_GET(self):
        # http.server hands the request line over as Latin-1: its bytes back
        page = self.path.split("?", 1)[0].encode("latin-1").decode("cp1252", "replace")
        pages = dict(p.split("=", 1) for p in ARGS.page)
        if page in pages:
            self._record(b"")
            self._send_file(pages[page], page in ARGS.cut)
        elif page == "/requests":
            with LOCK:
                out = b"".join(b"%s %s %d\r\n%s\r\n" % (m.encode(), p.encode("latin-1"), len(b), b)
                               for m, p, b in REQUESTS)
            self._send(200, out)
        elif page in ("/latestversion.aspx", "/applicationcrash.aspx"):
            self._record(b"")
            source = ARGS.version_reply if page == "/latestversion.aspx" else ARGS.crash_reply
            reply = b""
            if source:
                with open(source, "rb") as f:
                    reply = f.read()
            self._send(200, reply)
        elif page.startswith("/files/") and ARGS.files:
            name = page[len("/files/"):]
            path = os.path.join(ARGS.files, os.path.basename(name))
            self._record(b"")
            self._send_file(path, name in ARGS.cut)
        else:
            self._send(404, b"")


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--files")
    ap.add_argument("--version-reply")
    ap.add_argument("--crash-reply")
    ap.add_argument("--cut", action="append", default=[])
    ap.add_argument("--page", action="append", default=[])
    ARGS = ap.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
