#!/usr/bin/env python3
"""The eight string hashes, written from their published definitions, as an
independent reference. Reads one hex-encoded text per line on stdin and prints
the eight hashes of each (after ASCII lower-casing) as decimal numbers."""
import sys

M = 0xFFFFFFFF


def signed_bytes(data):
    # each byte enters as a signed char, sign-extended to 32 bits
    return [(b - 256 if b >= 128 else b) & M for b in data]


def ap(cs):
    h = 0
    for i, c in enumerate(cs):
        if i % 2 == 0:
            h ^= ((h << 7) ^ c ^ (h >> 3)) & M
        else:
            h ^= (~((h << 11) ^ c ^ (h >> 5))) & M
    return h


def bkdr(cs):
    h = 0
    for c in cs:
        h = (h * 131 + c) & M
    return h


def djb(cs):
    h = 5381
    for c in cs:
        h = ((h << 5) + h + c) & M
    return h


def pjw(cs):
    h = 0
    for c in cs:
        h = ((h << 4) + c) & M
        top = h & 0xF0000000
        if top:
            h ^= top >> 24
            h &= ~0xF0000000 & M
    return h


def js(cs):
    h = 1315423911
    for c in cs:
        h ^= ((h << 5) + c + (h >> 2)) & M
    return h


def rs(cs):
    a, b, h = 63689, 378551, 0
    for c in cs:
        h = (h * a + c) & M
        a = (a * b) & M
    return h


def sdbm(cs):
    h = 0
    for c in cs:
        h = (c + (h << 6) + (h << 16) - h) & M
    return h


for line in sys.stdin:
    data = bytes.fromhex(line.strip())
    data = bytes(b + 32 if 65 <= b <= 90 else b for b in data)
    cs = signed_bytes(data)
    elf = signed_bytes(data.split(b"\0")[0])
    values = [ap(cs), bkdr(cs), djb(cs), pjw(cs), js(cs), pjw(elf), rs(cs), sdbm(cs)]
    print(" ".join(str(v & 0x7FFFFFFF) for v in values))
