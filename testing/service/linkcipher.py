"""The link cipher: RC4 session keys handed over as CryptoAPI SIMPLEBLOBs
wrapped under the other side's RSA exchange key (a PUBLICKEYBLOB), RC4 of
whole messages, each from the start of the key stream, and RC4 streams whose
bytes are placed by their position from the key stream's start (the RTP
media of a call)."""
import os
import secrets
import struct

from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers import Cipher

try:  # where newer releases keep it
    from cryptography.hazmat.decrepit.ciphers.algorithms import ARC4
except ImportError:  # Debian 12's release
    from cryptography.hazmat.primitives.ciphers.algorithms import ARC4

CALG_RC4 = 0x6801
CALG_RSA_KEYX = 0xA400
PUBLICKEYBLOB = 6
SIMPLEBLOB = 1


def rc4(key, data):
    return Cipher(ARC4(key), mode=None).encryptor().update(data)


class Stream:
    """One direction of a key's stream: data at a byte position from the
    key stream's start, the positions only moving forward."""

    # a receiver refuses a packet this far or farther ahead, as the client does
    MAX_GAP = 4800000

    def __init__(self, key):
        self.cipher = Cipher(ARC4(key), mode=None).encryptor()
        self.position = 0

    def apply(self, data, position):
        """The data enciphered (or deciphered) at the position; None for a
        position behind the stream or too far ahead of it."""
        gap = position - self.position
        if gap < 0 or gap >= self.MAX_GAP:
            return None
        if gap:
            self.cipher.update(bytes(gap))
        self.position = position + len(data)
        return self.cipher.update(data)


def public_key_from_blob(blob):
    """RSA public key of a PUBLICKEYBLOB: header, RSAPUBKEY, little-endian modulus."""
    kind, version, _, alg = struct.unpack_from("<BBHI", blob, 0)
    magic, bits, exponent = struct.unpack_from("<4sII", blob, 8)
    if kind != PUBLICKEYBLOB or magic != b"RSA1":
        raise ValueError("not a public key blob")
    modulus = int.from_bytes(blob[20:20 + bits // 8], "little")
    return rsa.RSAPublicNumbers(exponent, modulus).public_key()


def wrap_session_key(public_blob, key=None):
    """(SIMPLEBLOB, key): a new 128-bit RC4 key wrapped for the blob's owner."""
    key = key or os.urandom(16)
    public = public_key_from_blob(public_blob)
    wrapped = public.encrypt(key, padding.PKCS1v15())
    header = struct.pack("<BBHII", SIMPLEBLOB, 2, 0, CALG_RC4, CALG_RSA_KEYX)
    return header + wrapped[::-1], key


def _prime(bits):
    while True:
        n = secrets.randbits(bits) | (1 << (bits - 1)) | 1
        if all(pow(a, n - 1, n) == 1 for a in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37)):
            return n


class ExchangeKey:
    """A 512-bit RSA exchange key, as small as a client's (its blob must fit
    the 100 bytes of CryptoKeyV1); too small for the crypto library, so the
    arithmetic is done here."""

    def __init__(self):
        self.e = 65537
        while True:
            p, q = _prime(256), _prime(256)
            phi = (p - 1) * (q - 1)
            if p != q and phi % self.e:
                break
        self.n = p * q
        self.d = pow(self.e, -1, phi)

    def blob(self):
        """The PUBLICKEYBLOB: header, RSAPUBKEY, little-endian modulus."""
        return struct.pack("<BBHI4sII", PUBLICKEYBLOB, 2, 0, CALG_RSA_KEYX, b"RSA1", 512, self.e) + \
            self.n.to_bytes(64, "little")

    def unwrap(self, simple_blob):
        """The RC4 key of a SIMPLEBLOB made for this key (PKCS#1 v1.5 type 2,
        little-endian); ValueError when it is none."""
        if len(simple_blob) != 12 + 64:
            raise ValueError("not a key blob for this key")
        block = pow(int.from_bytes(simple_blob[12:], "little"), self.d, self.n).to_bytes(64, "big")
        if block[:2] != b"\0\2" or b"\0" not in block[2:]:
            raise ValueError("not a key blob for this key")
        return block[block.index(b"\0", 2) + 1:]
