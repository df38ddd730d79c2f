#!/usr/bin/env python3
"""The third-party notices of a release archive against its programs.

    check_notices.py NOTICES PROGRAM...

Every component the programs contain (found by its symbols) has its
section, and no other component has one; each section names the version
that is in the programs (as the programs record it: GCC's version in their
comment strings, zlib's in its copyright string, zstd's version string; the
C library's as the system that linked them gives it); each licence the
section names has its text there, whole: the GNU licences as the system
keeps them, the GCC Runtime Library Exception to its last clause, zstd's
own BSD licence with its copyright holder, and for the C library a written
offer of its source.
"""

import os
import re
import subprocess
import sys

COMMON_LICENSES = "/usr/share/common-licenses"

failures = []


def fail(message):
    failures.append(message)
    print(f"FAIL: {message}")


def symbols(program):
    out = subprocess.run(["nm", "--defined-only", program], capture_output=True, text=True).stdout
    return {line.split()[-1] for line in out.splitlines() if len(line.split()) >= 3}


def sections(text):
    """Title -> text of each section: a line over a line of '=' of its length."""
    found = {}
    matches = list(re.finditer(r"^(\S.*)\n(=+)$", text, re.M))
    for i, m in enumerate(matches):
        if len(m.group(2)) == len(m.group(1)):
            end = matches[i + 1].start() if i + 1 < len(matches) else len(text)
            found[m.group(1)] = text[m.end() : end]
    return found


def whole(section, title, licence, key_lines):
    """The licence file of the system is in the section as it stands (or,
    without it, its first and last lines are)."""
    path = f"{COMMON_LICENSES}/{licence}"
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read().strip() not in section:
                fail(f"{title}: the text of {licence} is not there whole ({path})")
    for line in key_lines:
        if line not in section:
            fail(f"{title}: no '{line}'")


def dep5_licences(section, title):
    """Every licence a Files paragraph names has a License paragraph with a
    text, in the paragraph itself or on its own."""
    paragraphs = re.split(r"\n\s*\n", section)
    texts = set()
    for p in paragraphs:
        m = re.match(r"License: (\S+)\n\S", p)
        if m:
            texts.add(m.group(1))
    for p in paragraphs:
        m = re.search(r"^License: (.+)$", p, re.M)
        if not m or not p.startswith("Files:"):
            continue
        for name in re.split(r"\s+(?:or|and)\s+|,\s*", m.group(1).strip()):
            if name not in texts and not re.search(r"^License: .+\n\S", p, re.M):
                fail(f"{title}: the licence {name} is named without its text")


def version_in(section, pattern, title):
    m = re.search(pattern, section)
    if not m:
        fail(f"{title}: no version ({pattern})")
        return ""
    return m.group(1)


def check_gcc(section, title, programs, data):
    stated = version_in(section, r"runtime\s+libraries\s+of\s+GCC\s+(\d+(?:\.\d+)*)", title)
    for program, content in data.items():
        for m in re.finditer(rb"GCC: \([^)]*\) (\d+(?:\.\d+)*)", content):
            if not stated.startswith(m.group(1).decode()):
                fail(f"{title}: GCC {stated}, but {os.path.basename(program)} was built with GCC {m.group(1).decode()}")
    exception = section.find("GCC RUNTIME LIBRARY EXCEPTION")
    if exception < 0 or section.find("2. No Weakening of GCC Copyleft.", exception) < 0:
        fail(f"{title}: the GCC Runtime Library Exception is not there whole")
    whole(section, title, "GPL-3", ["GNU GENERAL PUBLIC LICENSE", "Version 3, 29 June 2007", "END OF TERMS AND CONDITIONS"])


def check_zlib(section, title, programs, data):
    stated = version_in(section, r"zlib\s+compression\s+library\s+(\d+(?:\.\d+)*)", title)
    for program, content in data.items():
        m = re.search(rb" inflate (\d[\w.]*) Copyright", content)
        if m and m.group(1).decode() != stated:
            fail(f"{title}: zlib {stated}, but {os.path.basename(program)} holds zlib {m.group(1).decode()}")
    dep5_licences(section, title)
    if "This notice may not be removed or altered from any source distribution." not in section:
        fail(f"{title}: zlib's licence is not there whole")


def check_zstd(section, title, programs, data):
    stated = version_in(section, r"Zstandard\s+compression\s+library\s+\(libzstd\)\s+(\d+(?:\.\d+)*)", title)
    # The string ends with its NUL; what lies before it is whatever the
    # linker placed there (a table's last byte as well as another string's
    # NUL), so only a digit or a dot, a longer version, rules it out.
    version = re.compile(rb"(?<![0-9.])" + re.escape(stated.encode()) + rb"\0")
    for program, content in data.items():
        if not version.search(content):
            fail(f"{title}: zstd {stated}, but {os.path.basename(program)} holds no such version string")
    for line in ("For Zstandard software", "Copyright (c) Meta Platforms", "Neither the name Facebook, nor Meta",
                 "SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE."):
        if line not in section:
            fail(f"{title}: zstd's licence has no '{line}'")
    if re.search(r"cereal|VOORHIES", section, re.I):
        fail(f"{title}: another project's licence text (cereal's)")


def check_glibc(section, title, programs, data):
    stated = version_in(section, r"GNU\s+C\s+Library\s+(\d+(?:\.\d+)*)\s+\(", title)
    system = subprocess.run(["getconf", "GNU_LIBC_VERSION"], capture_output=True, text=True).stdout.split()
    if len(system) == 2 and system[1] != stated:
        fail(f"{title}: glibc {stated}, but the programs were linked with glibc {system[1]}")
    for m in re.finditer(r"C Library version (\d+(?:\.\d+)*)", section):
        if m.group(1) != stated:
            fail(f"{title}: says version {m.group(1)} too")
    source = version_in(section, r"the Debian source package\s+\S+\s+([^\s),]+)", title)
    if "Written offer." not in section or f"/{source}/" not in section:
        fail(f"{title}: no written offer for the source of {source}")
    whole(section, title, "LGPL-2.1", ["GNU LESSER GENERAL PUBLIC LICENSE", "Version 2.1, February 1999", "END OF TERMS AND CONDITIONS"])


def check_dep5(section, title, programs, data):
    version_in(section, r"of\s+MinGW-w64\s+(\d+(?:\.\d+)*)", title)
    if not re.search(r"^Files: ", section, re.M):
        fail(f"{title}: no copyright paragraph")
    dep5_licences(section, title)


def check_googletest(section, title, programs, data):
    version_in(section, r"GoogleTest\s+(\d+(?:\.\d+)*)", title)
    dep5_licences(section, title)
    if "Neither the name of Google Inc." not in section:
        fail(f"{title}: GoogleTest's licence is not there whole")


# Title, a symbol that only the component defines, the check of its section.
COMPONENTS = [
    ("GCC runtime libraries: libstdc++ and libgcc", "_Unwind_RaiseException", check_gcc),
    ("zlib", "inflate", check_zlib),
    ("Zstandard (zstd)", "ZSTD_decompress", check_zstd),
    ("GNU C Library (glibc)", "__libc_start_main", check_glibc),
    ("MinGW-w64 runtime", "mainCRTStartup", check_dep5),
    ("winpthreads", "__pthread_self_lite", check_dep5),
    ("GoogleTest", "_ZN7testing8UnitTest11GetInstanceEv", check_googletest),
]


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    with open(argv[1], encoding="utf-8") as f:
        text = f.read().replace("\r\n", "\n")
    programs = argv[2:]
    data = {}
    for p in programs:
        with open(p, "rb") as f:
            data[p] = f.read()
    defined = set().union(*(symbols(p) for p in programs))
    found = sections(text)
    for title, symbol, check in COMPONENTS:
        if (symbol in defined) != (title in found):
            fail(f"{title}: in the programs: {symbol in defined}, in the notices: {title in found}")
        elif title in found:
            check(found[title], title, programs, data)
    if failures:
        sys.exit(f"{len(failures)} check(s) of {argv[1]} failed")
    print(f"{argv[1]}: a whole section for each of {', '.join(t for t in found if t != 'Third-party notices')}")


if __name__ == "__main__":
    main(sys.argv)
