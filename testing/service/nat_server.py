#!/usr/bin/env python3
"""Double of the service's NAT-probing server for the NAT detection tests.

Q-Stun over UDP on 16 consecutive ports P..P+15 of --address, and the SIP
probe on port 5060. It plays a translator in front of the client: the public
address and port it reports are made up per source port by the scenario, so
every NAT type of the detection can be played on loopback.

Scenario (command "scenario", JSON):
  main_port   the client's main socket; its requests follow rule "main",
              every other source port rule "other"
  address     the public address reported (default: the source address);
              per rule, "address" {offset: text} overrides it for a server port
  rule        mode "keep" (the source port), "same" ("port" for every server
              port) or "step" ("port" + "step" x offset from P); "p1": a
              request that asks for a second port is answered from P+1 too,
              "p1_delay" seconds later when given (an answer that comes last);
              "silent": offsets that never answer
  sip         {"port": n} the rport answered to a SIP probe ("address" too),
              or null: SIP probes stay unanswered
  lifetime    ms a learnt heartbeat mapping survives on the test's clock
  silent      answer nothing at all
Commands: info; scenario {...}; clock {ms}; log -> what came in.
"""
import argparse
import re
import socket
import sys
import threading
import time

sys.dont_write_bytecode = True  # the source tree stays clean
sys.path.insert(0, __file__.rsplit("/", 1)[0])
import control  # noqa: E402
import qstun  # noqa: E402


def address_number(text):
    a, b, c, d = (int(x) for x in text.split("."))
    return (a << 24) | (b << 16) | (c << 8) | d


class NatServer:
    def __init__(self, address, port):
        self.lock = threading.Lock()
        self.address = address
        self.port = port
        self.scenario = {"main": {"mode": "keep", "p1": True}, "other": {"mode": "keep", "p1": True}}
        self.clock = 0
        self.learnt = {}        # public port -> (learn time, (ip, source port))
        self.log = {"requests": [], "results": [], "heartbeats": [], "sip": [], "slots": []}
        self.sockets = []
        for k in range(16):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind((address, port + k))
            self.sockets.append(s)
            threading.Thread(target=self.loop, args=(s, k), daemon=True).start()
        self.sip = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sip.bind((address, 5060))
        threading.Thread(target=self.sip_loop, daemon=True).start()

    def rule_of(self, source_port):
        key = "main" if source_port == self.scenario.get("main_port") else "other"
        return self.scenario.get(key, {"mode": "keep"})

    def public_address(self, rule, offset, source_ip):
        by_offset = rule.get("address", {})
        return by_offset.get(str(offset), self.scenario.get("address", source_ip))

    @staticmethod
    def public_port(rule, source_port, offset):
        mode = rule.get("mode", "keep")
        if mode == "same":
            return rule["port"]
        if mode == "step":
            return rule["port"] + rule.get("step", 0) * offset
        return source_port

    def reply(self, k, to, rid, address, port):
        self.sockets[k].sendto(qstun.encode({"type": qstun.REPLY, "id": rid, "address": address,
                                             "port": port}), to)

    def loop(self, s, k):
        while True:
            data, peer = s.recvfrom(65536)
            try:
                m = qstun.decode(data)
            except qstun.DecodeError:
                continue
            with self.lock:
                self.handle(k, peer, m)

    def handle(self, k, peer, m):
        ip, source_port = peer
        kind = m.get("type")
        if kind == qstun.RESULT:
            self.log["results"].append(m)
            return
        rule = self.rule_of(source_port)
        silent = self.scenario.get("silent")
        if kind == qstun.REQUEST:
            self.log["requests"].append({"port": source_port, "offset": k, "second": m.get("second")})
            if silent:
                return
            if k not in rule.get("silent", []):
                self.reply(k, peer, m["id"], self.public_address(rule, k, ip),
                           self.public_port(rule, source_port, k))
            if m.get("second") and k == 0 and rule.get("p1"):
                answer = (1, peer, m["id"], self.public_address(rule, 0, ip),
                          self.public_port(rule, source_port, 0))
                if rule.get("p1_delay"):
                    threading.Timer(rule["p1_delay"], self.reply, answer).start()
                else:
                    self.reply(*answer)
        elif kind == qstun.HEARTBEAT:
            entry = {"port": source_port, "flag": m.get("flag"), "target": m.get("port"), "clock": self.clock,
                     "answered": False}
            self.log["heartbeats"].append(entry)
            if silent:
                return
            if m.get("flag"):
                public = self.public_port(rule, source_port, k)
                self.learnt[public] = (self.clock, peer)
                entry["answered"] = True
                self.reply(k, peer, m["id"], self.public_address(rule, k, ip), public)
                return
            target = self.learnt.get(m.get("port"))
            lifetime = self.scenario.get("lifetime")
            if target is None or (lifetime is not None and self.clock - target[0] > lifetime):
                return  # the mapping is gone: the answer never arrives
            self.learnt[m["port"]] = (self.clock, target[1])  # what passes keeps the mapping alive
            entry["answered"] = True
            self.reply(0, target[1], m["id"], self.public_address(rule, 0, ip), m["port"])

    def sip_loop(self):
        while True:
            data, peer = self.sip.recvfrom(65536)
            text = data.decode("latin-1")
            with self.lock:
                self.log["sip"].append(text)
                sip = self.scenario.get("sip")
                if sip is None or self.scenario.get("silent"):
                    continue
                call_id = re.search(r"Call-ID: (\d+)", text)
                cseq = re.search(r"CSeq: (\d+)", text)
                media = re.search(r"m=audio (\d+)", text)
                if not (call_id and cseq and media):
                    continue
                rule = self.rule_of(peer[1])
                address = sip.get("address", self.scenario.get("address", peer[0]))
                rport = sip.get("port", self.public_port(rule, peer[1], 0))
                media_port = self.public_port(self.rule_of(int(media.group(1))), int(media.group(1)), 0)
                body = f"v=0\r\nc=IN IP4 {address}\r\nm=audio {media_port} RTP/AVP 0 8\r\n"
                answer = (f"SIP/2.0 200 OK\r\n"
                          f"Via: SIP/2.0/UDP {peer[0]}:{peer[1]};rport={rport};received={peer[0]}\r\n"
                          f"From: User<sip:username@{self.address}>;tag={address_number(address)}\r\n"
                          f"Call-ID: {call_id.group(1)}\r\n"
                          f"CSeq: {cseq.group(1)} INVITE\r\n"
                          f"Content-Length: {len(body)}\r\n\r\n{body}")
            self.sip.sendto(answer.encode(), peer)

    def command(self, c):
        cmd = c["cmd"]
        with self.lock:
            if cmd == "info":
                return {"port": self.port}
            if cmd == "scenario":
                self.scenario = c["scenario"]
                self.learnt.clear()
                return {"ok": True}
            if cmd == "clock":
                self.clock = c["ms"]
                return {"ok": True}
            if cmd == "log":
                return self.log
            if cmd == "counts":
                return {"heartbeats": len(self.log["heartbeats"]),
                        "answered": sum(1 for h in self.log["heartbeats"] if h["answered"]),
                        "results": len(self.log["results"]), "requests": len(self.log["requests"]),
                        "sip": len(self.log["sip"])}
            if cmd == "clear":
                for v in self.log.values():
                    v.clear()
                return {"ok": True}
        return {"error": "unknown command"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--address", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=6901)
    a = ap.parse_args()
    server = NatServer(a.address, a.port)
    control.serve(server.command)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
