#!/usr/bin/env python3
"""A new platform is told at once every file it must write.

usage: check_new_platform.py SOURCE_DIR CMAKE GENERATOR CXX C LIBRARY_ARCHITECTURE

In a scratch copy of the tree, configured as another system would be
(CMAKE_SYSTEM_NAME and CMAKE_SYSTEM_PROCESSOR given, the tests on):
  - a POSIX system with nothing but its line in the platform table gets one
    configure error naming the two files it must write, its own system.cpp
    and its processor's context file, and nothing else;
  - with those two files (new_system/: FreeBSD's, as a port would write
    them; never built here), it configures;
  - with `defaults` in its entry, the family's system.cpp serves it and only
    the context file is asked for;
  - a new processor on Linux gets one error naming its own files and its
    tests' (not those the generic processor gives, fault_insn.cpp and
    frames.cpp).
"""
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(HERE))
from scratch_tree import copy_tree  # noqa: E402
NEW_SYSTEM = {
    "runtime/consolert/os/freebsd/system.cpp": HERE / "new_system" / "system.cpp",
    "runtime/consolert/arch/x86_64/context_freebsd.cpp": HERE / "new_system" / "context_freebsd.cpp",
}
NEW_PROCESSOR = [
    "runtime/consolert/arch/riscv64/context_linux.cpp",
    "runtime/consolert/arch/riscv64/fpu.cpp",
    "runtime/consolert/arch/riscv64/frame_register.cpp",
    "runtime/consolert/arch/riscv64/guard_linux.S",
    "runtime/consolert/arch/riscv64/processor_words.txt",
    "runtime/consolert/arch/riscv64/stack_switch_linux.S",
    "runtime/consolert/arch/riscv64/status_flags.cpp",
    "tests/faults/fault_processor_riscv64.h",
    "tests/faults/faultprobe_linux_riscv64.S",
    "tests/faults/test_processor_riscv64.cpp",
    "tests/support/probe_processor_riscv64.h",
]




def set_table(tree, systems, processors, entries=""):
    top = tree / "CMakeLists.txt"
    text = top.read_text()
    text = re.sub(r"^set\(CONSOLE_OPERATING_SYSTEMS ", f"set(CONSOLE_OPERATING_SYSTEMS {systems} ", text, count=1,
                  flags=re.M)
    text = re.sub(r"^set\(CONSOLE_PROCESSORS ", f"set(CONSOLE_PROCESSORS {processors} ", text, count=1, flags=re.M)
    text = text.replace("\nset(CONSOLE_PLATFORM_posix ", f"\n{entries}\nset(CONSOLE_PLATFORM_posix ", 1)
    top.write_text(text)


def configure(tree, build, args, system, processor):
    shutil.rmtree(build, ignore_errors=True)
    cmake, generator, cxx, c, architecture = args
    command = [cmake, "-S", str(tree), "-B", str(build), "-G", generator, f"-DCMAKE_CXX_COMPILER={cxx}",
               f"-DCMAKE_C_COMPILER={c}", f"-DCMAKE_SYSTEM_NAME={system}", f"-DCMAKE_SYSTEM_PROCESSOR={processor}",
               "-DCONSOLE_BUILD_TESTS=ON"]
    if architecture:
        command.append(f"-DCMAKE_LIBRARY_ARCHITECTURE={architecture}")
    done = subprocess.run(command, capture_output=True, text=True)
    return done.returncode, done.stderr


def missing_files(stderr):
    """The files the one error names, or None when there is not exactly one
    error, the list of missing files."""
    if stderr.count("CMake Error") != 1 or "lacks" not in stderr:
        return None
    listed = stderr.split("\"A new platform\"):", 1)[-1].split("Call Stack", 1)[0]
    return sorted(line.strip().split(" ", 1)[0] for line in listed.splitlines() if line.strip())


def main():
    source = pathlib.Path(sys.argv[1]).resolve()
    args = sys.argv[2:7] if len(sys.argv) > 6 else sys.argv[2:6] + [""]
    problems = []
    with tempfile.TemporaryDirectory(prefix="new-platform.") as work:
        work = pathlib.Path(work)
        tree, build = work / "tree", work / "build"
        tree.mkdir()
        copy_tree(source, tree)
        original = (tree / "CMakeLists.txt").read_text()

        set_table(tree, "FreeBSD=freebsd/posix", "")
        code, stderr = configure(tree, build, args, "FreeBSD", "x86_64")
        named = missing_files(stderr)
        if code == 0 or named != sorted(NEW_SYSTEM):
            problems.append(f"a POSIX system with its table entry alone: expected one error naming "
                            f"{sorted(NEW_SYSTEM)}, got (status {code}):\n{stderr}")

        for target, mock in NEW_SYSTEM.items():
            (tree / target).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(mock, tree / target)
        code, stderr = configure(tree, build, args, "FreeBSD", "x86_64")
        if code != 0:
            problems.append(f"a POSIX system with its two files does not configure:\n{stderr}")
        lines = {target: len(mock.read_text().splitlines()) for target, mock in NEW_SYSTEM.items()}
        print(f"a new POSIX system: {sum(lines.values())} new lines "
              + ", ".join(f"{t} {n}" for t, n in lines.items()))

        (tree / "runtime/consolert/os/freebsd/system.cpp").unlink()
        (tree / "CMakeLists.txt").write_text(original)
        set_table(tree, "FreeBSD=freebsd/posix", "", "set(CONSOLE_PLATFORM_freebsd defaults)")
        code, stderr = configure(tree, build, args, "FreeBSD", "x86_64")
        if code != 0:
            problems.append(f"a POSIX system whose entry says defaults does not configure without system.cpp:\n"
                            f"{stderr}")

        (tree / "CMakeLists.txt").write_text(original)
        set_table(tree, "", "riscv64=riscv64")
        code, stderr = configure(tree, build, args, "Linux", "riscv64")
        named = missing_files(stderr)
        if code == 0 or named != sorted(NEW_PROCESSOR):
            problems.append(f"a new processor: expected one error naming {sorted(NEW_PROCESSOR)}, got "
                            f"(status {code}):\n{stderr}")
    for p in problems:
        print(f"FAIL: {p}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
