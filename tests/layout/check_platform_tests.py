#!/usr/bin/env python3
"""Checks that the platform is told apart in one place.

usage: check_platform_tests.py SOURCE_DIR

Every CMake file of the tree chooses by what the platform table gives
(CONSOLE_PLATFORM_<ENTRY>, CONSOLE_TEST_DIRS, the files console_platform_file
picks), never by a platform's name: no condition (if, elseif, while, read to
its closing parenthesis across lines) and no generator expression names
CMAKE_SYSTEM_NAME, CMake's WIN32, UNIX, APPLE and the like, $<PLATFORM_ID>,
or the table's own CONSOLE_OS, CONSOLE_OS_FAMILY and CONSOLE_PROCESSOR; and
no other command reads CMake's names of the platform (a variable set from
one would choose later), but a message that shows one and a toolchain
file's set(CMAKE_SYSTEM_NAME ...). A
new platform then gets what its table entry says, and no other system's
build by default. The table's block of the top CMakeLists.txt, between its
two marker lines, is the one exemption: it reads the names. A toolchain
file (one that sets CMAKE_SYSTEM_NAME) is read before the table and finds
the build machine's own tools, so it may ask what the host is
(CMAKE_HOST_WIN32 and the like), and nothing else.
"""
import pathlib
import re
import subprocess
import sys

PLATFORM_WORD = re.compile(
    r"\b(CMAKE_(HOST_)?SYSTEM_NAME|CMAKE_(HOST_)?SYSTEM_PROCESSOR|CMAKE_HOST_(WIN32|UNIX|APPLE|LINUX|BSD)|"
    r"WIN32|WINCE|UNIX|APPLE|MINGW|CYGWIN|MSYS|LINUX|BSD|ANDROID|IOS|"
    r"PLATFORM_ID|CONSOLE_OS|CONSOLE_OS_FAMILY|CONSOLE_PROCESSOR)\b")
# CMake's own names of the platform: read in the table's block alone, so
# that no file keeps one in a variable to choose by later. A toolchain file
# sets them, and a message may show them.
CMAKE_PLATFORM_WORD = re.compile(
    r"\b(CMAKE_(HOST_)?SYSTEM_NAME|CMAKE_(HOST_)?SYSTEM_PROCESSOR|CMAKE_HOST_(WIN32|UNIX|APPLE|LINUX|BSD)|"
    r"WIN32|WINCE|UNIX|APPLE|MINGW|CYGWIN|MSYS|ANDROID|IOS)\b")
HOST_WORD = re.compile(r"\bCMAKE_HOST_\w+")
TOOLCHAIN = re.compile(r"^\s*set\s*\(\s*CMAKE_SYSTEM_NAME\b", re.MULTILINE | re.IGNORECASE)
COMMAND = re.compile(r"(?<![\w$])([A-Za-z_]\w*)\s*\(")
TABLE_BEGIN = "# ---- The platform table"
TABLE_END = "# ---- End of the platform table"
CONDITION = re.compile(r"\b(if|elseif|while)\s*\(", re.IGNORECASE)


def code_of(text):
    """The text with its comments blanked out (line numbers kept): a line
    comment, a bracket comment #[[ ... ]], outside quoted arguments."""
    out = []
    i, n = 0, len(text)
    quoted = False
    while i < n:
        c = text[i]
        if quoted:
            out.append(c)
            if c == "\\" and i + 1 < n:
                out.append(text[i + 1])
                i += 2
                continue
            if c == '"':
                quoted = False
            i += 1
        elif c == '"':
            quoted = True
            out.append(c)
            i += 1
        elif c == "#":
            bracket = re.match(r"#\[(=*)\[", text[i:])
            if bracket:
                end = text.find("]" + bracket.group(1) + "]", i)
                end = n if end < 0 else end + len(bracket.group(1)) + 2
            else:
                end = text.find("\n", i)
                end = n if end < 0 else end
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        else:
            out.append(c)
            i += 1
    return "".join(out)


def closing(code, start, opening, close):
    """The index after the bracket that closes the one at `start`."""
    depth = 0
    for i in range(start, len(code)):
        if code.startswith(opening, i):
            depth += 1
        elif code.startswith(close, i):
            depth -= 1
            if depth == 0:
                return i + len(close)
    return len(code)


def commands(code):
    """(offset, name, arguments) of each command call."""
    i = 0
    while True:
        m = COMMAND.search(code, i)
        if not m:
            return
        end = closing(code, m.end() - 1, "(", ")")
        yield m.start(), m.group(1).lower(), code[m.end():end - 1]
        i = end


def reads(code):
    """(offset, text) of each command outside the conditions that reads
    CMake's own name of the platform: all but a message, and a toolchain
    file's set() of CMAKE_SYSTEM_NAME or CMAKE_SYSTEM_PROCESSOR."""
    for offset, name, arguments in commands(code):
        if name in ("if", "elseif", "while", "message"):
            continue
        if name == "set":
            arguments = re.sub(r"^\s*CMAKE_SYSTEM_(NAME|PROCESSOR)\b", "", arguments)
        if CMAKE_PLATFORM_WORD.search(arguments):
            yield offset, f"{name}({arguments})"


def choices(code):
    """(offset, text) of each condition and each outermost generator expression."""
    for m in CONDITION.finditer(code):
        if m.start() > 0 and (code[m.start() - 1].isalnum() or code[m.start() - 1] == "_"):
            continue
        yield m.start(), code[m.start():closing(code, m.end() - 1, "(", ")")]
    yield from reads(code)
    i = 0
    while True:
        i = code.find("$<", i)
        if i < 0:
            return
        end = closing(code, i, "<", ">")
        yield i, code[i:end]
        i = end


def table_span(text):
    """The lines of the platform table's block in the top CMakeLists.txt."""
    lines = text.splitlines()
    begins = [n for n, line in enumerate(lines, 1) if line.startswith(TABLE_BEGIN)]
    ends = [n for n, line in enumerate(lines, 1) if line.startswith(TABLE_END)]
    if len(begins) != 1 or len(ends) != 1 or ends[0] < begins[0]:
        return None
    return begins[0], ends[0]


def main():
    source = pathlib.Path(sys.argv[1])
    listed = subprocess.run(["git", "-C", str(source), "ls-files", "*CMakeLists.txt", "*.cmake"],
                            capture_output=True, text=True)
    if listed.returncode != 0:
        # An unpacked source archive: its files, without the build trees
        # (a folder with a CMakeCache.txt) that may sit inside it.
        builds = [c.parent for c in source.rglob("CMakeCache.txt")]
        files = [str(p.relative_to(source)) for p in source.rglob("*")
                 if (p.name == "CMakeLists.txt" or p.suffix == ".cmake")
                 and not any(b in p.parents for b in builds)]
    else:
        files = listed.stdout.split()
    problems = []
    for relative in sorted(files):
        text = (source / relative).read_text(errors="replace")
        exempt = (0, 0)
        if relative == "CMakeLists.txt":
            exempt = table_span(text)
            if exempt is None:
                problems.append(f"CMakeLists.txt: no platform table between one '{TABLE_BEGIN}' line "
                                f"and one '{TABLE_END}' line")
                exempt = (0, 0)
        code = code_of(text)
        toolchain = TOOLCHAIN.search(code) is not None
        for offset, choice in choices(code):
            number = code.count("\n", 0, offset) + 1
            word = PLATFORM_WORD.search(HOST_WORD.sub("", choice) if toolchain else choice)
            if word and not exempt[0] <= number <= exempt[1]:
                shown = " ".join(choice.split())
                problems.append(f"{relative}:{number}: chooses by the platform's name ({word.group(0)}), not by "
                                f"what the platform table gives (CMakeLists.txt): {shown}")
    for p in problems:
        print(p)
    if problems:
        return 1
    print(f"{len(files)} CMake files choose the platform through the table alone")
    return 0


if __name__ == "__main__":
    sys.exit(main())
