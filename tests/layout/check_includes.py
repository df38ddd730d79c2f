#!/usr/bin/env python3
"""Checks the includes of every file under runtime/ against the layering.

usage: check_includes.py LAYERS SOURCE_DIR

LAYERS holds one line per layer: the layer, then every layer whose headers
it may include (itself among them). A file's layer is its folder under
runtime/: platform for the seam (runtime/platform/*.h), platform_os for the
files of an operating system (runtime/platform/<os>/). Every include of a
runtime file names it after the library (<consolert/<layer>/...>), so that
the check sees each one; the system's own headers are included by the
platform_os folders alone.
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


def layer_of(path):
    parts = path.parts  # ("base", "shortstring.h"), ("platform", "linux", "files.cpp"), ...
    if parts[0] == "platform":
        return "platform" if len(parts) == 2 else "platform_os"
    return parts[0] if len(parts) > 1 else None


def main():
    layers_file, source_dir = sys.argv[1:3]
    visible = {}
    for line in pathlib.Path(layers_file).read_text().splitlines():
        if line.strip():
            layer, *others = line.split()
            visible[layer] = set(others)
    runtime = pathlib.Path(source_dir) / "runtime"
    problems = []
    for file in sorted(runtime.rglob("*")):
        if file.suffix not in (".h", ".cpp", ".S"):
            continue
        relative = file.relative_to(runtime)
        where = f"runtime/{relative}"
        layer = layer_of(relative)
        if layer not in visible:
            problems.append(f"{where}: in no layer of runtime/CMakeLists.txt")
            continue
        for number, text in enumerate(file.read_text(errors="replace").splitlines(), 1):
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
                if OS_HEADERS.fullmatch(name) and layer != "platform_os":
                    problems.append(f"{at}: a system header outside runtime/platform/<os>/")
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
    print(f"every include under runtime/ follows the arrows of {len(visible)} layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
