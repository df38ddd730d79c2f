#!/usr/bin/env python3
"""Seeds for fuzz_lineinfo from a program built with debug information.

Usage: make_lineinfo_seeds.py PROGRAM OUTDIR

Writes one seed per code address of interest (the start, the middle and the
end of each function symbol, and a few addresses outside every function):
the address, then the program's debug sections, in the layout that
fuzz_lineinfo.cpp reads.
"""
import os
import struct
import sys

SECTIONS = [".debug_line", ".debug_info", ".debug_abbrev", ".debug_aranges",
            ".debug_str", ".debug_line_str", ".debug_str_offsets", ".debug_addr",
            ".debug_rnglists", ".debug_ranges"]


def read_sections(data):
    shoff, = struct.unpack_from("<Q", data, 40)
    shnum, shstrndx = struct.unpack_from("<HH", data, 60)
    headers = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + 64 * i) for i in range(shnum)]
    names_offset = headers[shstrndx][4]
    sections, symtab, strtab = {}, None, None
    for h in headers:
        end = data.index(b"\0", names_offset + h[0])
        name = data[names_offset + h[0]:end].decode()
        body = data[h[4]:h[4] + h[5]]
        sections[name] = body
        if h[1] == 2:  # SHT_SYMTAB
            symtab, strtab = body, headers[h[6]]
    return sections, symtab, strtab


def functions(data, symtab, strtab):
    """(address, size) of each defined function symbol."""
    out = []
    for i in range(0, len(symtab), 24):
        name, info, _other, shndx, value, size = struct.unpack_from("<IBBHQQ", symtab, i)
        if info & 0xF == 2 and shndx != 0 and size > 0:  # STT_FUNC, defined
            out.append((value, size))
    return out


def main():
    program, outdir = sys.argv[1], sys.argv[2]
    data = open(program, "rb").read()
    sections, symtab, strtab = read_sections(data)
    body = b"".join(struct.pack("<I", len(sections.get(n, b""))) + sections.get(n, b"")
                    for n in SECTIONS)
    addresses = {0, 1, 0xFFFFFFFFFFFFFFFF}
    for value, size in functions(data, symtab, strtab):
        addresses.update({value, value + 1, value + size // 2, value + size})
    os.makedirs(outdir, exist_ok=True)
    for n, a in enumerate(sorted(addresses)):
        with open(os.path.join(outdir, "seed_%03d" % n), "wb") as f:
            f.write(struct.pack("<Q", a) + body)


if __name__ == "__main__":
    main()
