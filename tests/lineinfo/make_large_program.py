#!/usr/bin/env python3
"""Sources of a large program for the line-information reader's tests.

Usage: make_large_program.py OUTDIR UNITS ROUTINES [--console [--first]]

Writes OUTDIR/unit_<i>.cpp for i < UNITS, each with ROUTINES routines of
the kinds GCC describes in different ways at -O2 (plain functions, methods
of a class in a namespace, template instances, routines inlined into
others, routines with a cold part), and OUTDIR/main.cpp calling into every
unit. The program computes a number from its argument count and prints it.

With --console it is a program on the console runtime: after the units'
work, main calls a chain of routines of the last unit (Descend_3 to
Descend_1, then Lire), of which the last reads a real; a rejected one
stops the program with 106, deep in the last unit, and the report names
each of them (every routine of the chain carries the marker comment
"// frame: NAME" on the line of its call or read). With --first the chain
is in the first unit instead (linked first).
"""
import os
import sys


def stop_chain(i):
    return [f"__attribute__((noinline)) double Lire(long v)",
            "{",
            "    double x = 0;",
            "    rtl::readln(rtl::get_input(), x); // frame: Lire",
            "    return x + static_cast<double>(v);",
            "}",
            "",
            "__attribute__((noinline)) double Descend_1(long v)",
            "{",
            "    return Lire(v + 1) * 2.0; // frame: Descend_1",
            "}",
            "",
            "__attribute__((noinline)) double Descend_2(long v)",
            "{",
            "    return Descend_1(v ^ 5) + 1.0; // frame: Descend_2",
            "}",
            "",
            "__attribute__((noinline)) double Descend_3(long v)",
            "{",
            "    return Descend_2(v * 3) - 1.0; // frame: Descend_3",
            "}",
            ""]


def unit(i, routines, console_stop):
    out = [f"// Unit {i} of the generated program.",
           "#include <cstdio>",
           "#include <cstdlib>"]
    if console_stop:
        out.append("#include <consolert/console/statement.h>")
    out += ["",
           f"namespace unit{i} {{",
           "",
           "template <typename T> T scaled(T v, int k) { return v * static_cast<T>(k) + static_cast<T>(1); }",
           "",
           "struct Counter {",
           "    long total;",
           "    __attribute__((noinline)) void add(long v);",
           "    __attribute__((noinline)) long twice() const;",
           "};",
           "",
           "void Counter::add(long v) { total += v % 7 == 0 ? v / 7 : v; }",
           "long Counter::twice() const { return total * 2; }",
           ""]
    for r in range(routines):
        kind = r % 4
        name = f"routine_{i}_{r}"
        if kind == 0:
            out += [f"__attribute__((noinline)) long {name}(long v)",
                    "{",
                    "    Counter c{};",
                    "    for (long k = 0; k < (v & 7); ++k)",
                    "        c.add(k + v);",
                    "    return c.twice();",
                    "}"]
        elif kind == 1:
            out += [f"static inline long helper_{i}_{r}(long v) {{ return v ^ (v >> 3); }}",
                    f"__attribute__((noinline)) long {name}(long v)",
                    "{",
                    f"    return helper_{i}_{r}(v) + scaled<long>(v, {r + 1});",
                    "}"]
        elif kind == 2:
            out += [f"__attribute__((noinline)) long {name}(long v)",
                    "{",
                    "    if (__builtin_expect(v < -1000000, 0)) {",
                    f"        std::fprintf(stderr, \"unit {i} routine {r}: %ld\\n\", v);",
                    "        std::abort();",
                    "    }",
                    f"    return scaled<int>(static_cast<int>(v), {r}) + 3;",
                    "}"]
        else:
            out += [f"__attribute__((noinline)) long {name}(long v)",
                    "{",
                    "    long s = 0;",
                    "    for (long k = 0; k < v % 5; ++k)",
                    f"        s += routine_{i}_{r - 1}(k);",
                    "    return s;",
                    "}"]
        out.append("")
    if console_stop:
        out += stop_chain(i)
    out.append(f"long run(long v)")
    out.append("{")
    out.append("    long s = 0;")
    for r in range(routines):
        out.append(f"    s += routine_{i}_{r}(v + {r});")
    out.append("    return s;")
    out.append("}")
    out.append("")
    out.append(f"}} // namespace unit{i}")
    return "\n".join(out) + "\n"


def write_if_changed(path, text):
    """Writes only a changed file, so that sources generated again compile
    nothing again."""
    if os.path.exists(path):
        with open(path) as f:
            if f.read() == text:
                return
    with open(path, "w") as f:
        f.write(text)


def main():
    outdir, units, routines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    console = "--console" in sys.argv[4:]
    stop = 0 if "--first" in sys.argv[4:] else units - 1
    os.makedirs(outdir, exist_ok=True)
    for i in range(units):
        write_if_changed(os.path.join(outdir, f"unit_{i}.cpp"), unit(i, routines, console and i == stop))
    lines = ["// The main routine of the generated program.", "#include <cstdio>", ""]
    lines += [f"namespace unit{i} {{ long run(long v); }}" for i in range(units)]
    if console:
        lines += [f"namespace unit{stop} {{ double Descend_3(long v); }}"]
    lines += ["", "int main(int argc, char**)", "{", "    long s = 0;"]
    lines += [f"    s += unit{i}::run(argc);" for i in range(units)]
    if console:
        lines += [f"    std::printf(\"%f\\n\", unit{stop}::Descend_3(s)); // frame: main"]
    else:
        lines += ["    std::printf(\"%ld\\n\", s);"]
    lines += ["    return 0;", "}"]
    write_if_changed(os.path.join(outdir, "main.cpp"), "\n".join(lines) + "\n")


main()
