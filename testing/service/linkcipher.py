"""The link cipher: RC4 session keys handed over as CryptoAPI SIMPLEBLOBs
wrapped under the other side's RSA exchange key (a PUBLICKEYBLOB), and RC4
of whole messages, each from the start of the key stream."""
import os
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
