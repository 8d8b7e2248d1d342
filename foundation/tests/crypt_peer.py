#!/usr/bin/env python3
"""The other side of an enciphered link, written independently of the C++ code
with python3-cryptography: RSA key exchange in CryptoAPI's blob formats, RC4
whole messages and streams at byte positions, and the pass-phrase cipher.

Serves one TCP connection on 127.0.0.1 (prints "PORT <n>"); one command per
line, binary values in hex:
  PUBKEY <blob>           our PUBLICKEYBLOB in; answers SIMPLEBLOB <blob> with a
                          fresh RC4 key wrapped under it, which becomes current
  PEERKEY                 answers PUBKEY <blob> of this peer's own RSA pair
  WRAPAS <alg> <n> <blob> n random key bytes wrapped under our PUBLICKEYBLOB as a
                          SIMPLEBLOB that names the algorithm id alg (decimal);
                          answers SIMPLEBLOB <blob>, the current key stays
  UNWRAP <blob>           a SIMPLEBLOB under this peer's pair; its key becomes current
  DECRYPT <pos> <data>    RC4 with the current key at key-stream offset pos
  ENCRYPT <pos> <data>    the same (RC4 is its own inverse); both answer DATA <data>
  PASSPHRASE <phrase> <data>  RC4 keyed with MD5(phrase) from offset 0; DATA <data>
  QUIT
"""
import hashlib
import os
import socket
import struct
import sys

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import ARC4
except ImportError:  # Debian 12's release still keeps RC4 among the primitives
    from cryptography.hazmat.primitives.ciphers.algorithms import ARC4
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers import Cipher

PUBLICKEYBLOB = 6
SIMPLEBLOB = 1
CALG_RSA_KEYX = 0xA400
CALG_RC4 = 0x6801
RSA1 = 0x31415352


def rc4(key, offset, data):
    cipher = Cipher(ARC4(key), mode=None).encryptor()
    cipher.update(bytes(offset))
    return cipher.update(data)


def parse_public_key_blob(blob):
    btype, version, _reserved, alg = struct.unpack_from("<BBHI", blob, 0)
    magic, bits, exponent = struct.unpack_from("<III", blob, 8)
    if btype != PUBLICKEYBLOB or version != 2 or alg != CALG_RSA_KEYX or magic != RSA1:
        raise ValueError("not an RSA exchange PUBLICKEYBLOB")
    modulus = blob[20:20 + bits // 8]
    if len(modulus) != bits // 8:
        raise ValueError("short modulus")
    return rsa.RSAPublicNumbers(exponent, int.from_bytes(modulus, "little")).public_key()


def public_key_blob(public_key):
    numbers = public_key.public_numbers()
    bits = public_key.key_size
    return (struct.pack("<BBHI", PUBLICKEYBLOB, 2, 0, CALG_RSA_KEYX) +
            struct.pack("<III", RSA1, bits, numbers.e) +
            numbers.n.to_bytes(bits // 8, "little"))


def simple_blob(public_key, key, algorithm=CALG_RC4):
    wrapped = public_key.encrypt(key, padding.PKCS1v15())
    # CryptoAPI keeps the RSA result with its bytes reversed.
    return struct.pack("<BBHII", SIMPLEBLOB, 2, 0, algorithm, CALG_RSA_KEYX) + wrapped[::-1]


def unwrap_simple_blob(private_key, blob):
    btype, version, _reserved, alg, wrapping = struct.unpack_from("<BBHII", blob, 0)
    if btype != SIMPLEBLOB or alg != CALG_RC4 or wrapping != CALG_RSA_KEYX:
        raise ValueError("not an RC4 SIMPLEBLOB")
    return private_key.decrypt(blob[12:][::-1], padding.PKCS1v15())


def serve(connection):
    own = rsa.generate_private_key(public_exponent=65537, key_size=1024)
    current = None
    reader = connection.makefile("r")
    for line in reader:
        parts = line.split()
        if not parts:
            continue
        command, args = parts[0], parts[1:]
        if command == "QUIT":
            return
        try:
            if command == "PUBKEY":
                current = os.urandom(16)
                answer = "SIMPLEBLOB " + simple_blob(parse_public_key_blob(bytes.fromhex(args[0])), current).hex()
            elif command == "WRAPAS":
                key = os.urandom(int(args[1]))
                target = parse_public_key_blob(bytes.fromhex(args[2]))
                answer = "SIMPLEBLOB " + simple_blob(target, key, int(args[0])).hex()
            elif command == "PEERKEY":
                answer = "PUBKEY " + public_key_blob(own.public_key()).hex()
            elif command == "UNWRAP":
                current = unwrap_simple_blob(own, bytes.fromhex(args[0]))
                answer = "OK %d" % len(current)
            elif command in ("DECRYPT", "ENCRYPT"):
                data = bytes.fromhex(args[1]) if len(args) > 1 else b""
                answer = "DATA " + rc4(current, int(args[0]), data).hex()
            elif command == "PASSPHRASE":
                key = hashlib.md5(bytes.fromhex(args[0])).digest()
                answer = "DATA " + rc4(key, 0, bytes.fromhex(args[1])).hex()
            else:
                answer = "ERROR unknown command"
        except Exception as error:  # reported to the test, which fails on it
            answer = "ERROR " + str(error).replace("\n", " ")
        connection.sendall((answer + "\n").encode())


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    sys.stdout.close()
    connection, _ = listener.accept()
    with connection:
        serve(connection)


if __name__ == "__main__":
    main()
