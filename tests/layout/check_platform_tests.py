#!/usr/bin/env python3
"""Checks that the platform is told apart in one place.

usage: check_platform_tests.py SOURCE_DIR

Every CMake file of the tree but the top CMakeLists.txt (the platform
table) and the toolchain files (cmake/*-*.cmake, which name the system they
build for) chooses by the table's variables (CONSOLE_OS, CONSOLE_OS_FAMILY,
CONSOLE_PROCESSOR, CONSOLE_PLATFORM_<ENTRY>), never by CMAKE_SYSTEM_NAME or
CMake's WIN32, UNIX, APPLE and the like in a condition: a new platform then
gets what its table entry says, and no other system's build by default.
"""
import pathlib
import re
import subprocess
import sys

CONDITION = re.compile(r"^\s*(if|elseif|while)\s*\((?P<expr>.*)$", re.IGNORECASE)
PLATFORM_WORD = re.compile(r"\b(CMAKE_SYSTEM_NAME|CMAKE_HOST_SYSTEM_NAME|WIN32|UNIX|APPLE|MINGW|CYGWIN|MSYS|LINUX|BSD)\b")


def is_exempt(relative):
    if relative == "CMakeLists.txt":
        return True
    # A toolchain file: cmake/<compiler>-<target>.cmake.
    return relative.startswith("cmake/") and relative.endswith(".cmake") and "-" in pathlib.Path(relative).stem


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
        if is_exempt(relative):
            continue
        for number, line in enumerate((source / relative).read_text(errors="replace").splitlines(), 1):
            m = CONDITION.match(line)
            if m and PLATFORM_WORD.search(m.group("expr")):
                problems.append(f"{relative}:{number}: chooses by the system's name, not by the platform "
                                f"table's variables (CMakeLists.txt): {line.strip()}")
    for p in problems:
        print(p)
    if problems:
        return 1
    print(f"{len(files)} CMake files choose the platform through the table alone")
    return 0


if __name__ == "__main__":
    sys.exit(main())
