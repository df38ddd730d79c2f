#!/usr/bin/env python3
"""Checks the routines and data each layer's objects use against the layering.

usage: check_symbols.py LAYERS OBJECTS NM CXX|@CXX_FILE SEAM_HEADER...

LAYERS is the table of check_includes.py: each layer, then the layers whose
headers it may include. OBJECTS holds one line per layer with objects: the
layer, then its object files. A layer's objects may use what its own
objects, the layers it may include and the C and C++ runtimes define, and
the seams: each routine and variable that platform.h and processor.h
declare (rtl::platform::read_handle, rtl::SysResetFPU, the assembly entry
points), as the compiler CXX names it with its parameters, counts as the
platform layer's, whichever folder defines it. Any
other symbol, in whatever namespace (rtl::platform too), used from a layer
above or beside the user is an arrow that no include shows.

Only strong definitions say where a symbol lives: an inline function or a
template that several objects carry belongs to the header that holds it,
which the include check has seen.
"""
import pathlib
import re
import subprocess
import sys
import tempfile

STRONG = set("TDBRG")  # text, data, bss, read-only, small data
UNDEFINED = set("U")


def symbols(nm, objects):
    """(defined, undefined) symbol sets of the objects, by mangled name."""
    defined, undefined = set(), set()
    out = subprocess.run([nm, "-P", *objects], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2 or parts[0].endswith(":"):
            continue
        name, kind = parts[0], parts[1]
        if kind in STRONG:
            defined.add(name)
        elif kind in UNDEFINED:
            undefined.add(name)
    return defined, undefined


def demangle(names):
    names = sorted(names)
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True, text=True).stdout
    return dict(zip(names, out.splitlines()))


TOKEN = re.compile(r'"(?:[^"\\]|\\.)*"|[A-Za-z_]\w*|::|\S')


def seam_names(headers):
    """The routines and variables the seam headers declare, by qualified name.

    A declaration at namespace scope (not inside a struct, an enum or a
    routine's body) is a seam: rtl::platform::read_handle, rtl::SysResetFPU,
    and, in an extern "C" block, the plain name of an assembly entry point
    (rtl_start_program). Types, aliases and the members of a struct are not
    routines, and a name the headers do not declare is no seam whatever its
    namespace.
    """
    declared = set()
    for header in headers:
        text = pathlib.Path(header).read_text()
        text = re.sub(r"/\*.*?\*/", " ", text, flags=re.DOTALL)
        text = re.sub(r"//[^\n]*", "", text)
        text = re.sub(r"(?m)^\s*#.*$", "", text)
        scopes = []  # a namespace's name, "C" for extern "C", None for any other block
        statement = []
        for token in TOKEN.findall(text):
            if token == "{":
                if statement[:1] == ["namespace"]:
                    scopes.append("".join(statement[1:]))
                elif statement[:2] == ["extern", '"C"']:
                    scopes.append("C")
                else:
                    scopes.append(None)
                statement = []
            elif token == "}":
                scopes.pop()
                statement = []
            elif token == ";":
                if None not in scopes:
                    name = declared_name(statement)
                    if name:
                        namespaces = [s for s in scopes if s != "C"]
                        plain = "C" in scopes and not namespaces
                        declared.add(name if plain else "::".join(namespaces + [name]))
                statement = []
            else:
                statement.append(token)
    return declared


def declared_name(tokens):
    """The routine or variable a declaration names, None for a type or an alias."""
    if not tokens or tokens[0] in ("using", "typedef", "struct", "class", "enum", "union", "static_assert",
                                   "template", "friend"):
        return None
    identifier = re.compile(r"[A-Za-z_]\w*")
    for i, token in enumerate(tokens):
        # A pointer to a routine, void (*name)(); a routine, the name before
        # its parameters; a variable, the name before its initializer or its
        # bounds ([[attributes]] aside).
        if token == "(" and tokens[i + 1:i + 2] == ["*"]:
            return tokens[i + 2] if len(tokens) > i + 2 and identifier.fullmatch(tokens[i + 2]) else None
        if token in ("(", "=", "[") and i > 0 and identifier.fullmatch(tokens[i - 1]):
            return tokens[i - 1]
    last = tokens[-1]
    return last if identifier.fullmatch(last) else None


def compiler_command(compiler):
    """The compiler and the options that choose its target (a cross
    clang's --target and --sysroot): "@FILE" names a file of them, one a
    line, else COMPILER is the compiler alone."""
    if compiler.startswith("@"):
        return [w for w in pathlib.Path(compiler[1:]).read_text().splitlines() if w]
    return [compiler]


def seam_symbols(names, headers, compiler, nm):
    """The seams' symbols as the compiler names them, parameters included: a
    unit that takes the address of each declared name, compiled with the
    layers' compiler and read with nm. An overload that the headers do not
    declare is no seam."""
    include = pathlib.Path(headers[0]).resolve().parents[2]  # runtime/consolert/platform/x.h -> runtime
    unit = [f'#include "{pathlib.Path(h).resolve()}"' for h in headers]
    unit.append("extern const void* const seam_addresses[];")
    unit.append("const void* const seam_addresses[] = {")
    unit += [f"    reinterpret_cast<const void*>(&{name})," for name in sorted(names)]
    unit.append("};")
    with tempfile.TemporaryDirectory(prefix="seams.") as work:
        source, target = pathlib.Path(work) / "seams.cpp", pathlib.Path(work) / "seams.o"
        source.write_text("\n".join(unit) + "\n")
        subprocess.run([*compiler_command(compiler), "-std=c++20", f"-I{include}", "-c", str(source), "-o", str(target)],
                       check=True)
        out = subprocess.run([nm, "-P", str(target)], check=True, capture_output=True, text=True).stdout
    found = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2 and not parts[0].endswith(":") and "seam_addresses" not in parts[0]:
            found.add(parts[0])
    return found


def main():
    layers_file, objects_file, nm, compiler, *headers = sys.argv[1:]
    visible = {}
    for line in pathlib.Path(layers_file).read_text().splitlines():
        if line.strip():
            layer, *others = line.split()
            visible[layer] = set(others)
    objects = {}
    for line in pathlib.Path(objects_file).read_text().splitlines():
        if line.strip():
            layer, *files = line.split()
            objects[layer] = files
    seams = seam_symbols(seam_names(headers), headers, compiler, nm)
    defined_in, used_by = {}, {}
    for layer, files in objects.items():
        defined, undefined = symbols(nm, files)
        used_by[layer] = undefined - defined
        for name in defined:
            defined_in.setdefault(name, set()).add(layer)
    readable = demangle(set().union(*used_by.values()))
    problems = []
    for layer in sorted(used_by):
        for name in sorted(used_by[layer]):
            owners = defined_in.get(name)
            if not owners or name in seams:
                continue
            for owner in sorted(owners - visible[layer]):
                problems.append(f"{layer} uses {readable[name]}, defined in {owner}: an arrow {layer} -> {owner}"
                                f" that the layering does not have (it may use {', '.join(sorted(visible[layer]))})")
    for p in problems:
        print(p)
    if problems:
        return 1
    count = sum(len(u) for u in used_by.values())
    print(f"every symbol the {len(objects)} layers' objects use ({count}) runs along the arrows or through the seams")
    return 0


if __name__ == "__main__":
    sys.exit(main())
