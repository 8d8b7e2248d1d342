"""G.729 Annex A for the gateway double, through the host's libbcg729
(Debian's libbcg729-0, which the set-up installs): 80 samples of 16-bit
linear PCM at 8 kHz to a 10-byte frame and back, one coder state per
direction of a call."""
import ctypes
import ctypes.util

FRAME_SAMPLES = 80
FRAME_BYTES = 10
SID_BYTES = 2

_library = None


def library():
    """The loaded libbcg729; OSError when the host has none."""
    global _library
    if _library is None:
        name = ctypes.util.find_library("bcg729") or "libbcg729.so.0"
        lib = ctypes.CDLL(name)
        lib.initBcg729EncoderChannel.restype = ctypes.c_void_p
        lib.initBcg729EncoderChannel.argtypes = [ctypes.c_uint8]
        lib.closeBcg729EncoderChannel.argtypes = [ctypes.c_void_p]
        lib.bcg729Encoder.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int16),
                                      ctypes.POINTER(ctypes.c_uint8), ctypes.POINTER(ctypes.c_uint8)]
        lib.initBcg729DecoderChannel.restype = ctypes.c_void_p
        lib.initBcg729DecoderChannel.argtypes = []
        lib.closeBcg729DecoderChannel.argtypes = [ctypes.c_void_p]
        lib.bcg729Decoder.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint8), ctypes.c_uint8,
                                      ctypes.c_uint8, ctypes.c_uint8, ctypes.c_uint8, ctypes.POINTER(ctypes.c_int16)]
        _library = lib
    return _library


def available():
    try:
        library()
        return True
    except OSError:
        return False


class Encoder:
    """Linear PCM (little-endian 16-bit, a whole number of 10 ms frames) to
    8 kbit/s frames; no voice-activity detection, so every frame is 10 bytes."""

    def __init__(self):
        self.lib = library()
        self.channel = self.lib.initBcg729EncoderChannel(0)

    def encode(self, pcm):
        out = bytearray()
        samples = (ctypes.c_int16 * FRAME_SAMPLES)()
        stream = (ctypes.c_uint8 * FRAME_BYTES)()
        length = ctypes.c_uint8(0)
        for at in range(0, len(pcm) - 2 * FRAME_SAMPLES + 1, 2 * FRAME_SAMPLES):
            ctypes.memmove(samples, pcm[at:at + 2 * FRAME_SAMPLES], 2 * FRAME_SAMPLES)
            self.lib.bcg729Encoder(self.channel, samples, stream, ctypes.byref(length))
            out += bytes(stream)[:length.value]
        return bytes(out)

    def close(self):
        if self.channel:
            self.lib.closeBcg729EncoderChannel(self.channel)
            self.channel = None


class Decoder:
    """A payload of 10-byte frames (a 2-byte SID frame may end it) to linear
    PCM, 80 samples a frame; a stray byte at the end is left out."""

    def __init__(self):
        self.lib = library()
        self.channel = self.lib.initBcg729DecoderChannel()

    def decode(self, payload):
        out = bytearray()
        signal = (ctypes.c_int16 * FRAME_SAMPLES)()
        at = 0
        while len(payload) - at >= SID_BYTES:
            size = FRAME_BYTES if len(payload) - at >= FRAME_BYTES else SID_BYTES
            frame = (ctypes.c_uint8 * size).from_buffer_copy(payload[at:at + size])
            self.lib.bcg729Decoder(self.channel, frame, size, 0, 1 if size == SID_BYTES else 0, 0, signal)
            out += bytes(signal)
            at += size
        return bytes(out)

    def close(self):
        if self.channel:
            self.lib.closeBcg729DecoderChannel(self.channel)
            self.channel = None
