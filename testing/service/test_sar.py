"""The demo's reliable layer (sar.py) against itself over a carrier that loses,
repeats and reorders packets: long messages arrive whole, and the
acknowledgements take away what they acknowledge."""
import os
import random
import struct
import sys
import unittest
from unittest import mock

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sar  # noqa: E402
from sar import COMPLETE, DATA_ACK, FRAGMENT, GROUP_ACK, RESET, RESET_ACK, V2, SarEnd  # noqa: E402


class Carrier:
    """Two ends; packets in flight are handed on in the carrier's order."""

    def __init__(self, seed, prefix_length=0, drop=0.0, duplicate=0.0, reorder=0.0):
        self.rng = random.Random(seed)
        self.drop, self.duplicate, self.reorder = drop, duplicate, reorder
        self.flight = []
        self.delivered = [[], []]
        self.ends = [SarEnd(lambda p, i=i: self.transmit(i, p), lambda m, first, i=i: self.delivered[i].append(m),
                            prefix_length=prefix_length, retransmit=0, max_tries=8) for i in range(2)]

    def transmit(self, sender, packet):
        if self.rng.random() < self.drop:
            return
        self.flight.append((1 - sender, packet))
        if self.rng.random() < self.duplicate:
            self.flight.append((1 - sender, packet))

    def pump(self):
        while self.flight:
            pick = self.rng.randrange(len(self.flight)) if self.rng.random() < self.reorder else 0
            to, packet = self.flight.pop(pick)
            self.ends[to].receive(packet)


def pattern(length, seed):
    return random.Random(seed).randbytes(length)


def header(flags, mes_id, ack_id):
    return struct.pack(">BHH", flags, mes_id, ack_id)


class SarTest(unittest.TestCase):
    def test_long_messages_arrive_whole_over_a_lossy_carrier(self):
        # 20103 and 40239 leave one byte and a few for the last packet of 529
        sizes = [20000, 20103, 40239, 50000, 60000, 120000, 400000]
        for prefix_length in (0, 1):
            with self.subTest(prefix_length=prefix_length):
                net = Carrier(7 + prefix_length, prefix_length, drop=0.05, duplicate=0.02, reorder=0.3)
                sent = []
                for size in sizes:
                    sent += [pattern(size, size), pattern(40, size + 1)]
                for message in sent:
                    net.ends[0].send(message)
                for _ in range(40):
                    net.pump()
                    if len(net.delivered[1]) == len(sent):
                        break
                    for end in net.ends:
                        end.tick()
                self.assertFalse(net.ends[0].went_down)
                self.assertEqual([len(m) for m in net.delivered[1]], [len(m) for m in sent])
                self.assertEqual(net.delivered[1], sent)
                net.pump()
                self.assertEqual(net.ends[0].unacked, {})

    def test_the_last_packet_of_a_message_needs_no_padding(self):
        end = SarEnd(lambda p: None, lambda m, first: None, prefix_length=1)
        message = pattern(528 + 3, 1)
        pieces = end.pieces(message)
        self.assertEqual(b"".join(pieces), message)
        self.assertEqual([len(p) for p in pieces], [528 - 9, 12])  # 1 + 5 + 12: the padded length

    def test_a_group_ack_takes_every_packet_up_to_it(self):
        out = []
        end = SarEnd(out.append, lambda m, first: None)
        end.send(pattern(529 * 3, 2))                      # packets 1 to 3; 1 carries the Reset
        end.receive(header(GROUP_ACK | V2, 1, 0)[:3])     # before the ResetAck: nothing goes
        self.assertEqual(sorted(end.unacked), [1, 2, 3])
        end.receive(header(RESET_ACK | V2, 1, end.reset_id))
        end.receive(header(DATA_ACK | V2, 3, 0)[:3])
        self.assertEqual(sorted(end.unacked), [2])
        end.receive(header(GROUP_ACK | V2, 3, 0)[:3])     # 3 is gone already; 2 goes with it
        self.assertEqual(end.unacked, {})
        sent_flags = [p[0] for p in out]
        self.assertEqual(sent_flags[0], RESET | FRAGMENT | V2)
        self.assertEqual(sent_flags[-1], COMPLETE | V2)

    def test_a_burst_reaches_a_slow_peer_at_its_pace(self):
        # A log-on's backlog, 2,000 messages at once, to a peer that takes 150
        # packets a second from its socket: the sender keeps at most a window
        # on the wire, does not give the link up, and every message arrives
        # once, in order.
        clock = [0.0]
        wire, arrived = [], []
        sender = SarEnd(wire.append, lambda m, first: None)
        peer = SarEnd(sender.receive, lambda m, first: arrived.append(m))
        sent = [b"offline message %d" % i for i in range(2000)]
        with mock.patch.object(sar.time, "monotonic", lambda: clock[0]):
            for message in sent:
                sender.send(message)
            on_the_wire = 0
            for _ in range(120):
                taken, wire[:] = wire[:150], wire[150:]
                for packet in taken:
                    peer.receive(packet)
                    on_the_wire = max(on_the_wire, sum(e[1] is not None for e in sender.unacked.values()))
                if len(arrived) == len(sent) or sender.went_down:
                    break
                clock[0] += 1.0
                sender.tick()
        self.assertFalse(sender.went_down)
        self.assertEqual(arrived, sent)
        self.assertLessEqual(on_the_wire, sender.window)
        self.assertEqual(sender.unacked, {})


if __name__ == "__main__":
    unittest.main()
