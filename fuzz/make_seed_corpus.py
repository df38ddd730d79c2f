#!/usr/bin/env python3
"""The stored seed corpus of the line-information fuzz targets.

Usage: make_seed_corpus.py FUZZDIR
       make_seed_corpus.py --pe OUTDIR

The first form writes FUZZDIR/corpus/fuzz_lineinfo/: small forms of the
debug files that once made a report slow or greedy (abbreviation sets that
units take in turns, aranges in descending order, routines sharing one long
range list, compressed sections claiming much, a sparse file where a debug
link leads, a compressed header that lies, entries of one byte whose
abbreviation declares 256 attributes that read nothing), in the layouts fuzz_lineinfo.cpp
reads. That corpus is kept in the repository; CI adds the seeds that
make_lineinfo_seeds.py makes from a built program.

The second writes a few PE images (short and long section names, debug
sections, a damaged table) for fuzz_pe_container.cpp into OUTDIR. CI makes
them for each run: a source tree holds no Windows binary.
"""
import os
import struct
import sys
import zlib


def uleb(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        out.append(b | (0x80 if v else 0))
        if not v:
            return bytes(out)


def sections_seed(address, line=b"", info=b"", abbrev=b"", aranges=b"", rnglists=b"", addr=b""):
    parts = [line, info, abbrev, aranges, b"", b"", b"", addr, rnglists, b"", b"", b"", b"", b""]
    return struct.pack("<BQ", 0, address) + b"".join(struct.pack("<I", len(p)) + p for p in parts)


def v4_unit(abbrev_offset, body):
    return struct.pack("<IHIB", 7 + len(body), 4, abbrev_offset, 8) + body


def abbrev_rotation():
    abbrev = bytearray()
    offsets = []
    for _ in range(6):
        offsets.append(len(abbrev))
        abbrev += b"\x01\x11\x00\x00\x00"
        for code in range(2, 10):
            abbrev += uleb(code) + b"\x24\x00" + b"\x03\x08" * 20 + b"\x00\x00"
        abbrev += b"\x00"
    info = b"".join(v4_unit(offsets[u % 6], b"\x01\x00") for u in range(60))
    return sections_seed(0x1000, info=info, abbrev=bytes(abbrev))


def descending_aranges():
    aranges = b"".join(struct.pack("<IHIBB", 8, 2, 0x40000000 - i, 8, 0) for i in range(2000))
    return sections_seed(0x1000, info=v4_unit(0, b"\x01\x00"), abbrev=b"\x01\x11\x00\x00\x00\x00",
                         aranges=aranges)


def shared_range_list():
    rnglists = b"\x04\x01\x02" * 256 + b"\x00"
    abbrev = b"\x01\x11\x01\x00\x00" + b"\x02\x2e\x00\x55\x17\x00\x00" + b"\x00"
    body = b"\x01" + b"\x02\x00\x00\x00\x00" * 2000 + b"\x00"
    unit = struct.pack("<HBBI", 5, 1, 8, 0) + body
    info = struct.pack("<I", len(unit)) + unit
    return sections_seed(0x1000, info=info, abbrev=abbrev, rnglists=rnglists)


def indexed_range_list(kind, routines=1999, entries=115):
    """`routines` subprograms naming one list of `entries` entries of
    `kind` (DW_RLE_startx_length, 3; DW_RLE_startx_endx, 2) whose address
    indexes name .debug_addr, without an end: the costliest entries, which
    once cost more than the target allowed."""
    entry = bytes([kind, 0, 1])
    rnglists = entry * entries
    addr = struct.pack("<IHBB", 4 + 8 * 4, 5, 8, 0) + struct.pack("<4Q", 0x2000, 0x2010, 0x2020, 0x2030)
    abbrev = b"\x01\x11\x01\x00\x00" + b"\x02\x2e\x00\x55\x17\x00\x00" + b"\x00"
    body = b"\x01" + b"\x02\x00\x00\x00\x00" * routines + b"\x00"
    unit = struct.pack("<HBBI", 5, 1, 8, 0) + body
    info = struct.pack("<I", len(unit)) + unit
    return sections_seed(0x1000, info=info, abbrev=abbrev, rnglists=rnglists, addr=addr)


def zero_byte_attributes(form, entries=20000):
    """`entries` subprograms of one byte whose abbreviation declares 256
    attributes of `form` (0x21 implicit_const, 0x19 flag_present), which
    hold their values in the abbreviation: read in full, they once cost 256
    steps a byte."""
    abbrev = bytearray(b"\x01\x11\x01\x00\x00" + b"\x02\x2e\x00")
    for a in range(256):
        abbrev += bytes([0x11 if a == 0 else 0x3B, form]) + (b"\x05" if form == 0x21 else b"")
    abbrev += b"\x00\x00\x00"
    body = b"\x01" + b"\x02" * entries + b"\x00"
    return sections_seed(0x1000, info=v4_unit(0, body), abbrev=bytes(abbrev))


def elf(sections):
    """An ELF64 file of (name, bytes, type, flags) sections."""
    names = bytearray(b"\x00")
    name_at = []
    for name, _data, _type, _flags in sections:
        name_at.append(len(names))
        names += name.encode() + b"\x00"
    shstrtab_at = len(names)
    names += b".shstrtab\x00"
    body = bytearray(64)
    offsets = []
    for _name, data, _type, _flags in sections:
        while len(body) % 8:
            body.append(0)
        offsets.append(len(body))
        body += data
    names_offset = len(body)
    body += names
    while len(body) % 8:
        body.append(0)
    shoff = len(body)
    count = len(sections) + 2
    header = b"\x7fELF" + bytes([2, 1, 1]) + bytes(9)
    header += struct.pack("<HHIQQQIHHHHHH", 2, 62, 1, 0, 0, shoff, 0, 64, 0, 0, 64, count, count - 1)
    body[0:64] = header
    body += bytes(64)
    for i, (_name, data, type_, flags) in enumerate(sections):
        body += struct.pack("<IIQQQQIIQQ", name_at[i], type_, flags, 0, offsets[i], len(data), 0, 0, 1, 0)
    body += struct.pack("<IIQQQQIIQQ", shstrtab_at, 3, 0, 0, names_offset, len(names), 0, 0, 1, 0)
    return bytes(body)


def compressed(data, claimed=None):
    size = len(data) if claimed is None else claimed
    return struct.pack("<IIQQ", 1, 0, size, 1) + zlib.compress(data, 9)


TINY = [(".debug_line", b"", 1, 0), (".debug_info", v4_unit(0, b"\x01\x00"), 1, 0),
        (".debug_abbrev", b"\x01\x11\x00\x00\x00\x00", 1, 0), (".debug_aranges", b"", 1, 0)]


def files_seed(mode, address, files):
    out = struct.pack("<BQ", mode, address)
    for place, kind, data in files:
        out += struct.pack("<BBI", place, kind, len(data)) + data
    return out


def compressed_claim():
    zeros = compressed(bytes(8 << 20))
    image = elf(TINY + [(name, zeros, 1, 0x800) for name in (".debug_ranges", ".debug_addr", ".debug_str_offsets")])
    return files_seed(1, 0x1000, [(0, 0, image)])


def lying_header():
    image = elf([(".debug_line", b"", 1, 0), (".debug_info", compressed(b"\x00" * 64, 1 << 40), 1, 0x800)] + TINY[2:])
    return files_seed(1, 0x1000, [(0, 0, image)])


def sparse_link():
    link = b"prog.debug\x00\x00" + struct.pack("<I", 0)
    image = elf([(".gnu_debuglink", link, 1, 0)])
    # Beside the image, the bytes in a sparse file of 2 GiB (kind 3); under
    # the debug directory, a debug file (its CRC made right, bit 1 of mode).
    return files_seed(3, 0x1000, [(0, 0, image), (1, 3, b""), (3, 0, elf(TINY))])


def pe(sections, long_names=False, damaged=False):
    """A PE32+ image: DOS header, PE header, optional header, section table,
    section bytes, and a string table when names are long."""
    count = len(sections)
    optional_size = 240
    table = 0x40 + 4 + 20 + optional_size
    data_start = (table + 40 * count + 0x1FF) & ~0x1FF
    strings = bytearray(4)
    headers = bytearray()
    raw = bytearray()
    for i, (name, data) in enumerate(sections):
        encoded = name.encode()
        if len(encoded) > 8 and long_names:
            field = ("/%d" % len(strings)).encode()
            strings += encoded + b"\x00"
        else:
            field = encoded[:8]
        offset = data_start + len(raw)
        raw += data + bytes((-len(data)) % 0x200)
        headers += field.ljust(8, b"\x00") + struct.pack("<IIIIIIHHI", len(data), 0x1000 * (i + 1),
                                                         (len(data) + 0x1FF) & ~0x1FF, offset, 0, 0, 0, 0,
                                                         0x42000040)
    symtab = data_start + len(raw) if long_names else 0
    struct.pack_into("<I", strings, 0, len(strings))
    dos = bytearray(0x40)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 0x40)
    coff = struct.pack("<HHIIIHH", 0x8664, count + (40 if damaged else 0), 0, symtab, 0, optional_size, 0x22)
    optional = bytearray(optional_size)
    struct.pack_into("<HQ", optional, 0, 0x20B, 0)
    struct.pack_into("<Q", optional, 24, 0x140000000)
    image = bytearray(dos + b"PE\x00\x00" + coff + optional + headers)
    image += bytes(data_start - len(image))
    image += raw
    if long_names:
        image += strings
    return bytes(image)


def write_all(outdir, files):
    os.makedirs(outdir, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)


def main():
    if sys.argv[1] == "--pe":
        debug = [(".text", b"\xc3" * 16), (".debug_info", v4_unit(0, b"\x01\x00")),
                 (".debug_abbrev", b"\x01\x11\x00\x00\x00\x00"), (".debug_line", b""), (".debug_aranges", b""),
                 (".gnu_debuglink", b"prog.debug\x00\x00" + bytes(4))]
        write_all(sys.argv[2], {
            "short_names": pe([(".text", b"\xc3" * 16), (".data", b"\x00" * 8)]),
            "long_debug_names": pe(debug, long_names=True),
            "table_past_the_end": pe(debug, long_names=True, damaged=True),
        })
        return
    write_all(os.path.join(sys.argv[1], "corpus", "fuzz_lineinfo"), {
        "abbrev_sets_in_turn": abbrev_rotation(),
        "descending_aranges": descending_aranges(),
        "shared_range_list": shared_range_list(),
        "shared_indexed_list_without_end": indexed_range_list(3),
        "shared_indexed_pairs_without_end": indexed_range_list(2),
        "zero_byte_attributes": zero_byte_attributes(0x21),
        "zero_byte_flags": zero_byte_attributes(0x19),
        "compressed_claiming_much": compressed_claim(),
        "compressed_header_lying": lying_header(),
        "sparse_file_at_link": sparse_link(),
    })


if __name__ == "__main__":
    main()
