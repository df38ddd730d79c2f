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

The portable layers name no processor: no register, no instruction, no
inline assembly outside runtime/consolert/arch/. Every processor folder holds the same file
names, a file for one operating system (<stem>_<os>) counting as its stem
(a processor need not run on every system).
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

# The x86-64 registers and settings, its floating-point instructions, and
# inline assembly.
PROCESSOR_WORDS = re.compile(
    r"\b(asm|__asm__|r[a-d]x|e[a-d]x|r[sd]i|r[sb]p|rip|r(8|9|1[0-5])[dwb]?|xmm[0-9]+|mxcsr|x87|"
    r"fninit|fldcw|fnstcw|ldmxcsr|stmxcsr|cpuid|rdtsc)\b",
    re.IGNORECASE,
)
PORTABLE_LAYERS = ("base", "platform", "realconv", "lineinfo", "console", "fault", "entry")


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
            stem, _, system = f.stem.rpartition("_")
            found.add(f"{stem}_<os>{f.suffix}" if by_system and system in systems else f.name)
        return found

    # An OS folder need not hold every file: a system's own file replaces
    # its family's of the same name (runtime/CMakeLists.txt), and what one
    # lacks its family's folder gives.
    for kind, by_system in (("arch", True),):
        folders = sorted(d for d in (runtime / kind).iterdir() if d.is_dir())
        every = set().union(*(names(d, by_system) for d in folders)) if folders else set()
        for d in folders:
            for missing in sorted(every - names(d, by_system)):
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
        for number, text in enumerate(file.read_text(errors="replace").splitlines(), 1):
            if layer in PORTABLE_LAYERS:
                word = PROCESSOR_WORDS.search(text)
                if word:
                    problems.append(f"{where}:{number}: names the processor ({word.group(0)}): runtime/consolert/arch/")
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
