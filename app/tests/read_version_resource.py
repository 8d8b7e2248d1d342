"""Reads a built program's version resource with pefile, an outside reader,
and checks what the program and its service rely on: the product version
parses as "<major>.<minor> build <build>" matching the fixed file version,
and the product name is the executable's base name (the profile key and the
hand-over key are both made from it).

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
    for p in problems:
        print(p)
    print("version resource:", table)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
