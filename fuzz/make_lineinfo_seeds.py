#!/usr/bin/env python3
"""Seeds for fuzz_lineinfo from a program built with debug information.

Usage: make_lineinfo_seeds.py PROGRAM OUTDIR

Writes, in the layouts that fuzz_lineinfo.cpp reads:
- sections seeds: an address of interest (the start, the middle and the end
  of function symbols, and a few addresses outside every function; a few
  dozen spread over the program), then the program's debug sections;
- files seeds: the program and its debug file as the search meets them:
  the program alone; stripped, with its debug file by build id, beside it,
  in .debug/ and under the debug directory; with compressed sections (zlib,
  and zstd when objcopy has it); processed by dwz with its multifile, by
  name and by build id, with GNU and with DWARF 5 forms (when dwz is
  installed); and with a FIFO where the debug file would be.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

SECTIONS = [".debug_line", ".debug_info", ".debug_abbrev", ".debug_aranges",
            ".debug_str", ".debug_line_str", ".debug_str_offsets", ".debug_addr",
            ".debug_rnglists", ".debug_ranges"]
# The supplementary file's sections: empty in the seeds made from one file.
SUP_SECTIONS = 4
# Sections seeds made, at addresses spread over the program.
SECTION_SEEDS = 32

# Places and kinds of files, as fuzz_lineinfo.cpp numbers them.
BUILD_ID, BESIDE, DOT_DEBUG, DEBUG_DIR, MULTIFILE, MULTIFILE_BY_ID = range(6)
REGULAR, FIFO = 0, 1


def read_sections(data):
    shoff, = struct.unpack_from("<Q", data, 40)
    shnum, shstrndx = struct.unpack_from("<HH", data, 60)
    headers = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + 64 * i) for i in range(shnum)]
    names_offset = headers[shstrndx][4]
    sections, symtab, strtab = {}, None, b""
    for h in headers:
        end = data.index(b"\0", names_offset + h[0])
        name = data[names_offset + h[0]:end].decode()
        body = data[h[4]:h[4] + h[5]]
        sections[name] = body
        if h[1] == 2:  # SHT_SYMTAB
            symtab = body
            link = headers[h[6]]
            strtab = data[link[4]:link[4] + link[5]]
    return sections, symtab, strtab


def functions(symtab, strtab):
    """(name, address, size) of each defined function symbol."""
    out = []
    for i in range(0, len(symtab), 24):
        name, info, _other, shndx, value, size = struct.unpack_from("<IBBHQQ", symtab, i)
        if info & 0xF == 2 and shndx != 0 and size > 0:  # STT_FUNC, defined
            out.append((strtab[name:strtab.index(b"\0", name)].decode(), value, size))
    return out


def run(*command):
    return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def files_seed(mode, address, files):
    out = struct.pack("<BQ", mode, address)
    for place, kind, data in files:
        out += struct.pack("<BBI", place, kind, len(data)) + data
    return out


def file_seeds(program, addresses, work):
    """(name, seed) for each way the search finds the debug file."""
    def path(name):
        return os.path.join(work, name)

    def read(name):
        with open(path(name), "rb") as f:
            return f.read()

    shutil.copy(program, path("prog"))
    if not (run("objcopy", "--only-keep-debug", path("prog"), path("prog.debug")) and
            run("objcopy", "--strip-debug", "--add-gnu-debuglink=" + path("prog.debug"),
                path("prog"), path("stripped"))):
        return []
    image, debug, stripped = read("prog"), read("prog.debug"), read("stripped")
    layouts = [
        ("alone", 1, [(0, REGULAR, image)]),
        ("build_id", 1, [(0, REGULAR, stripped), (BUILD_ID, REGULAR, debug)]),
        ("beside", 3, [(0, REGULAR, stripped), (BESIDE, REGULAR, debug)]),
        ("dot_debug", 3, [(0, REGULAR, stripped), (DOT_DEBUG, REGULAR, debug)]),
        ("debug_dir", 3, [(0, REGULAR, stripped), (DEBUG_DIR, REGULAR, debug)]),
        ("fifo", 3, [(0, REGULAR, stripped), (BESIDE, FIFO, b""), (DOT_DEBUG, REGULAR, debug)]),
    ]
    for kind in ("zlib", "zstd"):
        if run("objcopy", "--compress-debug-sections=" + kind, path("prog.debug"), path("prog." + kind)):
            layouts.append((kind, 1, [(0, REGULAR, stripped), (BUILD_ID, REGULAR, read("prog." + kind))]))
    if shutil.which("dwz"):
        for variant, options in (("dwz", []), ("sup", ["--dwarf-5"])):
            shutil.copy(program, path(variant + "_a"))
            shutil.copy(program, path(variant + "_b"))
            if not run("dwz", *options, "-m", path(variant + ".multi"), path(variant + "_a"), path(variant + "_b")):
                continue
            # The multifile is named as dwz recorded it: by its path here,
            # which the fuzzer maps into its root only under /usr/lib/debug.
            shutil.copy(program, path(variant + "_c"))
            shutil.copy(program, path(variant + "_d"))
            multi = "/usr/lib/debug/.dwz/" + variant + ".debug"
            os.makedirs(path("usr/lib/debug/.dwz"), exist_ok=True)
            if run("dwz", *options, "-m", path("usr/lib/debug/.dwz/" + variant + ".debug"), "-M", multi,
                   path(variant + "_c"), path(variant + "_d")):
                multifile = read("usr/lib/debug/.dwz/" + variant + ".debug")
                layouts.append((variant + "_by_name", 1, [(0, REGULAR, read(variant + "_c")),
                                                           (MULTIFILE, REGULAR, multifile)]))
                layouts.append((variant + "_by_id", 1, [(0, REGULAR, read(variant + "_c")),
                                                         (MULTIFILE_BY_ID, REGULAR, multifile)]))
    seeds = []
    for name, mode, files in layouts:
        for n, address in enumerate(addresses):
            seeds.append(("files_%s_%d" % (name, n), files_seed(mode, address, files)))
    return seeds


def main():
    program, outdir = sys.argv[1], sys.argv[2]
    data = open(program, "rb").read()
    sections, symtab, strtab = read_sections(data)
    body = b"".join(struct.pack("<I", len(sections.get(n, b""))) + sections.get(n, b"")
                    for n in SECTIONS) + struct.pack("<I", 0) * SUP_SECTIONS
    addresses = {0, 1, 0xFFFFFFFFFFFFFFFF}
    funcs = functions(symtab, strtab)
    for _name, value, size in funcs:
        addresses.update({value, value + 1, value + size // 2, value + size})
    # A few dozen, spread over the program: the fuzzer keeps its corpus in
    # memory, under the step's limit.
    ordered = sorted(addresses)
    step = max(1, len(ordered) // SECTION_SEEDS)
    os.makedirs(outdir, exist_ok=True)
    for n, a in enumerate(ordered[::step]):
        with open(os.path.join(outdir, "seed_%03d" % n), "wb") as f:
            f.write(struct.pack("<BQ", 0, a) + body)
    # For the file seeds, addresses inside main and two routines of the
    # program's own modules (those outside the runtime's namespace).
    own = [f for f in funcs if f[0] == "main"] + [f for f in funcs if f[0].startswith("_ZN") and
                                                  not f[0].startswith("_ZN3rtl")][:2]
    inside = [value + size // 2 for _name, value, size in (own or funcs[:3])]
    with tempfile.TemporaryDirectory() as work:
        for name, seed in file_seeds(program, inside, work):
            with open(os.path.join(outdir, name), "wb") as f:
                f.write(seed)


if __name__ == "__main__":
    main()
