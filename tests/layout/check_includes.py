#!/usr/bin/env python3
"""Checks the includes of every file under runtime/consolert/ against the layering.

usage: check_includes.py LAYERS SOURCE_DIR OS...

LAYERS holds one line per layer: the layer, then every layer whose headers
it may include (itself among them); OS... are the folders of the operating
systems in the platform table. A file's layer is its first folder under
runtime/consolert/: platform for the seams (runtime/consolert/platform/*.h), os for the files of
an operating system (runtime/consolert/os/<os>/), arch for those of a processor
(runtime/consolert/arch/<processor>/). Every include of a runtime file names it after
the library (<consolert/<layer>/...>), so that the check sees each one; the
system's own headers are included by the OS folders alone, and by the files
of a processor folder named after an operating system (context_<os>.cpp).

No file outside a processor's folder names a processor: inline assembly,
or a word that a processor folder lists in its processor_words.txt (its
registers, instructions, intrinsics and their headers, the compilers' names
of it), in os/ and arch/generic/ too. A portable layer may hold a fast path
in those words only in the first branch of `#if defined(<feature>)`, a
feature test the folder lists, which no other processor compiles (its
#else holds the portable code). Every processor
folder holds the same source files, a file for one operating system
(<stem>_<os>) counting as its stem (a processor need not run on every
system), save those that arch/generic/ gives.
"""
import pathlib
import re
import sys

# Headers of an operating system or of its C library beyond the C and C++
# standards, and the toolchain's unwinder, which the fault handler calls.
OS_HEADERS = re.compile(
    r"(sys|asm|linux|bits|mach)/.*|"
    r"(unistd|fcntl|signal|csignal|poll|termios|pthread|dlfcn|link|elf|ucontext|unwind|"
    r"execinfo|spawn|sched|syscall|"
    r"windows|winbase|windef|winnt|winternl|psapi|dbghelp|imagehlp|io|process|direct)\.h|"
    r"csignal"
)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

# Inline assembly names a processor, whichever it is.
INLINE_ASSEMBLY = re.compile(r"\b(asm|__asm__|__asm)\b")
GENERIC = "generic"


def processor_words(runtime):
    """The words each processor folder lists, and its feature tests."""
    patterns, features = [], set()
    for listing in sorted((runtime / "arch").glob("*/processor_words.txt")):
        for line in listing.read_text().splitlines():
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("feature "):
                features.add(line.split(None, 1)[1])
            else:
                patterns.append(line)
    words = re.compile(r"\b(" + "|".join(f"(?:{p})" for p in patterns) + r")\b", re.IGNORECASE) \
        if patterns else None
    return words, features


DIRECTIVE = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b(.*)$")


def processor_lines(text, words, features):
    """(line number, word) for each processor word of a file, but those in
    the first branch of an `#if defined(<feature>)` (or #ifdef), which only
    that processor compiles."""
    found = []
    blocks = []  # whether each open #if block is in the first branch of a feature test
    for number, line in enumerate(text.splitlines(), 1):
        d = DIRECTIVE.match(line)
        if d:
            kind, rest = d.groups()
            if kind in ("if", "ifdef", "ifndef"):
                tested = set(re.findall(r"defined\s*\(?\s*(\w+)", rest)) if kind == "if" else \
                    ({rest.strip()} if kind == "ifdef" else set())
                blocks.append(bool(tested & features) and "!" not in rest and "||" not in rest)
            elif blocks and kind in ("elif", "else"):
                blocks[-1] = False
            elif blocks and kind == "endif":
                blocks.pop()
            continue
        m = INLINE_ASSEMBLY.search(line)
        if not m and words and not any(blocks):
            m = words.search(line)
        if m:
            found.append((number, m.group(0)))
    return found


def layer_of(path):
    parts = path.parts  # ("base", "shortstring.h"), ("os", "linux", "files.cpp"), ...
    return parts[0] if len(parts) > 1 else None


def may_include_system_headers(relative, systems):
    layer = layer_of(relative)
    if layer == "os":
        return True
    # A processor's file for one operating system: context_linux.cpp.
    return layer == "arch" and relative.stem.rsplit("_", 1)[-1] in systems


def platform_folders_differ(runtime, systems):
    """The files that one platform folder has and another lacks."""
    problems = []

    def names(folder, by_system):
        found = set()
        for f in folder.iterdir():
            if f.suffix not in (".cpp", ".S"):
                continue  # a folder's own headers and includes
            stem, _, system = f.stem.rpartition("_")
            found.add(f"{stem}_<os>{f.suffix}" if by_system and system in systems else f.name)
        return found

    # An OS folder need not hold every file: a system's own file replaces
    # its family's of the same name (runtime/CMakeLists.txt), and what one
    # lacks its family's folder gives.
    for kind, by_system in (("arch", True),):
        folders = sorted(d for d in (runtime / kind).iterdir() if d.is_dir() and d.name != GENERIC)
        generic = names(runtime / kind / GENERIC, by_system) if (runtime / kind / GENERIC).is_dir() else set()
        every = set().union(*(names(d, by_system) for d in folders)) if folders else set()
        for d in folders:
            if not (d / "processor_words.txt").is_file():
                problems.append(f"runtime/consolert/{kind}/{d.name}/: no processor_words.txt, the words that name "
                                f"the processor")
            for missing in sorted(every - names(d, by_system) - generic):
                problems.append(f"runtime/consolert/{kind}/{d.name}/: no {missing}, which another {kind} folder has")
    return problems


def main():
    layers_file, source_dir, *systems = sys.argv[1:]
    systems = set(systems)
    visible = {}
    for line in pathlib.Path(layers_file).read_text().splitlines():
        if line.strip():
            layer, *others = line.split()
            visible[layer] = set(others)
    runtime = pathlib.Path(source_dir) / "runtime" / "consolert"
    words, features = processor_words(runtime)
    problems = platform_folders_differ(runtime, systems)
    for file in sorted(runtime.rglob("*")):
        if file.suffix not in (".h", ".cpp", ".S"):
            continue
        relative = file.relative_to(runtime)
        where = f"runtime/consolert/{relative}"
        layer = layer_of(relative)
        if layer not in visible:
            problems.append(f"{where}: in no layer of runtime/CMakeLists.txt")
            continue
        text = file.read_text(errors="replace")
        # A processor's own folder may name it; every other file names none.
        if not (layer == "arch" and relative.parts[1] != GENERIC):
            for number, word in processor_lines(text, words, features):
                problems.append(f"{where}:{number}: names the processor ({word}): "
                                f"runtime/consolert/arch/<processor>/")
        for number, text in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(text)
            if not m:
                continue
            kind, name = m.groups()
            closing = ">" if kind == "<" else '"'
            at = f"{where}:{number}: #include {kind}{name}{closing}"
            if kind == '"':
                problems.append(f"{at}: a runtime header is named after the library, <consolert/...>")
                continue
            if not name.startswith("consolert/"):
                if OS_HEADERS.fullmatch(name) and not may_include_system_headers(relative, systems):
                    problems.append(f"{at}: a system header outside runtime/consolert/os/<os>/ and arch/*/*_<os>")
                continue
            target = pathlib.Path(name).relative_to("consolert")
            if not (runtime / target).is_file():
                problems.append(f"{at}: no such file")
                continue
            included = layer_of(target)
            if included not in visible[layer]:
                allowed = ", ".join(sorted(visible[layer]))
                problems.append(f"{at}: {layer} includes {included}; it may include {allowed}")
    for p in problems:
        print(p)
    if problems:
        return 1
    print(f"every include under runtime/consolert/ follows the arrows of {len(visible)} layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
