#!/usr/bin/env python3
"""Writes the third-party notices of a binary release archive.

    make_notices.py OUTPUT --cxx COMPILER COMPONENT...

COMPONENT is one of gcc-runtime, zlib, zstd, glibc, mingw-w64-runtime,
winpthreads and googletest: the code of others that the archive's programs contain. Each
section says which version is in the programs and carries the whole licence
text, both read now from the system that links them: the static library the
compiler links (COMPILER -print-file-name) belongs to a Debian package,
whose version is the one linked in and whose copyright file
(/usr/share/doc/<package>/copyright) holds the licence, with the full texts
of the GNU licences from /usr/share/common-licenses. Nothing is written when
one of them cannot be read: notices that guess are worse than none.

zstd is the exception: Debian's copyright file gives another project's BSD
text for it, so its own licence (the LICENSE file of its sources) is kept
beside this script, and its copyright holder is read from the installed
zstd.h.
"""

import os
import re
import subprocess
import sys
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))
ZSTD_LICENSE = os.path.join(os.path.dirname(HERE), "dist", "notices", "zstd-LICENSE.txt")
COMMON_LICENSES = "/usr/share/common-licenses"
TESTS = re.compile(r"/(tests?[_/]|testcases/)")
CONTACT = "The nomalo and kelbrin developers <nomalo-kelbrin@example.org>"


def fail(message):
    sys.exit(f"make_notices.py: {message}")


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError as e:
        fail(f"cannot read {path}: {e.strerror}")


def run(*command):
    try:
        return subprocess.run(command, check=True, capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError) as e:
        fail(f"{' '.join(command)} failed: {e}")


class Library:
    """A static library as the compiler links it, and its Debian package."""

    def __init__(self, cxx, name):
        """NAME is a library the compiler CXX links, or the absolute path of
        sources the build compiles."""
        found = name if os.path.isabs(name) else run(cxx, f"-print-file-name={name}")
        if not os.path.isabs(found):
            fail(f"{cxx} links no {name}")
        self.path = os.path.realpath(found)
        owner = self.owner(os.path.normpath(found))
        self.package = owner.split(":")[0].split(",")[0].strip()
        fields = run("dpkg-query", "-W", "-f=${Version}\t${source:Package}\t${source:Version}", self.package)
        self.version, self.source, self.source_version = fields.split("\t")
        self.copyright = os.path.realpath(f"/usr/share/doc/{self.package}/copyright")

    def owner(self, path):
        """The dpkg-query -S line of the package that installed PATH, under
        the name the compiler gave or its real path (a merged /usr has both)."""
        for candidate in dict.fromkeys([path, self.path, self.path.removeprefix("/usr")]):
            found = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
            if found.returncode == 0 and found.stdout.strip():
                return found.stdout.strip().splitlines()[0]
        fail(f"no Debian package installed {path}")

    def upstream(self):
        """The upstream version: without the epoch and Debian's revision."""
        version = self.version.split(":", 1)[-1]
        version = version.rsplit("-", 1)[0] if "-" in version else version
        return re.split(r"[+~]", version)[0].removesuffix(".dfsg")

    def described(self):
        return f"{self.package} {self.version}, from the Debian source package {self.source} {self.source_version}"


def prose(text):
    """TEXT with each paragraph refilled to 76 columns; indented lines are
    kept as they are."""
    out = []
    for paragraph in text.strip("\n").split("\n\n"):
        if paragraph.startswith(" "):
            out.append(paragraph)
        else:
            out.append(textwrap.fill(" ".join(paragraph.split()), 76, break_long_words=False, break_on_hyphens=False))
    return "\n\n".join(out)


def heading(title):
    return f"{title}\n{'=' * len(title)}\n"


def dep5_paragraphs(text):
    """The paragraphs of a machine-readable copyright file, as dicts of
    field name to value (continuation lines kept, one leading blank off)."""
    paragraphs = []
    for block in re.split(r"\n\s*\n", text):
        fields, name = {}, None
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and name:
                fields[name] += "\n" + line
            elif ":" in line:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
        if fields:
            paragraphs.append(fields)
    return paragraphs


def licence_body(value):
    """The text of a License field: its lines after the first, a " ." line
    an empty one."""
    lines = value.split("\n")[1:]
    out = []
    for line in lines:
        line = line[1:] if line.startswith(" ") else line.lstrip("\t")
        out.append("" if line.strip() == "." else line)
    return "\n".join(out).strip("\n")


def dep5_select(path, wanted):
    """The Files paragraphs of PATH whose patterns start with one of WANTED
    (or are "*" when WANTED has it), and the stand-alone License paragraphs
    they name, as text."""
    paragraphs = dep5_paragraphs(read(path))
    licences = {p["License"].split("\n")[0].strip(): p["License"] for p in paragraphs if "Files" not in p and "License" in p}
    out, named = [], []
    for p in paragraphs:
        # The library's own tests are no part of what is linked in.
        patterns = [pat for pat in p.get("Files", "").split() if not TESTS.search(pat)]
        if not any(pat == w or (w != "*" and pat.startswith(w)) for pat in patterns for w in wanted):
            continue
        licence = p.get("License", "")
        name_line = licence.split("\n")[0].strip()
        out.append(f"Files: {p['Files']}\nCopyright: {p.get('Copyright', '')}\nLicense: {name_line}")
        body = licence_body(licence)
        if body:
            out[-1] += "\n" + body
        for name in re.split(r"\s+(?:or|and)\s+|,\s*", name_line):
            if name in licences:
                if name not in named:
                    named.append(name)
            elif not body:
                fail(f"{path} names the licence {name} without its text")
    if not out:
        fail(f"{path} has no paragraph for {' '.join(wanted)}")
    out += [f"License: {name}\n{licence_body(licences[name])}" for name in named]
    return "\n\n".join(out)


def section_between(text, first, last, path):
    """The lines of TEXT from the one that holds FIRST to the end of the
    paragraph that holds LAST."""
    start = text.find(first)
    end = text.find(last, start)
    if start < 0 or end < 0:
        fail(f"{path} has no '{first}' ... '{last}'")
    end = text.find("\n\n", end)
    return text[text.rfind("\n", 0, start) + 1 : end if end >= 0 else len(text)].strip("\n")


def section(title, intro, *texts):
    """A component's section: its title, what the programs hold of it, then
    the licence texts as they are."""
    return heading(title) + "\n" + prose(intro) + "\n\n" + "\n\n\n".join(t.strip("\n") for t in texts) + "\n"


def gcc_runtime(cxx):
    libraries = [Library(cxx, name) for name in ("libstdc++.a", "libgcc.a", "libgcc_eh.a")]
    main = libraries[0]
    exception = section_between(read(main.copyright), "GCC RUNTIME LIBRARY EXCEPTION", "No Weakening of GCC Copyleft", main.copyright)
    exception = "\n".join(line.strip() for line in exception.splitlines())
    linked = "\n".join(f"    {os.path.basename(lib.path)}: {lib.described()}" for lib in libraries)
    compiler = run(cxx, "--version").splitlines()[0]
    intro = f"""
The programs contain parts of the runtime libraries of GCC {main.upstream()}, linked
in statically: the C++ runtime library (libstdc++) and the support library
(libgcc, with the unwinder):

{linked}

These libraries are licensed under the GNU General Public License, version
3 or later, with version 3.1 of the GCC Runtime Library Exception, which
permits conveying programs compiled with GCC and combined with them under
terms of the programs' own choice; the programs were compiled by {compiler}.
The exception follows as GCC gives it ({main.copyright}), then the
licence ({COMMON_LICENSES}/GPL-3).
"""
    return section("GCC runtime libraries: libstdc++ and libgcc", intro, exception, read(COMMON_LICENSES + "/GPL-3"))


def zlib(cxx):
    lib = Library(cxx, "libz.a")
    intro = f"""
The programs contain the zlib compression library {lib.upstream()} ({lib.described()}),
linked in statically, which their error reports use to read compressed debug
sections. Its copyright and licence follow, as {lib.copyright} gives them.
"""
    return section("zlib", intro, dep5_select(lib.copyright, ["*"]))


def zstd(cxx):
    lib = Library(cxx, "libzstd.a")
    header = next((f for f in run("dpkg-query", "-L", lib.package).splitlines() if f.endswith("/zstd.h")), None)
    if not header:
        fail(f"{lib.package} installs no zstd.h")
    holder = re.search(r"^\s*\*\s*(Copyright .*)$", read(header), re.M)
    if not holder:
        fail(f"{header} names no copyright holder")
    intro = f"""
The programs contain the Zstandard compression library (libzstd) {lib.upstream()}
({lib.described()}), linked in statically, which their error reports use to
read compressed debug sections. zstd is licensed under the BSD licence below
or the GNU General Public License, version 2, at the user's choice; these
programs take it under the BSD licence. The licence is zstd's own (the
LICENSE file of its sources), with its copyright line as {header} gives it.
"""
    return section("Zstandard (zstd)", intro, read(ZSTD_LICENSE).replace("@COPYRIGHT@", holder.group(1).strip()))


def glibc(cxx):
    lib = Library(cxx, "libc.a")
    notice = read(lib.copyright)
    # Debian's file opens with a version line it does not keep up to date;
    # the version linked in is said above it instead.
    notice = re.sub(r"^This is the Debian prepackaged version of the GNU C Library version [0-9.]+\.\n+", "", notice)
    source = f"{lib.source}_{lib.source_version.split(':', 1)[-1]}"
    intro = f"""
The programs contain parts of the GNU C Library {lib.upstream()} ({lib.described()}),
linked in statically. Most of it is licensed under the GNU Lesser General
Public License, version 2.1 or later, some parts under the other licences of
its copyright notice below.

Relinking. The programs' own sources are the release's source archive
(nomalo-kelbrin-<version>.tar.gz, listed in SHA256SUMS beside this archive);
its portable build (cmake --workflow --preset portable) links them again,
with a C library of your choice.

Written offer. For three years from the date of this release, and for as
long as this release is given out, {CONTACT} give
anyone who asks the complete source code of the C library these programs
contain, the Debian source package {lib.source} {lib.source_version} ({source}.dsc and
the files it names), on a medium customarily used for software interchange,
for a charge no more than the cost of making and sending the copy. The same
files are at https://snapshot.debian.org/package/{lib.source}/{lib.source_version}/ and,
on a Debian system with source lines in its package sources, come with
apt-get source {lib.source}={lib.source_version}.

Its copyright and licence notices follow, as {lib.copyright} gives them,
then the text of the licence ({COMMON_LICENSES}/LGPL-2.1).
"""
    return section("GNU C Library (glibc)", intro, notice, read(COMMON_LICENSES + "/LGPL-2.1"))


def mingw_w64_runtime(cxx):
    lib = Library(cxx, "libmingw32.a")
    intro = f"""
The .exe files contain the start-up code and C runtime parts of MinGW-w64
{lib.upstream()} ({lib.described()}), linked in statically. Its copyright and licence
notices follow, as {lib.copyright} gives them.
"""
    return section("MinGW-w64 runtime", intro, dep5_select(lib.copyright, ["*", "mingw-w64-crt/"]))


def winpthreads(cxx):
    lib = Library(cxx, "libwinpthread.a")
    intro = f"""
The .exe files contain the MinGW-w64 POSIX threads library (winpthreads) of
MinGW-w64 {lib.upstream()} ({lib.described()}), linked in statically. Its copyright
and licence notices follow, as {lib.copyright} gives them.
"""
    return section("winpthreads", intro, dep5_select(lib.copyright, ["mingw-w64-libraries/winpthreads/"]))


def googletest(cxx):
    # The test runner compiles GoogleTest from these sources (the Windows
    # build's GOOGLETEST_SOURCE_DIR).
    lib = Library(cxx, os.environ.get("GOOGLETEST_SOURCE_DIR") or "/usr/src/googletest")
    intro = f"""
The test runner of the test kit (run-tests.exe) contains GoogleTest {lib.upstream()}
({lib.described()}), compiled from its sources and linked in statically; the
programs do not. Its copyright and licence notices follow, as {lib.copyright}
gives them.
"""
    return section("GoogleTest", intro, dep5_select(lib.copyright, ["*"]))


COMPONENTS = {
    "gcc-runtime": gcc_runtime,
    "zlib": zlib,
    "zstd": zstd,
    "glibc": glibc,
    "mingw-w64-runtime": mingw_w64_runtime,
    "winpthreads": winpthreads,
    "googletest": googletest,
}


def main(argv):
    if len(argv) < 5 or argv[2] != "--cxx" or any(c not in COMPONENTS for c in argv[4:]):
        sys.exit(__doc__)
    output, cxx, components = argv[1], argv[3], argv[4:]
    sections = [COMPONENTS[c](cxx) for c in components]
    text = (
        heading("Third-party notices")
        + """
These programs are licensed under the terms in LICENSE. They contain code
of the following components, each under its own licence:
"""
        + "".join(f"\n  - {s.splitlines()[0]}" for s in sections)
        + "\n\n\n"
        + "\n\n".join(sections)
    )
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv)
