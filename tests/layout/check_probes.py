#!/usr/bin/env python3
"""The layout checks fail on each hole a port could slip through.

usage: check_probes.py SOURCE_DIR BUILD_DIR LAYERS OBJECTS NM CXX OS...

In a scratch copy of the tree, each probe below makes one change that
breaks the layering the way someone porting the runtime might, and the
layout checks (check_includes.py, check_symbols.py, check_platform_tests.py)
must fail on it, naming what it added; the copy as it is must pass them
all. The symbol probe rebuilds the two objects it changes with their own
compile commands (BUILD_DIR/compile_commands.json) and checks the build's
objects with those two put in their place.
"""
import json
import pathlib
import shlex
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(HERE))
from scratch_tree import copy_tree  # noqa: E402

# The symbol probes: fault/ calls a function in rtl::platform that the
# system's folder defines and platform.h does not declare, by a name of its
# own or as an overload of a declared one. (name, text appended to the
# system's files.cpp, text appended to fault/, the word the check must name)
SYMBOL_PROBES = [
    ("fault/ calling an undeclared rtl::platform function of os/", """
namespace rtl::platform {
int undeclared_probe();
int undeclared_probe() { return 1; }
} // namespace rtl::platform
""", """
namespace rtl::platform {
int undeclared_probe();
} // namespace rtl::platform
namespace rtl {
int undeclared_probe_user();
int undeclared_probe_user() { return platform::undeclared_probe(); }
} // namespace rtl
""", "undeclared_probe"),
    ("fault/ calling an undeclared overload of a seam's function", """
namespace rtl::platform {
void close_file(int file, int how);
void close_file(int, int) {}
} // namespace rtl::platform
""", """
namespace rtl::platform {
void close_file(int file, int how);
} // namespace rtl::platform
namespace rtl {
void undeclared_overload_user();
void undeclared_overload_user() { platform::close_file(1, 2); }
} // namespace rtl
""", "close_file(int, int)"),
]

# (name, file, text appended, the word the checks must name). Each text
# probe is one hole: a platform chosen outside the table, a processor named
# outside its folder.
TEXT_PROBES = [
    ("if(WIN32) below the platform table", "CMakeLists.txt", "if(WIN32)\nendif()\n", "WIN32"),
    ("a condition whose platform word is on its next line", "tests/CMakeLists.txt",
     "if(CONSOLE_BUILD_TESTS AND\n   WIN32)\nendif()\n", "WIN32"),
    ("a generator expression that names the platform", "runtime/CMakeLists.txt",
     "target_compile_definitions(consolert_console PRIVATE $<$<PLATFORM_ID:Windows>:CONSOLE_PROBE=1>)\n",
     "PLATFORM_ID"),
    ("the system's name kept to choose by later", "tests/CMakeLists.txt",
     "set(console_system ${CMAKE_SYSTEM_NAME})\n", "CMAKE_SYSTEM_NAME"),
    ("an option that depends on the platform", "tests/CMakeLists.txt",
     'cmake_dependent_option(CONSOLE_PROBE "" ON "WIN32" OFF)\n', "WIN32"),
    ("a test that chooses by the system's name", "tests/console/CMakeLists.txt",
     'if(CONSOLE_OS STREQUAL "linux")\nendif()\n', "CONSOLE_OS"),
    ("an intrinsic header in console/", "runtime/consolert/console/channel.cpp", "#include <immintrin.h>\n",
     "immintrin.h"),
    ("an intrinsic in console/", "runtime/consolert/console/channel.cpp",
     "static unsigned probe_settings() { return _mm_getcsr(); }\n", "_mm_getcsr"),
    ("a register in os/", "runtime/consolert/os/posix/files.cpp", "// reads rip from the context\n", "rip"),
]




def run_checks(tree, layers, objects, nm, compiler, systems):
    """The output of every layout check that fails on the tree."""
    runtime = tree / "runtime" / "consolert"
    checks = [
        [HERE / "check_includes.py", layers, tree, *systems],
        [HERE / "check_symbols.py", layers, objects, nm, compiler, runtime / "platform" / "platform.h",
         runtime / "platform" / "processor.h"],
        [HERE / "check_platform_tests.py", tree],
    ]
    failed = []
    for check in checks:
        done = subprocess.run([sys.executable, *map(str, check)], capture_output=True, text=True)
        if done.returncode != 0:
            failed.append(done.stdout + done.stderr)
    return failed


def compile_command(build, source, tree, relative):
    """The build's compile command of `relative`, made to compile the copy's
    file into the scratch folder; and the object it replaces."""
    for entry in json.loads((build / "compile_commands.json").read_text()):
        if pathlib.Path(entry["file"]).resolve() != (source / relative).resolve():
            continue
        words = shlex.split(entry["command"])
        out = words.index("-o")
        old_object = pathlib.Path(entry["directory"]) / words[out + 1]
        new_object = tree.parent / (pathlib.Path(relative).name + ".o")
        words[out + 1] = str(new_object)
        words = [w.replace(str(source / "runtime"), str(tree / "runtime")) if w.startswith("-I") else w
                 for w in words]
        words = [str(tree / relative) if w == entry["file"] else w for w in words]
        return words, entry["directory"], old_object, new_object
    return None


def main():
    source, build, layers, objects, nm, compiler, *systems = sys.argv[1:]
    source, build = pathlib.Path(source).resolve(), pathlib.Path(build).resolve()
    problems = []
    with tempfile.TemporaryDirectory(prefix="layout-probes.") as work:
        tree = pathlib.Path(work) / "tree"
        tree.mkdir()
        copy_tree(source, tree)
        failed = run_checks(tree, layers, objects, nm, compiler, systems)
        if failed:
            print("The layout checks fail on the copy as it is:\n" + "".join(failed))
            return 1

        for name, relative, text, word in TEXT_PROBES:
            path = tree / relative
            original = path.read_text()
            path.write_text(original + text)
            failed = run_checks(tree, layers, objects, nm, compiler, systems)
            path.write_text(original)
            if not any(word in f for f in failed):
                problems.append(f"{name} ({relative}): no layout check names {word}")
            else:
                print(f"caught: {name}")

        # The symbol probe, in the objects of the system's folder that this
        # build compiles.
        os_files = [line.split()[1:] for line in pathlib.Path(objects).read_text().splitlines()
                    if line.startswith("os ")]
        os_object = next((o for o in os_files[0] if pathlib.Path(o).name.startswith("files.cpp.")), None) \
            if os_files else None
        relative_os = None
        if os_object:
            for entry in json.loads((build / "compile_commands.json").read_text()):
                words = shlex.split(entry["command"])
                if (pathlib.Path(entry["directory"]) / words[words.index("-o") + 1]).resolve() == \
                        pathlib.Path(os_object).resolve():
                    relative_os = pathlib.Path(entry["file"]).resolve().relative_to(source)
        if relative_os is None:
            problems.append("the symbol probe finds no files.cpp of the system's folder among the build's objects")
        relative_fault = pathlib.Path("runtime/consolert/fault/handler_state.cpp")
        for name, defined, used, word in SYMBOL_PROBES if relative_os else []:
            replaced = {}
            originals = {}
            for relative, text in ((relative_os, defined), (relative_fault, used)):
                path = tree / relative
                originals[path] = path.read_text()
                path.write_text(originals[path] + text)
                found = compile_command(build, source, tree, relative)
                if found is None:
                    problems.append(f"the symbol probe finds no compile command of {relative}")
                    break
                words, directory, old_object, new_object = found
                done = subprocess.run(words, cwd=directory, capture_output=True, text=True)
                if done.returncode != 0:
                    problems.append(f"the symbol probe's {relative} does not compile:\n{done.stderr}")
                    break
                replaced[str(old_object.resolve())] = str(new_object)
            else:
                lines = []
                for line in pathlib.Path(objects).read_text().splitlines():
                    layer, *files = line.split()
                    lines.append(" ".join([layer] + [replaced.get(str(pathlib.Path(f).resolve()), f) for f in files]))
                probe_objects = pathlib.Path(work) / "objects.txt"
                probe_objects.write_text("\n".join(lines) + "\n")
                failed = run_checks(tree, layers, probe_objects, nm, compiler, systems)
                if not any(word in f for f in failed):
                    problems.append(f"{name}: no layout check names {word}")
                else:
                    print(f"caught: {name}")
            for path, text in originals.items():
                path.write_text(text)
    for p in problems:
        print(f"FAIL: {p}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
