#!/usr/bin/env python3
"""Fails when a resource type and name (in one language) is defined twice in
one program: the resource compiler keeps one of the two with no more than a
warning, and the other picture, text or dialog is lost.

Each resource script that no other script includes is checked alone, through
the cross compiler's preprocessor as windres runs it; the program's scripts
are also checked together, with the sounds and the version resource the build
adds, since the linker keeps one of two equal entries too. Texts are checked by
string number (the linker joins the string tables of the scripts, and reports
a number twice without failing); icons also by their images, which the
resource compiler numbers from 1 in each script.

  check-resources.py [root]      check the tree at root (default: this checkout)
  check-resources.py --self-test check the checker on scripts of its own
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

PREPROCESSOR = "x86_64-w64-mingw32-gcc"

# The program's scripts as its build compiles them (CMakeLists.txt,
# app/CMakeLists.txt, mainwnd/CMakeLists.txt): path and definitions.
PROGRAM_SCRIPTS = [
    ("app/App.rc", ["BRIVORA_ICON_WITH_MAIN_WINDOW"]),
    ("mainwnd/MainWindow.rc", []),
]

# Headers the build writes beside scripts that include them.
GENERATED_HEADERS = ["version.h", "PicturePeerBuild.h"]

# Statements whose data follow in a BEGIN ... END block after their options.
BLOCK_TYPES = {"DIALOG", "DIALOGEX", "MENU", "MENUEX", "ACCELERATORS", "VERSIONINFO", "TOOLBAR", "DLGINIT"}
# The resource types the statements make (winuser.h's RT_ numbers).
TYPE_NUMBERS = {
    "CURSOR": 12, "BITMAP": 2, "ICON": 14, "MENU": 4, "MENUEX": 4, "DIALOG": 5, "DIALOGEX": 5,
    "STRINGTABLE": 6, "FONT": 8, "ACCELERATORS": 9, "RCDATA": 10, "MESSAGETABLE": 11, "VERSIONINFO": 16,
    "HTML": 23, "MANIFEST": 24, "DLGINIT": 240, "TOOLBAR": 241,
}
MEMORY_OPTIONS = {"DISCARDABLE", "PRELOAD", "LOADONCALL", "MOVEABLE", "FIXED", "PURE", "IMPURE", "SHARED",
                  "NONSHARED"}
DEFAULT_LANGUAGE = 0x409
TOKEN = re.compile(r'L?"(?:[^"]|"")*"|[A-Za-z_][A-Za-z0-9_.\\/:-]*|0[xX][0-9A-Fa-f]+[lLuU]*|\d+[lLuU]*|\S')


class Definition:
    """One resource: type, name and language, where it was made and, for a
    text, the text."""

    def __init__(self, kind, name, language, where, text=None):
        self.key = (kind, name, language)
        self.where = where
        self.text = text

    def __repr__(self):
        kind, name, language = self.key
        return f"{kind}:{name}:{language} at {self.where}"


def number(token):
    text = token.rstrip("lLuU")
    try:
        return int(text, 16) if text[:2].lower() == "0x" else int(text)
    except ValueError:
        return None


def evaluate(tokens):
    """A name or number: a number, a parenthesised sum, an identifier or a string."""
    if len(tokens) == 1:
        value = number(tokens[0])
        if value is not None:
            return value
        return tokens[0].strip('"').upper()
    text = " ".join(t.rstrip("lLuU") for t in tokens)
    if re.fullmatch(r"[\d\sxXa-fA-F()+\-*|<>]+", text):
        try:
            return int(eval(text, {"__builtins__": {}}))  # noqa: S307 - digits and operators alone
        except (SyntaxError, ValueError, ZeroDivisionError):
            pass
    return text.upper()


def tokens_of(text):
    """(token, file, line) of the preprocessed script; line markers name the
    file. What headers leave after preprocessing (C declarations of the
    system's) is passed over, as the resource compiler does."""
    out = []
    current, line_number = "?", 0
    for raw in text.splitlines():
        marker = re.match(r'#\s*(?:line\s+)?(\d+)\s+"([^"]*)"', raw)
        if marker:
            line_number, current = int(marker.group(1)) - 1, marker.group(2)
            continue
        line_number += 1
        if raw.lstrip().startswith("#") or current.lower().endswith(".h"):
            continue  # #pragma code_page and the like
        for token in TOKEN.findall(raw):
            out.append((token, current, line_number))
    return out


def parse(tokens):
    """The definitions of a preprocessed script, string numbers as type "STRING"."""
    definitions = []
    language = DEFAULT_LANGUAGE
    i = 0

    def skip_block(at):
        """Index after the END of the block that opens at or after `at`."""
        while at < len(tokens) and tokens[at][0].upper() not in ("BEGIN", "{"):
            at += 1
        depth = 0
        while at < len(tokens):
            word = tokens[at][0].upper()
            if word in ("BEGIN", "{"):
                depth += 1
            elif word in ("END", "}"):
                depth -= 1
                if depth == 0:
                    return at + 1
            at += 1
        return at

    while i < len(tokens):
        token, path, line = tokens[i]
        word = token.upper()
        where = f"{path}:{line}"
        if word == "LANGUAGE":
            values, i = [], i + 1
            while i < len(tokens) and tokens[i][2] == line and tokens[i][1] == path:
                if tokens[i][0] != ",":
                    values.append(number(tokens[i][0]) or 0)
                i += 1
            primary, sub = (values + [0, 0])[:2]
            language = (sub << 10) | primary
            continue
        if word == "STRINGTABLE":
            end = skip_block(i)
            body = i + 1
            while body < end and tokens[body][0].upper() not in ("BEGIN", "{"):
                body += 1
            j = body + 1
            while j < end - 1:
                name = []
                while j < end - 1 and tokens[j][0] != "," and not tokens[j][0].lstrip("L").startswith('"'):
                    name.append(tokens[j][0])
                    j += 1
                if j < end - 1 and tokens[j][0] == ",":
                    j += 1
                where = f"{tokens[j][1]}:{tokens[j][2]}" if j < len(tokens) else "?"
                # the text, with any further strings on its line
                text, text_line = "", tokens[j][2] if j < end - 1 else None
                while j < end - 1 and tokens[j][2] == text_line and tokens[j][0].lstrip("L").startswith('"'):
                    text += tokens[j][0]
                    j += 1
                if name:
                    definitions.append(Definition("STRING", evaluate(name), language, where, text))
            i = end
            continue
        # name [type] ...: a parenthesised name runs to its closing parenthesis
        name_tokens, j = [token], i + 1
        if token == "(":
            depth = 1
            while j < len(tokens) and depth:
                depth += {"(": 1, ")": -1}.get(tokens[j][0], 0)
                name_tokens.append(tokens[j][0])
                j += 1
        if j >= len(tokens):
            break
        kind_token = tokens[j][0]
        kind = kind_token.strip('"').upper()
        kind_value = number(kind_token)
        kind_key = kind_value if kind_value is not None else TYPE_NUMBERS.get(kind, kind)
        definitions.append(Definition(kind_key, evaluate(name_tokens), language, where))
        if kind in BLOCK_TYPES:
            i = skip_block(j)
            continue
        k = j + 1
        while k < len(tokens) and tokens[k][0].upper() in MEMORY_OPTIONS:
            k += 1
        if k < len(tokens) and tokens[k][0].upper() in ("BEGIN", "{"):
            i = skip_block(k)
            continue
        # a file: the rest of the statement's line
        while k < len(tokens) and tokens[k][1] == tokens[j][1] and tokens[k][2] == tokens[j][2]:
            k += 1
        i = k
    return definitions


def preprocess(root, script, defines, generated=None):
    command = [PREPROCESSOR, "-E", "-xc", "-DRC_INVOKED", "-I", root, "-I", os.path.dirname(script)]
    if generated:
        command += ["-I", generated]
    command += [f"-D{d}" for d in defines] + [script]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{script}: the preprocessor failed:\n{result.stderr.strip()}")
    return result.stdout


def check_script(definitions):
    """Messages for every resource one script defines twice. A text given
    again word for word (beside each dialog that shows it, for the test
    programs that take that dialog alone) leaves one entry and loses nothing."""
    seen, messages = {}, []
    for d in definitions:
        first = seen.get(d.key)
        if first is None:
            seen[d.key] = d
        elif d.text is None or d.text != first.text:
            messages.append(f"{d.key} defined twice: {first.where} and {d.where}")
    return messages


def check_program(scripts):
    """scripts: [(label, definitions)] compiled one by one and linked together."""
    entries = []
    for label, definitions in scripts:
        # the linker joins the string tables of the scripts, but takes each
        # script's icon images, which are numbered from 1 in every script
        images = {}
        for d in definitions:
            kind, name, language = d.key
            if kind in (14, 12):
                images.setdefault((3 if kind == 14 else 1, 1, language), d)
            entries.append((d.key, d, label))
        for key, d in images.items():
            entries.append((key, d, label))
    seen, messages = {}, []
    for key, d, label in entries:
        if key in seen and seen[key][1] != label:
            messages.append(f"{key} defined in two of the program's scripts: {seen[key][0].where} and {d.where}")
        seen.setdefault(key, (d, label))
    return messages


def top_level_scripts(root):
    scripts, included = [], set()
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in ("build", ".git")]
        for f in files:
            if f.endswith(".rc"):
                path = os.path.join(folder, f)
                scripts.append(path)
                with open(path, errors="replace") as text:
                    for m in re.finditer(r'^\s*#\s*include\s*"([^"]+\.rc)"', text.read(), re.M):
                        included.add(os.path.basename(m.group(1)))
    return sorted(p for p in scripts if os.path.basename(p) not in included)


def generated_sounds(root):
    """The WAVE resources res/sounds/make_sounds.py writes into Sounds.rc."""
    sys.path.insert(0, os.path.join(root, "res", "sounds"))
    try:
        import make_sounds
    finally:
        sys.path.pop(0)
    return [Definition("WAVE", sound[0], DEFAULT_LANGUAGE, "res/sounds/make_sounds.py") for sound in make_sounds.SOUNDS]


def make_generated(root, folder):
    """What the build writes for the scripts to include: the import dialog's
    script from its generator, and empty headers where only macros of the
    build's come from (version numbers, a test's folders)."""
    subprocess.run(["/usr/bin/python3", "-B", os.path.join(root, "res/contacts/make_import_pictures.py"), folder],
                   check=True, capture_output=True)
    for header in GENERATED_HEADERS:
        open(os.path.join(folder, header), "w").close()


def check_tree(root):
    messages = []
    generated = tempfile.mkdtemp()
    try:
        make_generated(root, generated)
        program_paths = {os.path.join(root, path) for path, _ in PROGRAM_SCRIPTS}
        for script in top_level_scripts(root):
            if script in program_paths:
                continue  # below, as the program's build compiles it
            try:
                messages += check_script(parse(tokens_of(preprocess(root, script, [], generated))))
            except RuntimeError as error:
                messages.append(str(error))
        program = []
        for path, defines in PROGRAM_SCRIPTS:
            program.append(
                (path, parse(tokens_of(preprocess(root, os.path.join(root, path), defines, generated)))))
    finally:
        shutil.rmtree(generated)
    program.append(("Sounds.rc", generated_sounds(root)))
    program.append(("BuiltinSkin.rc", [Definition("SKIN", 871, DEFAULT_LANGUAGE, "res/CMakeLists.txt")]))
    program.append(("version", [Definition(16, 1, DEFAULT_LANGUAGE, "res/VersionInfo.rc.in")]))
    for label, definitions in program:
        messages += [f"{label}: {m}" for m in check_script(definitions)]
    messages += check_program(program)
    return messages


def self_test():
    folder = tempfile.mkdtemp()
    try:
        def script(name, text):
            path = os.path.join(folder, name)
            with open(path, "w") as f:
                f.write(text)
            return parse(tokens_of(preprocess(folder, path, [])))

        clean = script("clean.rc", '''#include <windows.h>
#define IDR_A 896
IDR_A PNG "a.png"
897 PNG "b.png"
896 WAVE "a.wav"
100 DIALOGEX 0, 0, 10, 10
STYLE WS_POPUP
CAPTION "A dialog"
BEGIN
    PUSHBUTTON "OK", IDOK, 0, 0, 10, 10
END
STRINGTABLE
BEGIN
    896 "a text"
    897 "another" "text"
END
LANGUAGE LANG_GERMAN, SUBLANG_GERMAN
896 PNG "a_de.png"
''')
        assert not check_script(clean), check_script(clean)
        assert len(clean) == 7, clean
        twin = script("twin.rc", '''#include <windows.h>
#define IDR_CHAT 896
#define IDR_ACCOUNT 896
IDR_CHAT PNG "chat.png"
IDR_ACCOUNT PNG "account.png"
''')
        found = check_script(twin)
        assert len(found) == 1 and "('PNG', 896, 1033)" in found[0], found
        strings = script("strings.rc", '''STRINGTABLE
BEGIN
    5 "five"
    5 "again"
    6 "six"
END
STRINGTABLE
BEGIN
    6 "six"
END
''')
        assert len(check_script(strings)) == 1 and "'STRING', 5" in check_script(strings)[0], check_script(strings)
        # across a program's scripts: one block of texts is fine, a number twice
        # is not, nor an icon in each, nor a picture twice
        first = script("first.rc", '''STRINGTABLE
BEGIN
    16 "a"
    17 "b"
END
1 ICON "a.ico"
7 BITMAP "a.bmp"
''')
        second = script("second.rc", '''STRINGTABLE
BEGIN
    18 "c"
    17 "d"
END
2 ICON "b.ico"
7 BITMAP "b.bmp"
''')
        found = check_program([("first", first), ("second", second)])
        assert len(found) == 3, found
        assert any("'STRING', 17" in m for m in found), found
        assert not check_program([("first", first)])
    finally:
        shutil.rmtree(folder)
    print("check-resources: self-test passed")


def main():
    if shutil.which(PREPROCESSOR) is None:
        print(f"check-resources: {PREPROCESSOR} is missing (scripts/setup.sh installs it)")
        return 1
    if sys.argv[1:] == ["--self-test"]:
        self_test()
        return 0
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    messages = check_tree(root)
    for m in messages:
        print("check-resources:", m)
    if not messages:
        print("check-resources: no resource defined twice")
    return 1 if messages else 0


if __name__ == "__main__":
    sys.exit(main())
