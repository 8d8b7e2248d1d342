#!/usr/bin/env python3
"""An HTTP DNS page for tests: GET /dnsserver.aspx?dnsrequest=NAME answers the
lines given for NAME (the query taken apart as a web server does), or with a
status given for it, or only after a stall of some seconds; any other page is
404. Prints "PORT <n>".

  http_dns.py NAME=>LINE|LINE... [NAME=>!STATUS] [NAME=>~SECONDS] ...
"""
import http.server
import sys
import time
import urllib.parse

REPLIES = {}
STATUS = {}
STALLS = {}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        names = query.get("dnsrequest", [])
        if url.path != "/dnsserver.aspx" or len(names) != 1 or len(query) != 1:
            self.send_error(404)
            return
        name = names[0]
        if name in STALLS:
            time.sleep(STALLS[name])
        if name in STATUS:
            self.send_error(STATUS[name])
            return
        body = ("\r\n".join(REPLIES.get(name, ["ERRORCODE=3", "ERRORMESSAGE=unknown name"])) + "\r\n").encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    for entry in sys.argv[1:]:
        name, _, value = entry.partition("=>")
        if value.startswith("!"):
            STATUS[name] = int(value[1:])
        elif value.startswith("~"):
            STALLS[name] = float(value[1:])
        else:
            REPLIES[name] = value.split("|")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
