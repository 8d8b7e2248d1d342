"""The statistics reports a client sends the service (message 20), read and
kept by the double: above all the weekly usage report (ClientStatsV2: when it
was taken, the usage counters, the program's version), and the other forms
by what they carry (a heartbeat interval, the bandwidth test's record, a
call's statistics, the record of automatic contact changes)."""
import struct

from sigwire import Reader

HEARTBEAT_INTERVAL = 9
CLIENT_STATS_V1 = 39
PROCESS_VERSION = 43
CLIENT_STATS_V2 = 49
CALL_STATS_V3 = 58
BANDWIDTH_STATS = 156
AUTO_MODIFY_CONTACT_STATS = 259

# The counters the program sends, in their order; the rest are zeros.
USAGE_COUNTERS = ["Starts", "ManStops", "Crashes", "AutoStops", "LogonOk", "LogonFail", "StartPSTN", "StartP2P",
                  "ConnPSTN", "ConnP2P"]
# Where each wire position of ClientStatsV2's counters belongs.
V2_ORDER = list(range(13)) + [19, 20, 21] + list(range(13, 19))
KINDS = {HEARTBEAT_INTERVAL: "heartbeat", BANDWIDTH_STATS: "bandwidth", CALL_STATS_V3: "call",
         AUTO_MODIFY_CONTACT_STATS: "contacts"}


def read_client_stats(body, count):
    """(date and time taken, the counters in index order) of ClientStatsV2
    (22 counters) or V1 (10, the rest then zeros)."""
    r = Reader(body)
    stamp = "%d-%02d-%02d %02d:%02d:%02d" % struct.unpack(">6H", r.take(12))
    wire = [r.i32() for _ in range(count)]
    counters = [0] * 22
    for value, index in zip(wire, V2_ORDER if count == 22 else range(count)):
        counters[index] = value
    return stamp, counters


def read(user, message):
    """The report a message 20 carries, as a record."""
    v2, v1 = message.find(CLIENT_STATS_V2), message.find(CLIENT_STATS_V1)
    if v2 is not None or v1 is not None:
        stamp, counters = read_client_stats(v2, 22) if v2 is not None else read_client_stats(v1, 10)
        version = message.find(PROCESS_VERSION)
        return {"kind": "usage", "user": user, "taken": stamp,
                "counters": dict(zip(USAGE_COUNTERS, counters)), "more": counters[10:],
                "version": "%d.%d.%d" % struct.unpack(">iii", version[2:14]) if version else None}
    for code, kind in KINDS.items():
        body = message.find(code)
        if body is not None:
            report = {"kind": kind, "user": user, "bytes": len(body)}
            if code == HEARTBEAT_INTERVAL:
                report["interval"] = list(struct.unpack(">Hi", body))
            return report
    return {"kind": "other", "user": user, "elements": [code for code, _ in message.elements]}


def describe(report):
    """The event line of a report."""
    line = "REPORT kind=%s user=%s" % (report["kind"], report["user"])
    if report["kind"] == "usage":
        line += " taken=%s %s version=%s" % (report["taken"].replace(" ", "T"), " ".join(
            "%s=%d" % item for item in report["counters"].items()), report["version"] or "-")
    return line
