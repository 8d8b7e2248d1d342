#!/usr/bin/env python3
"""Fails when a source file includes a folder above its own in the layer map.

The rows below are the map: a folder may include itself and every folder
earlier in the list. A folder's tests/ may also include the shared test support
(testing/). The rows marked "anything" (test support, fuzz targets,
benchmarks, the program's resources) stand beside the map and may include
every folder. A file in a folder that has no row fails too, so a new folder is
placed in the map when it is made.

  check-layers.py [root]      check the tree at root (default: this checkout)
  check-layers.py --self-test check the checker on a small tree of its own
"""
import os
import re
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # the checks leave no cache in the checkout
import tree_check  # noqa: E402

# (folder, rule). A "below" row may include itself and the "below" rows before
# it; an "anything" row may include every folder; the "test support" row may
# too, and is the one row besides the lower ones that a tests/ folder includes.
LAYERS = [
    ("framework", "below"),
    ("dsp", "below"),
    ("xml", "below"),
    ("foundation", "below"),
    ("tables", "below"),
    ("net", "below"),
    ("signalling", "below"),
    ("kernel", "below"),
    ("p2p", "below"),
    ("voice", "below"),
    ("audio", "below"),
    # a call drives its slot of the P2P engine and its own voice engine
    ("calls", "below"),
    # the skin engine stands on the controls' image wrapper, off-screen
    # painting and own-control base
    ("controls", "below"),
    ("skin", "below"),
    ("nettest", "below"),
    ("app", "below"),
    ("dastrel", "below"),
    ("contacts", "below"),
    # the panes keep the most-used store and the contact files of the contacts exchange
    ("panes", "below"),
    ("dialogs/account", "below"),
    ("dialogs/contacts", "below"),
    ("dialogs/options", "below"),
    ("api", "below"),
    # the main window stands at the top: it opens the account dialogs, owns the
    # contacts exchange's backup and the Dastrel loader, hosts the panes and the API glue
    ("mainwnd", "below"),
    ("testing", "test support"),
    ("fuzz", "anything"),
    ("bench", "anything"),
    ("res", "anything"),
]

# Single upward edges the design itself asks for: (including file, included
# folder, reason). Every other file of the folder still keeps the map.
ALLOWED = [
    ("foundation/TimerService.h", "tables",
     "the timer service keeps its timers in the table template; tables stand on framework alone"),
]

SOURCE_SUFFIXES = (".h", ".hpp", ".inl", ".c", ".cc", ".cpp", ".rc")
SKIPPED_DIRS = {".git", "build"}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def folder_of(path, folders):
    """The longest folder of the map that holds the path, or None."""
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def violations(root, layers=LAYERS, allowed=ALLOWED):
    rank = {}
    anything = set()
    support = set()
    for index, (folder, rule) in enumerate(layers):
        if rule == "below":
            rank[folder] = index
        else:
            anything.add(folder)
            if rule == "test support":
                support.add(folder)
    folders = list(rank) + list(anything)
    exceptions = {(path, target) for path, target, _ in allowed}
    found = []
    for directory, subdirs, files in os.walk(root):
        subdirs[:] = sorted(d for d in subdirs if d not in SKIPPED_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            full = os.path.join(directory, name)
            path = os.path.relpath(full, root).replace(os.sep, "/")
            source = folder_of(path, folders)
            if source is None:
                if "/" in path:
                    found.append("%s: folder %s is not in the layer map" % (path, path.rsplit("/", 1)[0]))
                continue
            if source in anything:
                continue
            # tests/ of the folder or of one of its parts (voice/video/tests/)
            in_tests = "tests" in path[len(source) + 1:].split("/")[:-1]
            with open(full, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = folder_of(match.group(1), folders)
                    if target is None or target == source:
                        continue
                    if in_tests and target in support:
                        continue
                    if (path, target) in exceptions:
                        continue
                    if target in anything or rank[target] > rank[source]:
                        where = "tests of " + source if in_tests else source
                        found.append("%s:%d: %s includes %s (%s)" % (path, number, where, match.group(1), target))
    return found


def self_test():
    """The checker on a tree of its own: each row names a file, its text and
    whether the check must object to it."""
    layers = [("base", "below"), ("low", "below"), ("mid/part", "below"), ("high", "below"),
              ("support", "test support"), ("other", "anything")]
    allowed = [("low/Special.h", "high", "a reason")]
    cases = [
        ("low/Down.cpp", '#include "base/A.h"\n#include "low/B.h"\n', False),
        ("low/Up.cpp", '#include "high/C.h"\n', True),
        ("low/Angle.cpp", "#include <high/C.h>\n", True),
        ("low/System.cpp", "#include <vector>\n#include <windows.h>\n", False),
        ("low/Local.cpp", '#include "Res.h"\n', False),
        ("low/Special.h", '#include "high/C.h"\n', False),
        ("low/NotSpecial.h", '#include "high/C.h"\n', True),
        ("low/Support.cpp", '#include "support/Peer.h"\n', True),
        ("low/tests/T.cpp", '#include "support/Peer.h"\n#include "base/A.h"\n', False),
        ("low/part/tests/T.cpp", '#include "support/Peer.h"\n', False),
        ("low/tests/Up.cpp", '#include "mid/part/D.h"\n', True),
        ("mid/part/E.cpp", '#include "low/B.h"\n   #  include "base/A.h"\n', False),
        ("base/Up.h", '#include "mid/part/D.h"\n', True),
        ("high/F.rc", '#include "mid/part/Ids.h"\n', False),
        ("high/G.cpp", "// #include \"x\" in a comment is no include\n", False),
        ("support/Any.cpp", '#include "high/C.h"\n', False),
        ("other/Any.cpp", '#include "support/Peer.h"\n#include "high/C.h"\n', False),
        ("low/tests/Other.cpp", '#include "other/Bench.h"\n', True),
        ("stray/H.cpp", '#include "base/A.h"\n', True),
        ("build/Generated.cpp", '#include "high/C.h"\n', False),
        ("low/Notes.txt", '#include "high/C.h"\n', False),
    ]
    root = tempfile.mkdtemp(prefix="layers-")
    try:
        for path, text, _ in cases:
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as out:
                out.write(text)
        found = violations(root, layers, allowed)
        failed = False
        for path, _, expected in cases:
            hit = any(line.startswith(path + ":") for line in found)
            if hit != expected:
                print("self-test: %s %s" % (path, "was not reported" if expected else "was reported"))
                failed = True
        if sum(1 for line in found if line.startswith("low/Up.cpp:1:")) != 1:
            print("self-test: the report does not name the line")
            failed = True
        print("self-test: %s" % ("FAILED" if failed else "passed"))
        return 1 if failed else 0
    finally:
        shutil.rmtree(root)


def main(argv):
    return tree_check.run(
        argv, violations, self_test, lambda found: "layer check: %d include(s) against the map" % len(found))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
