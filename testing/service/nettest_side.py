#!/usr/bin/env python3
"""The demo service's side of the network tests: what the program's bandwidth
test and WAN quality test ask of the service, on one loopback address of its
own (ports 53, 80 and 443 of it, so it runs as root or where unprivileged
ports start at 53 or below).

- a name server (dnsmasq, testing/peers/dns_peer.py) on port 53 answering
  "bandwidth.<domain>" with a CNAME and its address, the WAN zone's TXT record
  "wan.wantest.<domain>" and the reflector's name;
- the HTTP DNS page (testing/peers/http_dns.py) answering the same name;
- the bandwidth-test server (testing/peers/bandwidth_server.py) on port 443;
- one WAN's reflector (testing/peers/udp_reflector.py) on UDP port 80.

The program learns of the name server and the page from the web
configuration's lines, which this prints before it is ready:
"DNSSERVER=<address>" and "HTTPDNSPAGE=127.0.0.1:<port>/dnsserver.aspx";
then "PORT <port of the page>". Every peer ends with it (SIGTERM or SIGINT).

  nettest_side.py --address A [--domain brivora.net]
"""
import argparse
import os
import signal
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.path.join(os.path.dirname(HERE), "peers")

# About a megabyte each way over two connections: long enough for the
# progress bars to move, short enough for a test. The thresholds are a
# telephone line's needs, in kbps and ms, and lost probes of 50.
BANDWIDTH_CONFIG = ("VERSION=2;CONNECTIONCOUNT=2;UPLOADCOUNT=100;DOWNLOADCOUNT=100;MESSAGESIZE=10000;"
                    "BURSTCOUNT=10;MINOUTSTANDING=5;Q UPLOAD=128;Q DOWNLOAD=256;Q DELAY=150;Q LOSS=5")


def start(argv):
    """A peer that prints "PORT <n>" once ready; (process, n)."""
    child = subprocess.Popen([sys.executable, "-B"] + argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             text=True)
    for line in child.stdout:
        if line.startswith("PORT "):
            # whatever it prints later must not fill the pipe and stall it
            threading.Thread(target=child.stdout.read, daemon=True).start()
            return child, int(line.split()[1])
    raise RuntimeError("%s did not start" % os.path.basename(argv[0]))


def records(domain, address):
    bandwidth = "bandwidth." + domain
    target = "bwtest." + domain
    zone = "wantest." + domain
    reflector = "1-0." + zone
    return (["--local=/%s/" % domain, "--host-record=%s,%s" % (target, address),
             "--cname=%s,%s" % (bandwidth, target), "--txt-record=wan.%s,%s" % (zone, reflector),
             "--host-record=%s,%s" % (reflector, address)],
            ["%s=>ADDRESS=%s|NAME=%s" % (bandwidth, address, target)])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--domain", default="brivora.net")
    args = parser.parse_args()
    # The peers share this process's group, which is ended as a whole: the
    # name server's dnsmasq is a child of its own peer.
    try:
        os.setpgrp()
    except OSError:
        pass  # a group of its own already

    def stop(status=0):
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        os.killpg(0, signal.SIGTERM)
        os._exit(status)

    signal.signal(signal.SIGTERM, lambda *_: stop())
    signal.signal(signal.SIGINT, lambda *_: stop())
    names, pages = records(args.domain, args.address)
    try:
        start([os.path.join(PEERS, "dns_peer.py"), args.address, "--"] + names)
        start([os.path.join(PEERS, "udp_reflector.py"), "--port", "80", args.address])
        start([os.path.join(PEERS, "bandwidth_server.py"), "--address", args.address, "--port", "443",
               "--config", BANDWIDTH_CONFIG])
        _, page = start([os.path.join(PEERS, "http_dns.py")] + pages)
    except (OSError, RuntimeError) as error:
        print(error, file=sys.stderr, flush=True)
        stop(1)
    print("DNSSERVER=%s" % args.address)
    print("HTTPDNSPAGE=127.0.0.1:%d/dnsserver.aspx" % page)
    print("PORT %d" % page, flush=True)
    signal.pause()


if __name__ == "__main__":
    sys.exit(main())
