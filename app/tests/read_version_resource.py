"""Reads a built program's version resource with pefile, an outside reader,
and checks what the program and its service rely on: the product version
parses as "<major>.<minor> build <build>" matching the fixed file version,
and the product name is the executable's base name (the profile key and the
hand-over key are both made from it). Its icons too: every icon group names
images that exist in the sizes it gives them, so no two scripts' images took
the same numbers, and the program's icon (100) comes in 16 to 48 pixels.

usage: read_version_resource.py <program.exe> <expected product version>"""
import os
import re
import sys

import pefile


def strings_of(pe):
    table = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for st in getattr(entry, "StringTable", []):
                for key, value in st.entries.items():
                    table[key.decode()] = value.decode()
    return table


def icon_problems(pe):
    problems = []
    images, groups = {}, {}
    resources = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in resources.entries if resources else []:
        for entry in kind.directory.entries:
            for lang in entry.directory.entries:
                data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                if kind.id == 3:
                    images[entry.id] = data
                elif kind.id == 14:
                    groups[entry.id] = data
    for group, data in groups.items():
        count = int.from_bytes(data[4:6], "little")
        sizes = []
        for i in range(count):
            row = data[6 + 14 * i: 20 + 14 * i]
            width, height, image = row[0] or 256, row[1] or 256, int.from_bytes(row[12:14], "little")
            header = images.get(image)
            if header is None:
                problems.append(f"icon {group}: no image {image}")
                continue
            # a BITMAPINFOHEADER: its height counts the mask too
            real = (int.from_bytes(header[4:8], "little"), int.from_bytes(header[8:12], "little") // 2)
            if header[:4] != b"\x89PNG" and real != (width, height):
                problems.append(f"icon {group}: image {image} is {real}, the group says {(width, height)}")
            sizes.append(width)
        if group == 100 and sorted(sizes) != [16, 24, 32, 48]:
            problems.append(f"the program's icon comes in {sorted(sizes)}")
    if 100 not in groups:
        problems.append("no program icon (100)")
    return problems


def main():
    path, expected = sys.argv[1], sys.argv[2]
    pe = pefile.PE(path, fast_load=False)
    table = strings_of(pe)
    problems = []
    product = table.get("ProductVersion", "")
    m = re.fullmatch(r"(\d+)\.(\d+) build (\d+)", product)
    if product != expected or not m:
        problems.append(f"ProductVersion {product!r}, expected {expected!r}")
    fixed = pe.VS_FIXEDFILEINFO[0]
    four = (fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF,
            fixed.ProductVersionLS >> 16, fixed.ProductVersionLS & 0xFFFF)
    if m and (int(m[1]), int(m[2]), int(m[3])) != (four[0], four[1], four[3]):
        problems.append(f"ProductVersion {product!r} against the fixed version {four}")
    base = os.path.splitext(os.path.basename(path))[0]
    if table.get("ProductName") != base:
        problems.append(f"ProductName {table.get('ProductName')!r}, executable {base!r}")
    if not table.get("CompanyName"):
        problems.append("no CompanyName")
    problems += icon_problems(pe)
    for p in problems:
        print(p)
    print("version resource:", table)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
