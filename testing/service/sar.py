"""The reliable message layer's wire protocol, one end of one connection:
ordered, acknowledged, segmented messages over a carrier that loses, repeats
and reorders packets. Written from the packet format (flags, MesId, AckId,
payload behind the carrier's prefix), apart from the client's code.

The end answers the peer's Reset with a ResetAck, acknowledges data, joins
fragments, and sends its own messages starting with a Reset of its own. Like
the client's layer it keeps at most a window of packets unacknowledged on the
wire and holds the rest back: a burst (a backlog of offline messages at
log-on) reaches a slow client at the pace it acknowledges, instead of all at
once and again every second until the end gives up on it."""
import struct
import time

FRAGMENT = 0x01
COMPLETE = 0x02
DATA_ACK = 0x04
GROUP_ACK = 0x08
RESET = 0x10
RESET_ACK = 0x20
V2 = 0x40
V2_MIN_PACKET = 18


class SarEnd:
    def __init__(self, transmit, deliver, prefix_length=0, max_packet=534, retransmit=1.0, max_tries=8,
                 prefix=b"", window=100):
        self.transmit = transmit      # (packet bytes) -> None, prefix included
        self.deliver = deliver        # (message bytes, first since reset) -> None
        self.prefix_length = prefix_length
        self.prefix = prefix.ljust(prefix_length, b"\0")[:prefix_length]
        self.max_packet = max_packet
        self.retransmit = retransmit
        self.max_tries = max_tries
        self.window = window
        self.v2 = True
        # receiving side
        self.started = False
        self.peer_reset_id = None
        self.last_in_sequence = 0
        self.first_delivered = False
        self.held = {}                # MesId -> (payload, complete)
        # sending side
        self.next_number = 1
        self.reset_id = int(time.time()) & 0xFFFF
        self.reset_pending = False
        # number -> [packet, due, tries], in number order; due None: held
        # back by the window, not sent yet
        self.unacked = {}
        self.last_out = 0             # the highest number sent so far
        self.went_down = False
        self.down_unacked = 0         # how many were unacknowledged when it went down

    # --- sending --------------------------------------------------------------

    def _out(self, header_and_payload):
        packet = self.prefix + header_and_payload
        if header_and_payload[0] & V2 and len(packet) < V2_MIN_PACKET:
            packet = packet.ljust(V2_MIN_PACKET, b"\0")
        self.transmit(packet)

    def pieces(self, message):
        """The message cut into packet payloads. A V2 packet under the padding
        length goes out padded, and its receiver cannot tell the zeros from
        the message: the last piece of a message of several takes enough bytes
        from the one before to need no padding."""
        chunk = self.max_packet - 5 - self.prefix_length
        pieces = [message[i:i + chunk] for i in range(0, len(message), chunk)] or [b""]
        shortest = V2_MIN_PACKET - 5 - self.prefix_length
        if self.v2 and len(pieces) > 1 and len(pieces[-1]) < shortest:
            move = shortest - len(pieces[-1])
            pieces[-2:] = [pieces[-2][:-move], pieces[-2][-move:] + pieces[-1]]
        return pieces

    def send(self, message):
        pieces = self.pieces(message)
        for i, piece in enumerate(pieces):
            number = self.next_number
            self.next_number += 1
            flags = COMPLETE if i == len(pieces) - 1 else FRAGMENT
            if self.v2:
                flags |= V2
            if number == 1:
                self.reset_id = (self.reset_id + 1) & 0xFFFF
                self.reset_pending = True
                header = struct.pack(">BHH", flags | RESET, 1, self.reset_id)
            else:
                header = struct.pack(">BHH", flags, number & 0xFFFF, self.last_in_sequence)
            self.unacked[number] = [header + piece, None, 0]
        self._send_window()

    def _send_window(self):
        """Sends what the window has room for; after a Reset only the Reset
        until its ResetAck."""
        while self.last_out + 1 < self.next_number:
            number = self.last_out + 1
            if number != 1 and self.reset_pending:
                return
            lowest = next(iter(self.unacked), number)
            if number - lowest >= self.window:
                return
            self.last_out = number
            entry = self.unacked.get(number)
            if entry is not None:
                entry[1], entry[2] = time.monotonic() + self.retransmit, 1
                self._out(entry[0])

    def tick(self):
        now = time.monotonic()
        for number, entry in list(self.unacked.items()):
            if entry[1] is None:
                break  # held back, and so are all after it
            if self.reset_pending and number != 1:
                continue
            if entry[1] > now:
                continue
            entry[2] += 1
            if entry[2] > self.max_tries:
                self.down_unacked = len(self.unacked)
                self.unacked.clear()
                self.went_down = True
                return
            entry[1] = now + self.retransmit
            self._out(entry[0])

    def _acked(self, number):
        self.unacked.pop(number, None)

    def _number_of(self, ack_id):
        for number in self.unacked:
            if number > self.last_out:
                break
            if number & 0xFFFF == ack_id:
                return number
        return None

    # --- receiving ------------------------------------------------------------

    def _answer(self, flags, value, extra=b"", v2=False):
        self._out(bytes([flags | (V2 if v2 else 0)]) + struct.pack(">H", value) + extra)

    def receive(self, packet):
        body = packet[self.prefix_length:]
        n = len(body)
        if n < 3 or n == 4:
            return
        flags = body[0]
        v2 = bool(flags & V2)
        mes_id = struct.unpack_from(">H", body, 1)[0]
        if n == 3:
            if bool(flags & DATA_ACK) == bool(flags & GROUP_ACK):
                return
        elif n == 5 and not flags & RESET_ACK:
            return
        if flags & DATA_ACK:
            number = self._number_of(mes_id)
            if number is not None and not self.reset_pending:
                self._acked(number)
                self._send_window()
            return
        if flags & GROUP_ACK:
            self._group_ack(mes_id)
            return
        ack_id = struct.unpack_from(">H", body, 3)[0]
        if flags & RESET:
            if mes_id != 1:
                return
            if self.started and ack_id == self.peer_reset_id:
                self._answer(RESET_ACK, mes_id, struct.pack(">H", ack_id), v2)
                return
            self.started = True
            self.peer_reset_id = ack_id
            self.first_delivered = False
            self.held.clear()
            self._answer(RESET_ACK, mes_id, struct.pack(">H", ack_id), v2)
            if flags & FRAGMENT:
                self.held[1] = (body[5:], False)
                self.last_in_sequence = 0
            else:
                self.last_in_sequence = 1
                self._deliver(body[5:])
            return
        if flags & RESET_ACK:
            if self.reset_pending and mes_id == 1 and ack_id == self.reset_id:
                self.reset_pending = False
                self._acked(1)
                for entry in self.unacked.values():
                    if entry[1] is None:
                        break
                    self._out(entry[0])
                self._send_window()
            return
        if not self.started:
            return
        self._group_ack(ack_id)
        expected = (self.last_in_sequence + 1) & 0xFFFF
        if ((mes_id - expected) & 0xFFFF) > 32767 or mes_id in self.held:
            self._answer(DATA_ACK, mes_id, v2=v2)
            return
        self.held[mes_id] = (body[5:], bool(flags & COMPLETE))
        before = self.last_in_sequence
        self._reassemble()
        if self.last_in_sequence != before or mes_id == expected:
            self._answer(GROUP_ACK, self.last_in_sequence, v2=v2)
        else:
            self._answer(DATA_ACK, mes_id, v2=v2)

    def _group_ack(self, ack_id):
        """Every packet up to the acknowledged one, which need not be
        outstanding itself (a DataAck may have taken it already). The
        16-bit value names the packet of that number among those sent since
        the lowest outstanding. Only the ResetAck takes the Reset away."""
        if not self.unacked or self.reset_pending:
            return
        lowest, last = next(iter(self.unacked)), self.last_out
        number = last - ((last - ack_id) & 0xFFFF)
        if number < lowest:
            return
        for k in [k for k in self.unacked if k <= number]:
            self._acked(k)
        self._send_window()

    def _reassemble(self):
        while True:
            start = (self.last_in_sequence + 1) & 0xFFFF
            if start not in self.held:
                return
            run = []
            number = start
            while number in self.held:
                run.append(number)
                if self.held[number][1]:
                    break
                number = (number + 1) & 0xFFFF
            else:
                return
            if not self.held[run[-1]][1]:
                return
            message = b"".join(self.held.pop(k)[0] for k in run)
            self.last_in_sequence = run[-1]
            self._deliver(message)

    def _deliver(self, message):
        first = not self.first_delivered
        self.first_delivered = True
        self.deliver(message, first)
