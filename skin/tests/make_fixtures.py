#!/usr/bin/python3
"""Skin archives for the tests, made with the real zip tool.

  make_fixtures.py <folder>

top.zip        skin.xml at the top, with a picture
sub.zip        MySkin/SKIN.XML in a sub-folder, the picture beside it
noskin.zip     no skin.xml at all
truncated.zip  top.zip cut off in the middle
bomb.zip       a skin.xml of 64 MB of blanks (a few hundred KB packed)
many.zip       eight items of 10 MB each: over the total limit
unknown.zip    unknown and misspelt elements among known ones
malformed.zip  a skin.xml that is not well-formed
badcrc.zip     an item whose packed bytes were altered after packing
traversal.zip  an item named "../skin.xml" and one "/abs.png" (zipfile: zip refuses such names)
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

SKIN = b"""<?xml version="1.0"?>
<Skin version="2">
  <View id="MainView" width="300" height="200" bkColor="#102030">
    <Button id="call" left="10" top="B-40" bitmap="call.png" text="Call"/>
  </View>
</Skin>
"""

UNKNOWN = b"""<?xml version="1.0"?>
<Skin version="2">
  <View id="MainView" width="300" height="200">
    <Gadget id="call" left="99"/>
    <Buton id="call" left="98"/>
    <Button id="call" left="10" wobble="yes"/>
  </View>
</Skin>
"""

def png(width, height, pixel):
    """An 8-bit RGB PNG; pixel(x, y) gives (r, g, b)."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


# 2 x 2: red, green / blue, white
PNG = png(2, 2, lambda x, y: [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)][y * 2 + x])


def run_zip(folder, archive, *items, extra=()):
    subprocess.run(["zip", "-q", "-X", *extra, archive, *items], cwd=folder, check=True)


def main(out):
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="skinfix-")
    try:
        def write(rel, data):
            path = os.path.join(work, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)

        def fresh(name):
            path = os.path.join(out, name)
            if os.path.exists(path):
                os.remove(path)
            return path

        write("top/skin.xml", SKIN)
        write("top/call.png", PNG)
        run_zip(os.path.join(work, "top"), fresh("top.zip"), "skin.xml", "call.png")

        write("sub/MySkin/SKIN.XML", SKIN)
        write("sub/MySkin/call.png", PNG)
        write("sub/readme.txt", b"a skin in a folder\n")
        run_zip(os.path.join(work, "sub"), fresh("sub.zip"), "readme.txt", "MySkin/SKIN.XML", "MySkin/call.png")

        write("none/readme.txt", b"no skin here\n")
        run_zip(os.path.join(work, "none"), fresh("noskin.zip"), "readme.txt")

        with open(os.path.join(out, "top.zip"), "rb") as f:
            whole = f.read()
        with open(fresh("truncated.zip"), "wb") as f:
            f.write(whole[: len(whole) // 2])

        with open(os.path.join(work, "skin.xml"), "wb") as f:
            block = b" " * (1 << 20)
            for _ in range(64):
                f.write(block)
        run_zip(work, fresh("bomb.zip"), "skin.xml", extra=("-9",))

        os.makedirs(os.path.join(work, "many"))
        names = []
        for i in range(8):
            name = "part%d.bin" % i
            with open(os.path.join(work, "many", name), "wb") as f:
                f.write(b"\0" * (10 << 20))
            names.append(name)
        write("many/skin.xml", SKIN)
        run_zip(os.path.join(work, "many"), fresh("many.zip"), "skin.xml", *names, extra=("-9",))

        write("unknown/skin.xml", UNKNOWN)
        run_zip(os.path.join(work, "unknown"), fresh("unknown.zip"), "skin.xml")

        write("malformed/skin.xml", b"<Skin version='2'><View id='MainView'><Button id='x'></View></Skin>")
        run_zip(os.path.join(work, "malformed"), fresh("malformed.zip"), "skin.xml")

        # stored (not packed), so one altered byte is the item's own data
        write("crc/skin.xml", SKIN)
        run_zip(os.path.join(work, "crc"), fresh("badcrc.zip"), "skin.xml", extra=("-0",))
        path = os.path.join(out, "badcrc.zip")
        with open(path, "rb") as f:
            data = bytearray(f.read())
        at = data.find(b"MainView")
        data[at] ^= 0x20
        with open(path, "wb") as f:
            f.write(data)

        with zipfile.ZipFile(fresh("traversal.zip"), "w") as z:
            z.writestr("../skin.xml", SKIN)
            z.writestr("/abs.png", PNG)
            z.writestr("c:/evil.png", PNG)
        with open(os.path.join(out, "stamp"), "w") as f:
            f.write("ok\n")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main(sys.argv[1])
