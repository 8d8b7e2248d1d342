#!/usr/bin/env python3
"""Fails when one string-table id names two different texts, when the
program loads an id that no table gives a text, or when a built-in English
text is missing from the program's string table.

A user-visible text is looked up by its id: first in the program's string
table (every STRINGTABLE of the program's .rc files, linked into one
program), then, for the portable parts that also run without one, in their
built-in English tables (arrays of {id, "text"} rows in a source file that
loads translated strings, such as kernel/KernelTexts.cpp). Where two of
these give one id different texts, the string table's wins and the user reads
the wrong sentence. Ids written as names are resolved through the #define
lines of the headers each .rc includes. An id that a source hands a loader
(a function whose name begins with Load or Format and ends with Text or
String, given the id as a number or an IDS_ name) must have a text somewhere,
or the user reads an empty box. A built-in row must stand in the string table
too, or no language file can translate it and the translation editor never
offers it. Files under tests/ folders and testing/ belong to test programs
and are left out.

  check-texts.py [root]       check the checkout at root (default: this one)
  check-texts.py --self-test  check the checker on a small tree of its own
"""
import os
import re
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # the checks leave no cache in the checkout
import tree_check  # noqa: E402

SKIPPED_DIRS = {".git", "tests", "testing", "fuzz", "bench"}
DEFINE = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)\s+\(?\s*(\d+)\s*\)?\s*(?://.*)?$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
STRING_LITERAL = r'"(?:[^"\\]|\\.|"")*"'
TABLE_ENTRY = re.compile(r"^\s*([A-Za-z_]\w*|\d+)\s*,?\s*(" + STRING_LITERAL + r")\s*$")
C_LITERAL = r'"(?:[^"\\\n]|\\.)*"'
BUILT_IN_ROW = re.compile(r"\{\s*(\d+)u?\s*,\s*((?:" + C_LITERAL + r"\s*)+)\}")
# a source whose rows stand in for the string table
LOADS_STRINGS = re.compile(r"\bLoadTranslatedString\s*\(")
# a text loaded by its id: LoadTranslatedText(187), FormatText(IDS_X, ...)
LOADED_ID = re.compile(r"\b(?:Load|Format)\w*(?:Text|String)\(\s*(\d+|IDS_\w+)u?\s*[,)]")
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"', "0": "\0", "a": "\a"}


def unescape(literal):
    """The text of one quoted literal (C escapes, and "" for a quote in .rc)."""
    body = literal[1:-1].replace('""', '"')
    return re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(1)), body)


def source_files(root, suffixes):
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build")]
        for name in sorted(files):
            if name.endswith(suffixes):
                yield os.path.join(folder, name)


def read(path):
    with open(path, encoding="latin-1") as f:
        return f.read()


def defines_of(path, root, seen):
    """The numeric #defines of the file and of what it includes, in order."""
    if path in seen or not os.path.isfile(path):
        return {}
    seen.add(path)
    found = {}
    for line in read(path).splitlines():
        include = INCLUDE.match(line)
        if include:
            candidate = resolve_include(path, include.group(1), root)
            if candidate:
                found.update(defines_of(candidate, root, seen))
            continue
        define = DEFINE.match(line)
        if define:
            found[define.group(1)] = int(define.group(2))
    return found


def resolve_include(path, name, root):
    for base in (os.path.dirname(path), root):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return candidate
    return None


def string_tables(path, root, names=None, seen=None):
    """(id, text, where) of every entry of the file's STRINGTABLEs and of the
    .rc files it includes, read as the resource compiler reads them: the ids
    that are names resolved through the headers included so far."""
    names = {} if names is None else names
    seen = set() if seen is None else seen
    entries, problems = [], []
    inside = False
    for number, line in enumerate(read(path).splitlines(), 1):
        stripped = line.strip()
        include = INCLUDE.match(line)
        if include:
            included = resolve_include(path, include.group(1), root)
            if included and included.endswith(".rc"):
                more, unread = string_tables(included, root, names, seen)
                entries += more
                problems += unread
            elif included:
                names.update(defines_of(included, root, seen))
            continue
        define = DEFINE.match(line)
        if define:
            names[define.group(1)] = int(define.group(2))
            continue
        if re.match(r"^STRINGTABLE\b", stripped):
            inside = True
            continue
        if not inside or stripped in ("", "BEGIN", "{") or stripped.startswith("//"):
            continue
        if stripped in ("END", "}"):
            inside = False
            continue
        entry = TABLE_ENTRY.match(line)
        where = "%s:%d" % (os.path.relpath(path, root), number)
        if not entry:
            problems.append("%s: a string-table line this check cannot read" % where)
            continue
        key = entry.group(1)
        if key.isdigit():
            ident = int(key)
        elif key in names:
            ident = names[key]
        else:
            problems.append("%s: %s is defined in no header the file includes" % (where, key))
            continue
        entries.append((ident, unescape(entry.group(2)), where))
    return entries, problems


def included_resource_files(root):
    """The .rc files another .rc includes: read where they are included."""
    included = set()
    for path in source_files(root, (".rc",)):
        for line in read(path).splitlines():
            include = INCLUDE.match(line)
            if include and include.group(1).endswith(".rc"):
                found = resolve_include(path, include.group(1), root)
                if found:
                    included.add(found)
    return included


def built_in_tables(path, root):
    """(id, text, where) of the {id, "text"} rows of a source that loads
    translated strings."""
    text = read(path)
    if not LOADS_STRINGS.search(text):
        return []
    rows = []
    for row in BUILT_IN_ROW.finditer(text):
        literal = "".join(unescape(part) for part in re.findall(C_LITERAL, row.group(2)))
        number = text.count("\n", 0, row.start()) + 1
        rows.append((int(row.group(1)), literal, "%s:%d" % (os.path.relpath(path, root), number)))
    return rows


def loaded_ids(path, root):
    """(id, where) of every text the source loads by a fixed id."""
    text = read(path)
    names, found = None, []
    for load in LOADED_ID.finditer(text):
        key = load.group(1)
        if key.isdigit():
            ident = int(key)
        else:
            if names is None:
                names = defines_of(path, root, set())
            if key not in names:
                continue  # the compiler reports a name nothing defines
            ident = names[key]
        found.append((ident, "%s:%d" % (os.path.relpath(path, root), text.count("\n", 0, load.start()) + 1)))
    return found


def check(root):
    """The problems found: an id with two texts, an id loaded that names no
    text, a built-in text the string table lacks, and lines not understood."""
    by_id, problems = {}, []
    in_table = set()
    included = included_resource_files(root)
    for path in source_files(root, (".rc",)):
        if os.path.normpath(path) in included:
            continue
        entries, unread = string_tables(path, root)
        problems += unread
        for ident, text, where in entries:
            by_id.setdefault(ident, []).append((text, where))
            in_table.add(ident)
    for path in source_files(root, (".cpp",)):
        for ident, text, where in built_in_tables(path, root):
            by_id.setdefault(ident, []).append((text, where))
            if ident not in in_table:
                problems.append("%s: id %d %r is in no string table: no language file translates it"
                                % (where, ident, text))
    for path in source_files(root, (".cpp", ".h")):
        for ident, where in loaded_ids(path, root):
            if ident not in by_id:
                problems.append("%s: id %d is loaded, and no table gives it a text" % (where, ident))
    for ident in sorted(by_id):
        texts = {}
        for text, where in by_id[ident]:
            texts.setdefault(text, where)
        if len(texts) > 1:
            problems.append(
                "id %d names %d texts:\n%s"
                % (ident, len(texts), "\n".join("  %s: %r" % (where, text) for text, where in texts.items())))
    return problems


def self_test():
    root = tempfile.mkdtemp(prefix="check-texts-")
    try:

        def write(name, text):
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)

        write("a/ARes.h", "#pragma once\n#define IDS_ONE 100\n#define IDS_TWO 101 // two\n")
        write("a/A.rc", '#include "a/ARes.h"\nSTRINGTABLE\nBEGIN\n    IDS_ONE "One\\r\\nline"\n'
              '    IDS_TWO, "Say ""two"""\n    102 "Three"\nEND\n')
        write("b/Texts.cpp", 'CString T(unsigned id) { return LoadTranslatedString(id); }\n'
              'constexpr TText kTexts[] = {\n    {100, "One\\r\\n"\n          "line"},\n    {102, "Three"},\n};\n')
        write("c/Codes.cpp", 'constexpr TName kNames[] = {{100, "Not a text"}};\n')
        write("a/Inner.rc", 'STRINGTABLE\nBEGIN\n    IDS_ONE "One\\r\\nline"\nEND\n')
        write("a/Outer.rc", '#include "a/ARes.h"\n#include "Inner.rc"\n')
        write("a/tests/T.rc", 'STRINGTABLE\nBEGIN\n    100 "A test\'s own"\nEND\n')
        failures = []
        if check(root):
            failures.append("a consistent tree: %s" % check(root))
        write("b/More.cpp", 'void F(unsigned n) { LoadTranslatedString(n); }\nconst T k[] = {{101, "Say two"}};\n')
        found = check(root)
        if len(found) != 1 or "id 101 names 2 texts" not in found[0]:
            failures.append("a clash between a table and a built-in row: %s" % found)
        os.remove(os.path.join(root, "b/More.cpp"))
        write("b/Uses.cpp", '#include "a/ARes.h"\nvoid F() { Box(LoadTranslatedText(IDS_TWO));\n'
              '    Box(FormatText(102, 1)); Box(LoadTranslatedText(104)); }\n')
        found = check(root)
        if len(found) != 1 or "b/Uses.cpp:3: id 104 is loaded" not in found[0]:
            failures.append("a text loaded that nothing gives: %s" % found)
        os.remove(os.path.join(root, "b/Uses.cpp"))
        write("b/Extra.cpp", 'void G(unsigned n) { LoadTranslatedString(n); }\nconst T k[] = {{105, "Five"}};\n')
        found = check(root)
        if len(found) != 1 or "id 105 'Five' is in no string table" not in found[0]:
            failures.append("a built-in text no string table has: %s" % found)
        os.remove(os.path.join(root, "b/Extra.cpp"))
        write("d/D.rc", 'STRINGTABLE\nBEGIN\n    IDS_NOWHERE "x"\n    102 "Three!"\nEND\n')
        found = check(root)
        if len(found) != 2 or not any("IDS_NOWHERE" in p for p in found) or not any("id 102" in p for p in found):
            failures.append("an unknown name and a clash between two tables: %s" % found)
        for failure in failures:
            print("self-test failed:", failure)
        return 1 if failures else 0
    finally:
        shutil.rmtree(root)


def main(argv):
    return tree_check.run(argv, check, self_test)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
