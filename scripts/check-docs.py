#!/usr/bin/env python3
"""Fails when README.md or a page of docs/ names a file that is not there.

What is checked, in README.md and docs/*.md:
- every link and image, [text](path) and ![text](path), resolved from the
  page's own folder as a Markdown viewer resolves it: the path must be a
  committed file or a folder that holds one; an image must moreover be a
  committed reference picture (a file of a references/ folder), the only
  pictures the tests keep true, or a picture taken of the running program
  for these pages (docs/pictures/), unmasked as a user sees it;
- every word of code (`code`, indented or fenced blocks) that is a path of
  the checkout (a slash in it; no blank, colon or angle bracket; not under
  build/, which the build makes): a committed file, a folder that holds one
  (written with a trailing slash or not), or a pattern with * that matches
  one.
Links to other places (http:, mailto:, #anchors) and absolute paths are not.
In a git checkout "committed" means known to git (git ls-files), as a clean
clone of CI has it; elsewhere the files on disk stand in.

  check-docs.py [root]       check the pages at root (default: this checkout)
  check-docs.py --self-test  check the checker on a small tree of its own
"""
import fnmatch
import os
import posixpath
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # the checks leave no cache in the checkout
import tree_check  # noqa: E402

LINK = re.compile(r"(!?)\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
FENCE = re.compile(r"^\s*(```|~~~)")
# a word of code that names a path of the checkout
PATH_WORD = re.compile(r"^[A-Za-z0-9_.][A-Za-z0-9_.*/+-]*$")
SKIPPED_DIRS = {".git"}
# pictures of the running program taken for the pages
PAGE_PICTURES = "docs/pictures/"


def committed_files(root):
    """The checkout's files as git knows them; the files on disk outside git."""
    try:
        listing = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True, check=True)
        inside = subprocess.run(["git", "-C", root, "rev-parse", "--show-prefix"], capture_output=True,
                                check=True, text=True).stdout.strip()
        if inside == "":  # root is the top of its checkout, not a folder of another one
            return {name for name in listing.stdout.decode("utf-8").split("\0") if name}
    except (OSError, subprocess.CalledProcessError):
        pass
    files = set()
    for directory, subdirs, names in os.walk(root):
        subdirs[:] = [d for d in subdirs if d not in SKIPPED_DIRS and not d.startswith("build")]
        for name in names:
            files.add(os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/"))
    return files


def pages(root):
    found = ["README.md"] if os.path.isfile(os.path.join(root, "README.md")) else []
    docs = os.path.join(root, "docs")
    if os.path.isdir(docs):
        found += sorted("docs/" + name for name in os.listdir(docs) if name.endswith(".md"))
    return found


class Tree:
    def __init__(self, files):
        self.files = files
        self.folders = set()
        for name in files:
            parts = name.split("/")[:-1]
            for end in range(1, len(parts) + 1):
                self.folders.add("/".join(parts[:end]))

    def holds(self, path):
        """Whether a file, a folder or a pattern names something committed."""
        path = path.rstrip("/")
        if "*" in path:
            return any(fnmatch.fnmatchcase(name, path) for name in self.files)
        return path in self.files or path in self.folders

    def on_disk_only(self, root, path):
        return os.path.exists(os.path.join(root, path.rstrip("/")))


def code_words(line, in_block):
    """The words of code on a line: the whole line in a block, else its spans."""
    texts = [line] if in_block else [m.group(2) for m in CODE_SPAN.finditer(line)]
    for text in texts:
        for word in text.split():
            word = word.strip("\"'()[]{},;")
            if word.endswith(".") and not word.endswith("/."):
                word = word[:-1]
            yield word


def is_checkout_path(word):
    if "/" not in word or not PATH_WORD.match(word) or "//" in word:
        return False
    first = word.split("/", 1)[0]
    # build outputs are made, not committed; "1/2" is a number
    return not first.startswith("build") and re.search(r"[A-Za-z]", first) is not None


def check_page(root, page, tree):
    found = []
    folder = posixpath.dirname(page)
    with open(os.path.join(root, page), encoding="utf-8") as text:
        lines = text.read().split("\n")
    in_fence = False
    previous_blank = True
    in_indented = False
    for number, line in enumerate(lines, 1):
        where = "%s:%d" % (page, number)
        if FENCE.match(line):
            in_fence = not in_fence
            continue
        # an indented block starts after a blank line and runs while indented
        indented = line.startswith("    ") or line.startswith("\t")
        in_indented = indented and (in_indented or previous_blank) and not line.lstrip().startswith(("-", "*"))
        previous_blank = line.strip() == ""
        in_block = in_fence or in_indented
        if not in_block:
            for match in LINK.finditer(CODE_SPAN.sub("", line)):
                image, target = match.group(1) == "!", match.group(2)
                if re.match(r"^[A-Za-z][A-Za-z0-9+.-]*:", target) or target.startswith("#"):
                    continue
                target = target.split("#", 1)[0]
                path = posixpath.normpath(posixpath.join(folder, target))
                if path.startswith("../") or target.startswith("/"):
                    found.append("%s: %s leads out of the checkout" % (where, target))
                elif not tree.holds(path):
                    state = "is not committed" if tree.on_disk_only(root, path) else "does not exist"
                    found.append("%s: %s (%s) %s" % (where, target, path, state))
                elif image and "/references/" not in "/" + path and not path.startswith(PAGE_PICTURES):
                    found.append("%s: picture %s is neither a committed reference (no references/ folder) "
                                 "nor one taken for the pages (%s)" % (where, target, PAGE_PICTURES))
        for word in code_words(line, in_block):
            if not is_checkout_path(word) or tree.holds(word):
                continue
            state = "is not committed" if tree.on_disk_only(root, word) else "does not exist"
            found.append("%s: %s %s" % (where, word, state))
    return found


def problems(root):
    tree = Tree(committed_files(root))
    found = []
    for page in pages(root):
        found += check_page(root, page, tree)
    return found


def self_test():
    """The checker on trees of its own: each row is a line of a page and
    whether the check must object to it."""
    committed = ["scripts/run.sh", "app/Main.cpp", "app/tests/references/main.png", "app/logo.png",
                 "panes/ContactsHost.h", "docs/calls.md", "docs/pictures/tour.png"]
    cases = [
        ("README.md", "Run `scripts/run.sh` first.", False),
        ("README.md", "See `scripts/gone.sh`.", True),
        ("README.md", "Made by `scripts/untracked.py`.", True),
        ("README.md", "The panes' hosts (`panes/*Host.h`) and `kernel/I*.h`.", True),
        ("README.md", "Folders `app/`, `app/tests` and `gone/`.", True),
        ("README.md", "Not ours: `build/win/bin/Brivora.exe`, `/etc/hosts`, `http://host:port/a/b`.", False),
        ("README.md", "Plain names and numbers: `Brivora.exe`, `1/100000`, `-webconfig:http://h:1`.", False),
        ("README.md", "`ChatHistory_<peer>.xml` and `~/.local/share/x` and `$HOME/y`.", False),
        ("README.md", "![shown](app/tests/references/main.png)", False),
        ("README.md", "![not a reference](app/logo.png)", True),
        ("README.md", "![taken for the pages](docs/pictures/tour.png)", False),
        ("README.md", "![missing](app/tests/references/gone.png)", True),
        ("README.md", "[the calls page](docs/calls.md) and [web](https://example.com) [here](#set-up)", False),
        ("README.md", "[a missing page](docs/gone.md)", True),
        ("README.md", "[with an anchor](docs/calls.md#tests)", False),
        ("README.md", "[outside](../elsewhere.md)", True),
        ("README.md", "", False),
        ("README.md", "    sh scripts/run.sh --service HOST:PORT", False),
        ("README.md", "    sh scripts/missing.sh", True),
        ("README.md", "", False),
        ("README.md", "```", False),
        ("README.md", "python3 scripts/fenced-missing.py", True),
        ("README.md", "```", False),
        ("README.md", "- `app/Main.cpp`, the start-up.", False),
        ("docs/calls.md", "[up one](../scripts/run.sh) and `scripts/run.sh`", False),
        ("docs/calls.md", "[not from here](scripts/run.sh)", True),
        ("docs/calls.md", "![up](../app/tests/references/main.png)", False),
        ("docs/calls.md", "![beside](pictures/tour.png)", False),
    ]
    failed = False
    for use_git in (True, False):
        root = tempfile.mkdtemp(prefix="docs-")
        try:
            for name in committed + ["scripts/untracked.py"]:
                full = os.path.join(root, name)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w") as out:
                    out.write("x\n")
            text = {}
            for page, line, _ in cases:
                text.setdefault(page, []).append(line)
            for page, lines in text.items():
                with open(os.path.join(root, page), "w") as out:
                    out.write("\n".join(lines) + "\n")
            if use_git:
                subprocess.run(["git", "init", "-q", root], check=True)
                subprocess.run(["git", "-C", root, "add", "README.md", *committed], check=True)
            found = problems(root)
            numbers = {}
            for page, line, expected in cases:
                numbers[page] = numbers.get(page, 0) + 1
                # without git, a file on disk counts as committed
                if not use_git and "untracked" in line:
                    expected = False
                hit = any(f.startswith("%s:%d:" % (page, numbers[page])) for f in found)
                if hit != expected:
                    print("self-test (%s): %s %r %s" % ("git" if use_git else "no git", page, line,
                                                         "was not reported" if expected else "was reported"))
                    failed = True
            for name in ("scripts/gone.sh", "gone/", "kernel/I*.h", "fenced-missing.py"):
                if not any(name in f for f in found):
                    print("self-test: the report does not name %s" % name)
                    failed = True
        finally:
            shutil.rmtree(root)
    print("self-test: %s" % ("FAILED" if failed else "passed"))
    return 1 if failed else 0


def main(argv):
    return tree_check.run(
        argv, problems, self_test, lambda found: "docs check: %d path(s) that are not committed" % len(found))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
