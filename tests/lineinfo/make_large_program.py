#!/usr/bin/env python3
"""Sources of a large program for the line-information reader's tests.

Usage: make_large_program.py OUTDIR UNITS ROUTINES

Writes OUTDIR/unit_<i>.cpp for i < UNITS, each with ROUTINES routines of
the kinds GCC describes in different ways at -O2 (plain functions, methods
of a class in a namespace, template instances, routines inlined into
others, routines with a cold part), and OUTDIR/main.cpp calling into every
unit. The program computes a number from its argument count and prints it.
"""
import os
import sys


def unit(i, routines):
    out = [f"// Unit {i} of the generated program.",
           "#include <cstdio>",
           "#include <cstdlib>",
           "",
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


def main():
    outdir, units, routines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    os.makedirs(outdir, exist_ok=True)
    for i in range(units):
        with open(os.path.join(outdir, f"unit_{i}.cpp"), "w") as f:
            f.write(unit(i, routines))
    lines = ["// The main routine of the generated program.", "#include <cstdio>", ""]
    lines += [f"namespace unit{i} {{ long run(long v); }}" for i in range(units)]
    lines += ["", "int main(int argc, char**)", "{", "    long s = 0;"]
    lines += [f"    s += unit{i}::run(argc);" for i in range(units)]
    lines += ["    std::printf(\"%ld\\n\", s);", "    return 0;", "}"]
    with open(os.path.join(outdir, "main.cpp"), "w") as f:
        f.write("\n".join(lines) + "\n")


main()
