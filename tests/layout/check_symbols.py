#!/usr/bin/env python3
"""Checks the routines and data each layer's objects use against the layering.

usage: check_symbols.py LAYERS OBJECTS NM SEAM_HEADER...

LAYERS is the table of check_includes.py: each layer, then the layers whose
headers it may include. OBJECTS holds one line per layer with objects: the
layer, then its object files. A layer's objects may use what its own
objects, the layers it may include and the C and C++ runtimes define, and
the seams: what platform.h and processor.h declare (the namespaces
rtl::platform and rtl::processor, and the other names declared there,
assembly entry points among them) counts as the platform layer's, whichever
folder defines it. A symbol used from a layer above or beside the user is
an arrow that no include shows, whatever declared it.

Only strong definitions say where a symbol lives: an inline function or a
template that several objects carry belongs to the header that holds it,
which the include check has seen.
"""
import pathlib
import re
import subprocess
import sys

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


def seam_names(headers):
    """The identifiers the seam headers declare as routines or variables."""
    text = "\n".join(pathlib.Path(h).read_text() for h in headers)
    text = re.sub(r"//[^\n]*", "", text)
    declared = set(re.findall(r"\b([A-Za-z_]\w*)\s*(?:\(|;|=|\[)", text))
    # Pointers to routines: void (*name)();
    return declared | set(re.findall(r"\(\*\s*([A-Za-z_]\w*)\s*\)", text))


def is_seam(readable, names):
    if readable.startswith(("rtl::platform::", "rtl::processor::")):
        return True
    base = readable.split("(", 1)[0]
    if base.startswith("rtl::"):
        base = base[len("rtl::"):]
    return "::" not in base and base in names


def main():
    layers_file, objects_file, nm, *headers = sys.argv[1:]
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
    names = seam_names(headers)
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
            if not owners or is_seam(readable[name], names):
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
