#!/usr/bin/env python3
"""Whole-program cost of nomalo's error reports beside crafted debug files.

Each case puts a debug file (or several candidates) where nomalo looks for
its debug information, then runs the program's 106 report
(printf '1\\nx\\n' | nomalo) and its 205 report (the median of 1E308 and
1E308, an overflow) and measures the process: wall time (median of the
runs), peak resident memory (getrusage of the child), exit code, whether the
report is complete, its first backtrace line and how many lines name a
routine. The honest run (the program's own debug file) comes first; the
table gives each case's figures above it.

  measure_reports.py --nomalo build/release/bin/nomalo [--runs 3] [--only REGEX]
  measure_reports.py --exe build/windows/bin/nomalo.exe --wine-prefix DIR [...]

With --exe the PE shapes run under wine through cmake/wine-run.sh; the
Windows program finds its debug file by the debug link of a stripped copy.
The files are made in a temporary folder, removed at the end.
"""
import argparse
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

# The ELF writer and the LEB128 of the fuzz targets' seed corpus.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz"))
from make_seed_corpus import elf as make_elf, uleb  # noqa: E402

MIB = 1 << 20
STOP_106 = b"1\nx\n"
FAULT_205 = b"2\n1E308\n1E308\n\n"


# ---- ELF ----


def elf_sections(data):
    """{name: (offset, size, type, flags)} of an ELF64 file."""
    shoff = struct.unpack_from("<Q", data, 0x28)[0]
    shnum, shstrndx = struct.unpack_from("<HH", data, 0x3C)
    heads = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + 64 * i) for i in range(shnum)]
    names_off = heads[shstrndx][4]
    out = {}
    for h in heads:
        end = data.index(b"\0", names_off + h[0])
        out[data[names_off + h[0]:end].decode()] = (h[4], h[5], h[1], h[2])
    return out


def section(data, name):
    s = elf_sections(data).get(name)
    return bytes(data[s[0]:s[0] + s[1]]) if s and s[2] != 8 else b""


def build_id(data):
    note = section(data, ".note.gnu.build-id")
    n = struct.unpack_from("<I", note, 4)[0]
    return note[16:16 + n]


def build_id_note(bid):
    note = struct.pack("<III", 4, len(bid), 3) + b"GNU\0" + bid
    return note + b"\0" * (-len(note) % 4)


def zlib_section(data, zeros=0, stored_size=None, claimed=None):
    """An SHF_COMPRESSED section: Elf64_Chdr, then the zlib stream of `data`
    and `zeros` zero bytes; padded to `stored_size` bytes when given, and
    claiming `claimed` bytes inflated when given."""
    z = zlib.compressobj(9)
    body = bytearray(z.compress(data))
    block = b"\0" * MIB
    left = zeros
    while left:
        n = min(left, len(block))
        body += z.compress(block[:n])
        left -= n
    body += z.flush()
    size = len(data) + zeros if claimed is None else claimed
    out = struct.pack("<IIQQ", 1, 0, size, 1) + bytes(body)
    if stored_size is not None:
        out += b"\0" * (stored_size - len(out))
    return out


DEBUG_NAMES = (".debug_aranges", ".debug_info", ".debug_abbrev", ".debug_line", ".debug_str", ".debug_line_str",
               ".debug_str_offsets", ".debug_addr", ".debug_rnglists")


def honest_sections(debug):
    return {n: bytearray(section(debug, n)) for n in DEBUG_NAMES if section(debug, n) or n == ".debug_rnglists"}


def debug_file(bid, s, compressed=()):
    """The crafted debug file: its build id, then the sections `s` (those in
    `compressed` as given, already compressed)."""
    out = [(".note.gnu.build-id", build_id_note(bid), 7, 0)]
    for name, data in s.items():
        out.append((name, bytes(data), 1, 0x800 if name in compressed else 0))
    return make_elf(out)


# ---- What each shape adds (DWARF pieces) ----


def unit_names_into_tail(s, units, tail):
    """`units` DWARF 4 unit entries, each naming (strp) a place in an
    unterminated tail of .debug_str."""
    start = len(s[".debug_str"])
    s[".debug_str"] += b"x" * tail
    abbrev = s[".debug_abbrev"]
    aset = len(abbrev)
    abbrev += bytes([0x01, 0x11, 0x00, 0x03, 0x0E, 0x00, 0x00, 0x00])  # a unit entry, DW_AT_name strp
    info = s[".debug_info"]
    parts = []
    for u in range(units):
        parts.append(struct.pack("<IHIB", 12, 4, aset, 8) + b"\x01" + struct.pack("<I", start + (u * 4099) % tail))
    info += b"".join(parts)


def routine_names_into_tail(s, routines, tail):
    """One DWARF 4 unit of `routines` subprograms (strp names into an
    unterminated tail of .debug_str, ranges holding no address of the
    program)."""
    start = len(s[".debug_str"])
    s[".debug_str"] += b"x" * tail
    abbrev = s[".debug_abbrev"]
    aset = len(abbrev)
    abbrev += bytes([0x01, 0x11, 0x01, 0x00, 0x00])
    abbrev += bytes([0x02, 0x2E, 0x00, 0x03, 0x0E, 0x11, 0x01, 0x12, 0x06, 0x00, 0x00, 0x00])
    unit = bytearray(struct.pack("<HIB", 4, aset, 8) + b"\x01")
    unit += b"".join(b"\x02" + struct.pack("<IQI", start + (i * 4099) % tail, 0x7000000000 + i * 16, 8)
                     for i in range(routines))
    unit += b"\0"
    s[".debug_info"] += struct.pack("<I", len(unit)) + unit


def line_files_into_one_string(s, files, tail):
    """A DWARF 5 line table of `files` file entries, each naming (line_strp)
    a place in one unterminated string at the end of .debug_line_str, with a
    sequence at an address the program does not have."""
    line_str = s.setdefault(".debug_line_str", bytearray())
    start = len(line_str)
    line_str += b"y" * tail
    hdr = bytearray()
    hdr += bytes([1, 1, 1, 0xFB, 14, 13]) + bytes([0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1])
    hdr += bytes([1, 1, 0x08]) + uleb(1) + b"/d\0"  # directories: path as a string
    hdr += bytes([2, 1, 0x1F, 2, 0x0B]) + uleb(files)  # files: path line_strp, directory data1
    hdr += b"".join(struct.pack("<IB", start + (i * 4099) % tail, 0) for i in range(files))
    program = b"\x00\x09\x02" + struct.pack("<Q", 0x7000000000) + b"\x01" + b"\x02\x04" + b"\x00\x01\x01"
    body = struct.pack("<HBB", 5, 8, 0) + struct.pack("<I", len(hdr)) + hdr + program
    s[".debug_line"] += struct.pack("<I", len(body)) + body


def descending_aranges(s, count):
    """`count` .debug_aranges sets of descending units, without tuples."""
    s[".debug_aranges"] += b"".join(struct.pack("<IHIBB", 8, 2, 0x40000000 - i, 8, 0) for i in range(count))


def listed_aranges(s, count):
    """One .debug_aranges set of `count` tuples at addresses the program
    does not have, for the first unit."""
    head = struct.pack("<HIBB", 2, 0, 8, 0) + b"\0" * 4
    tuples = b"".join(struct.pack("<QQ", 0x7000000000 + 32 * i, 16) for i in range(count)) + b"\0" * 16
    s[".debug_aranges"] += struct.pack("<I", len(head) + len(tuples)) + head + tuples


def zero_byte_entries(s, entries, form, top_level):
    """One DWARF 4 unit of `entries` entries of one byte whose abbreviation
    has 256 attributes of `form` (0x21 implicit_const, 0x19 flag_present),
    none reading a byte: top-level subprograms (DW_AT_low_pc first, so each
    is read in full), or routines inlined in one subprogram of [0, 2^62)."""
    abbrev = s[".debug_abbrev"]
    aset = len(abbrev)
    abbrev += bytes([0x01, 0x11, 0x01, 0x00, 0x00])
    abbrev += bytes([0x02, 0x2E, 0x01, 0x11, 0x01, 0x12, 0x07, 0x00, 0x00])
    abbrev += bytes([0x03, 0x2E if top_level else 0x1D, 0x00])
    for a in range(256):
        abbrev += bytes([0x11 if a == 0 else 0x3B, form]) + (b"\x05" if form == 0x21 else b"")
    abbrev += b"\0\0\0"
    unit = bytearray(struct.pack("<HIB", 4, aset, 8) + b"\x01")
    if not top_level:
        unit += b"\x02" + struct.pack("<QQ", 0, 1 << 62)
    unit += b"\x03" * entries + b"\0\0"
    s[".debug_info"] += struct.pack("<I", len(unit)) + unit


def random_tail(s, name, size):
    """`size` bytes that do not compress after what section `name` holds."""
    s.setdefault(name, bytearray())
    s[name] += os.urandom(size)


def abbrev_set_per_unit(s, units):
    abbrev = s[".debug_abbrev"]
    parts = []
    base = len(abbrev)
    abbrev += bytes([0x01, 0x11, 0x00, 0x00, 0x00, 0x00]) * units
    for u in range(units):
        parts.append(struct.pack("<IHIB", 8, 4, base + 6 * u, 8) + b"\x01")
    s[".debug_info"] += b"".join(parts)


def unterminated_section_names(count, names_size):
    """An ELF file of `count` section headers naming places in one
    unterminated name table; no build id."""
    out = bytearray(b"\x7fELF\x02\x01\x01" + b"\0" * 9 +
                    struct.pack("<HHIQQQIHHHHHH", 1, 62, 1, 0, 0, 64 + names_size, 0, 64, 0, 0, 64, 0, 0xFFFF))
    out += b"x" * names_size
    heads = []
    for i in range(count):
        first, names = i == 0, i == 1
        heads.append(struct.pack("<IIQQQQIIQQ", 0 if first else (i * 61) % names_size, 0 if first else 3 if names else 1,
                                 0, 0, 64 if names else 0, count if first else names_size if names else 0,
                                 1 if first else 0, 0, 0, 0))
    out += b"".join(heads)
    return bytes(out)


# ---- Placing the files ----


class Tree:
    """A program installed under a prefix of its own: <root>/bin/nomalo (or
    the program given), stripped, with a debug link; <root>/lib/debug its
    debug directory."""

    def __init__(self, nomalo, root):
        self.root = root
        self.name = os.path.basename(nomalo)
        os.makedirs(root + "/bin")
        self.program = root + "/bin/" + self.name
        self.debug_dir = root + "/lib/debug"
        debug = root + "/bin/" + self.name + ".debug"
        subprocess.run(["objcopy", "--only-keep-debug", nomalo, debug], check=True)
        subprocess.run(["objcopy", "--strip-debug", "--add-gnu-debuglink=" + debug, nomalo, self.program], check=True)
        with open(debug, "rb") as f:
            self.honest = f.read()
        os.remove(debug)
        with open(self.program, "rb") as f:
            self.image = bytearray(f.read())
        self.bid = build_id(self.image)

    def put(self, path, data, size=None):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
            if size is not None:
                f.truncate(size)

    def at_build_id(self, data, bid=None):
        h = (bid or self.bid).hex()
        self.put("%s/.build-id/%s/%s.debug" % (self.debug_dir, h[:2], h[2:]), data)

    def by_link(self, data):
        """`data` at the last debug-link place, the link's CRC made to
        name it."""
        self.put(self.debug_dir + self.root + "/bin/" + self.name + ".debug", data)
        off, size, _, _ = elf_sections(self.image)[".gnu_debuglink"]
        self.image[off + size - 4:off + size] = struct.pack("<I", zlib.crc32(data))
        with open(self.program, "wb") as f:
            f.write(self.image)

    def wrong_crc_before_link(self, data, size):
        """`data` grown to `size` bytes, so that its checksum is wrong, at the
        first two debug-link places."""
        self.put(self.root + "/bin/" + self.name + ".debug", data, size)
        self.put(self.root + "/bin/.debug/" + self.name + ".debug", data, size)


def linux_cases():
    """(name, builder): the builder places the case's files in a Tree."""

    def crafted(add, compressed=None):
        def make(t):
            s = honest_sections(t.honest)
            add(s)
            packed = set()
            if compressed:
                packed = compressed(s)
            return debug_file(t.bid, s, packed)

        return make

    def at_id(make):
        return lambda t: t.at_build_id(make(t))

    def stored_ranges(split):
        # 47 MiB inflated (.debug_str alone, past the cap of one section, or
        # with .debug_line_str), then 54 MiB stored in a .debug_ranges that
        # inflates to one byte.
        def add(s):
            str_zeros = 47 * MIB if not split else 30 * MIB
            s[".debug_str"] = bytearray(zlib_section(bytes(s[".debug_str"]), zeros=str_zeros))
            packed = {".debug_str", ".debug_ranges"}
            if split:
                s[".debug_line_str"] = bytearray(zlib_section(bytes(s[".debug_line_str"]), zeros=17 * MIB))
                packed.add(".debug_line_str")
            s[".debug_ranges"] = bytearray(zlib_section(b"\0", stored_size=54 * MIB))
            return packed

        return add

    def rejected_names(t):
        t.at_build_id(unterminated_section_names(262143, 16 * MIB))
        t.by_link(t.honest)

    def wrong_crc_and_other_id(t):
        strp = crafted(lambda s: routine_names_into_tail(s, 1000000, 30 * MIB))(t)
        t.by_link(strp)
        t.wrong_crc_before_link(strp, 64 * MIB)
        other = bytearray(t.bid)
        other[0] ^= 0xFF
        big = debug_file(bytes(other), {".debug_str": bytearray(b"z" * (32 * MIB))})
        t.at_build_id(big)

    def zlib_all(s):
        """Every section of more than 4 KiB zlib-compressed."""
        packed = set()
        for name in list(s):
            if len(s[name]) > 4096:
                s[name] = bytearray(zlib_section(bytes(s[name])))
                packed.add(name)
        return packed

    def zero_bytes(entries, form, top_level):
        return at_id(crafted(lambda s: zero_byte_entries(s, entries, form, top_level)))

    def large_zlib(s):
        random_tail(s, ".debug_str", 14 * MIB)
        random_tail(s, ".debug_line_str", 14 * MIB)

    return [
        ("honest", lambda t: t.at_build_id(t.honest)),
        ("zero-byte implicit_const, 1M inlined entries", zero_bytes(1000000, 0x21, False)),
        ("zero-byte implicit_const, 4M inlined entries", zero_bytes(4000000, 0x21, False)),
        ("zero-byte implicit_const, 1M top-level subprograms", zero_bytes(1000000, 0x21, True)),
        ("zero-byte implicit_const, 4M top-level subprograms", zero_bytes(4000000, 0x21, True)),
        ("zero-byte flag_present, 1M inlined entries", zero_bytes(1000000, 0x19, False)),
        ("zero-byte flag_present, 4M top-level subprograms", zero_bytes(4000000, 0x19, True)),
        ("30 MB zlib debug file (2 x 14 MiB that do not compress)", at_id(crafted(large_zlib, zlib_all))),
        ("1M units, own abbreviation set each", at_id(crafted(lambda s: abbrev_set_per_unit(s, 1000000)))),
        ("unit names strp, 1M units, 30 MiB tail", at_id(crafted(lambda s: unit_names_into_tail(s, 1000000, 30 * MIB)))),
        ("routine names strp, 1M subprograms, 30 MiB tail",
         at_id(crafted(lambda s: routine_names_into_tail(s, 1000000, 30 * MIB)))),
        ("line_strp, 1M file entries, one 16 MiB string",
         at_id(crafted(lambda s: line_files_into_one_string(s, 1000000, 16 * MIB)))),
        ("262,143 section names, 16 MiB, at build id; honest by link", rejected_names),
        ("2 x 64 MiB wrong CRC + 32 MiB other id; strp by link", wrong_crc_and_other_id),
        # 3.2 M sets or tuples take more than a section may (32 MiB): the
        # file is refused; 2.7 M sets and 2 M tuples are read.
        ("3.2M aranges sets", at_id(crafted(lambda s: descending_aranges(s, 3200000)))),
        ("2.7M aranges sets", at_id(crafted(lambda s: descending_aranges(s, 2700000)))),
        ("3.2M listed aranges (one set)", at_id(crafted(lambda s: listed_aranges(s, 3200000)))),
        ("2M listed aranges (one set)", at_id(crafted(lambda s: listed_aranges(s, 2000000)))),
        ("2M units, own abbreviation set each", at_id(crafted(lambda s: abbrev_set_per_unit(s, 2000000)))),
        ("47 MiB inflated .debug_str + 54 MiB stored ranges",
         at_id(crafted(lambda s: None, stored_ranges(False)))),
        ("30+17 MiB inflated str, line_str + 54 MiB stored ranges",
         at_id(crafted(lambda s: None, stored_ranges(True)))),
    ]


def callback_cases():
    """The callback probe's cases: its own debug file, and a 30 MB zlib one."""

    def large_zlib(t):
        s = honest_sections(t.honest)
        random_tail(s, ".debug_str", 14 * MIB)
        random_tail(s, ".debug_line_str", 14 * MIB)
        packed = set()
        for name in list(s):
            if len(s[name]) > 4096:
                s[name] = bytearray(zlib_section(bytes(s[name])))
                packed.add(name)
        t.at_build_id(debug_file(t.bid, s, packed))

    return [
        ("honest", lambda t: t.at_build_id(t.honest)),
        ("30 MB zlib debug file", large_zlib),
    ]


# ---- PE ----


def pe_sections(data):
    """[(name, virtual size, va, raw size, raw offset)] of a PE32+ file, the
    COFF string table resolving long names."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count, _, symtab, nsyms, opt = struct.unpack_from("<HIIIH", data, pe + 6)
    strings = symtab + 18 * nsyms
    table = pe + 24 + opt
    out = []
    for i in range(count):
        raw = data[table + 40 * i:table + 40 * i + 8]
        vsize, va, rsize, roff = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        name = raw.rstrip(b"\0").decode("latin-1")
        if name.startswith("/"):
            at = strings + int(name[1:])
            name = data[at:data.index(b"\0", at)].decode()
        out.append((name, vsize, va, rsize, roff))
    return out


def make_pe(image_base, sections, long_name_count=0, long_name_size=0):
    """A PE32+ debug file: the DWARF sections [(name, bytes)] under long
    names, and `long_name_count` more sections whose long name is one
    unterminated name of `long_name_size` bytes at the table's end."""
    count = len(sections) + long_name_count
    table = 0x80 + 24 + 240
    data_start = (table + 40 * count + 0x1FF) & ~0x1FF
    strings = bytearray(4)
    name_at = []
    for name, _ in sections:
        name_at.append(len(strings))
        strings += name.encode() + b"\0"
    long_at = len(strings)
    strings += b"n" * long_name_size
    struct.pack_into("<I", strings, 0, len(strings))
    body = bytearray()
    heads = bytearray()
    va = 0x1000
    for i, (name, data) in enumerate(sections):
        off = data_start + len(body)
        body += data + b"\0" * (-len(data) % 0x200)
        heads += ("/%d" % name_at[i]).encode().ljust(8, b"\0")
        heads += struct.pack("<IIIIIIHHI", len(data), va, (len(data) + 0x1FF) & ~0x1FF, off, 0, 0, 0, 0, 0x42000040)
        va += (len(data) + 0xFFF) & ~0xFFF
    for _ in range(long_name_count):
        heads += ("/%d" % long_at).encode().ljust(8, b"\0")
        heads += struct.pack("<IIIIIIHHI", 0, va, 0, 0, 0, 0, 0, 0, 0x42000040)
        va += 0x1000
    symtab = data_start + len(body)
    head = bytearray(data_start)
    head[0:2] = b"MZ"
    struct.pack_into("<I", head, 0x3C, 0x80)
    struct.pack_into("<IHHIIIHH", head, 0x80, 0x4550, 0x8664, count, 0, symtab, 0, 240, 0x22)
    opt = 0x80 + 24
    struct.pack_into("<H", head, opt, 0x20B)
    struct.pack_into("<Q", head, opt + 24, image_base)
    struct.pack_into("<II", head, opt + 32, 0x1000, 0x200)
    struct.pack_into("<I", head, opt + 56, va)  # SizeOfImage
    struct.pack_into("<I", head, opt + 108, 16)  # NumberOfRvaAndSizes
    head[table:table + len(heads)] = heads
    return bytes(head + body + strings)


def pe_image_base(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<Q", data, pe + 24 + 24)[0]


class WineTree:
    """The Windows program stripped, with a debug link to nomalo.debug
    beside it; the crafted PE debug file there, or behind a file of the
    wrong checksum."""

    def __init__(self, exe, root, objcopy):
        self.root = root
        self.objcopy = objcopy
        os.makedirs(root + "/bin")
        self.program = root + "/bin/nomalo.exe"
        with open(exe, "rb") as f:
            self.full = f.read()
        base = pe_image_base(self.full)
        self.honest = {n: bytearray(self.full[o:o + min(vs, rs)])
                       for n, vs, _, rs, o in pe_sections(self.full) if n.startswith(".debug_")}
        self.base = base
        subprocess.run([objcopy, "--strip-debug", exe, self.program], check=True)

    def link(self, name, data):
        with open(self.root + "/bin/" + name, "wb") as f:
            f.write(data)
        tmp = self.program + ".tmp"
        subprocess.run([self.objcopy, "--remove-section=.gnu_debuglink", "--add-gnu-debuglink=" + self.root + "/bin/" +
                        name, self.program, tmp], check=True, cwd=self.root + "/bin")
        os.replace(tmp, self.program)


def pe_cases():
    def strp(t):
        s = {n: bytearray(b) for n, b in t.honest.items()}
        s.setdefault(".debug_str", bytearray())
        routine_names_into_tail(s, 1000000, 30 * MIB)
        t.link("nomalo.debug", make_pe(t.base, list(s.items())))

    def long_names_behind_wrong_crc(t):
        good = make_pe(t.base, list(t.honest.items()), 1596, 15 * MIB)
        # The wrong-checksum file at the first place the link leads to, the
        # right one in .debug/ beside the program.
        t.link("nomalo.debug", good)
        with open(t.root + "/bin/nomalo.debug", "r+b") as f:
            f.truncate(64 * MIB)
        os.makedirs(t.root + "/bin/.debug")
        with open(t.root + "/bin/.debug/nomalo.debug", "wb") as f:
            f.write(good)

    def aranges(t):
        s = {n: bytearray(b) for n, b in t.honest.items()}
        descending_aranges(s, 3200000)
        t.link("nomalo.debug", make_pe(t.base, list(s.items())))

    def zero_bytes(entries, form, top_level):
        def make(t):
            s = {n: bytearray(b) for n, b in t.honest.items()}
            zero_byte_entries(s, entries, form, top_level)
            t.link("nomalo.debug", make_pe(t.base, list(s.items())))

        return make

    return [
        ("honest (PE debug file by link)", lambda t: t.link("nomalo.debug", make_pe(t.base, list(t.honest.items())))),
        ("PE zero-byte implicit_const, 1M inlined entries", zero_bytes(1000000, 0x21, False)),
        ("PE zero-byte implicit_const, 4M top-level subprograms", zero_bytes(4000000, 0x21, True)),
        ("PE zero-byte flag_present, 4M inlined entries", zero_bytes(4000000, 0x19, False)),
        ("PE strp, 1M subprograms, 30 MiB tail", strp),
        ("PE 1,596 '/N' names into one 15 MiB name, behind 64 MiB wrong CRC", long_names_behind_wrong_crc),
        ("PE 3.2M aranges sets", aranges),
    ]


# ---- Running ----


def run_measured(argv, stdin):
    """Runs through /usr/bin/time's own rusage of the child: (wall, exit,
    stdout, stderr, peak RSS in KiB)."""
    start = time.perf_counter()
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, input=stdin, capture_output=True)
    wall = time.perf_counter() - start
    lines = r.stderr.rsplit(b"\n", 2)
    rss = int(lines[-2]) if len(lines) >= 2 and lines[-2].strip().isdigit() else -1
    err = r.stderr[:r.stderr.rfind(lines[-2])] if rss >= 0 else r.stderr
    return wall, r.returncode, r.stdout, err, rss


REPORT = re.compile(rb"Runtime error (\d+) at \$[0-9A-F]{16}\r\n((?:  \$[0-9A-F]{16}[^\r\n]*\r\n)+)\r\n")


def report_of(out, err, code):
    text = err if code == 106 else out
    m = REPORT.search(text)
    if not m or int(m.group(1)) != code:
        return False, "(no complete report)", 0
    lines = m.group(2).decode("latin-1").split("\r\n")[:-1]
    named = sum(1 for line in lines if len(line) > 19)
    return True, lines[0][19:].strip() or "(address only)", named


def measure(argv, stdin, code, runs):
    samples = [run_measured(argv, stdin) for _ in range(runs)]
    wall = statistics.median(s[0] for s in samples)
    rss = max(s[4] for s in samples)
    exits = {s[1] for s in samples}
    complete, first, named = report_of(samples[0][2], samples[0][3], code)
    return wall, rss, exits, complete, first, named


# The report's work budget as the process leaves it, read by gdb at the
# exit_group system call: rtl::work_budget is {left, granted, ran_out, ...}.
GDB_UNITS = """set pagination off
set startup-with-shell off
handle SIGFPE SIGSEGV SIGILL SIGBUS nostop noprint pass
catch syscall exit_group
run
printf "units %lu %lu %d\\n", *(unsigned long*)((char*)&'_ZN3rtl11work_budgetE'+8) - \\
  *(unsigned long*)&'_ZN3rtl11work_budgetE', *(unsigned long*)((char*)&'_ZN3rtl11work_budgetE'+8), \\
  *(unsigned char*)((char*)&'_ZN3rtl11work_budgetE'+16)
kill
quit
"""


def units_of(program, stdin, scratch):
    """(spent, granted, ran out) of the report's budget, or None."""
    script = os.path.join(scratch, "units.gdb")
    with open(script, "w") as f:
        f.write(GDB_UNITS)
    r = subprocess.run(["gdb", "-q", "-batch", "-x", script, "--args", program], input=stdin, capture_output=True)
    m = re.search(rb"^units (\d+) (\d+) (\d+)$", r.stdout, re.M)
    return (int(m.group(1)), int(m.group(2)), m.group(3) != b"0") if m else None


def opens_of(argv, stdin, root, scratch):
    """How many times the run opens a debug file or a candidate: a file of
    the tree at `root` (the program itself is read through /proc/self/exe),
    counted with strace; None without strace."""
    log = os.path.join(scratch, "opens.log")
    try:
        subprocess.run(["strace", "-qq", "-e", "trace=openat,open", "-o", log] + argv, input=stdin,
                       capture_output=True)
    except FileNotFoundError:
        return None
    with open(log, "rb") as f:
        text = f.read()
    os.remove(log)
    return len(re.findall(rb'open(?:at)?\([^"]*"' + re.escape(root.encode()) + rb'[^"]*"', text))


def total_size(root):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(root) for f in fs
               if "lib/debug" in d or f.endswith(".debug"))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--nomalo")
    ap.add_argument("--exe")
    ap.add_argument("--callbackprobe", help="the tests' callbackprobe (build/test/bin/callbackprobe)")
    ap.add_argument("--wine-run", default=os.path.join(os.path.dirname(__file__), "..", "cmake", "wine-run.sh"))
    ap.add_argument("--wine-prefix")
    ap.add_argument("--objcopy", default="x86_64-w64-mingw32-objcopy")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--only", default="")
    ap.add_argument("--units", action="store_true", help="read each Linux report's work units with gdb")
    args = ap.parse_args()
    rows = []
    scratch = tempfile.mkdtemp(prefix="measure_reports_")
    try:
        if args.nomalo:
            for name, build in linux_cases():
                if args.only and name != "honest" and not re.search(args.only, name):
                    continue
                root = tempfile.mkdtemp(dir=scratch)
                t = Tree(os.path.abspath(args.nomalo), root + "/p")
                build(t)
                size = total_size(root)
                for stdin, code in ((STOP_106, 106), (FAULT_205, 205)):
                    units = units_of(t.program, stdin, scratch) if args.units else None
                    opens = opens_of([t.program], stdin, root, scratch)
                    rows.append(("linux", name, size, code) + measure([t.program], stdin, code, args.runs) +
                                (units, opens))
                shutil.rmtree(root)
        if args.callbackprobe:
            # The fault ten callbacks deep in qsort, its frames alternating
            # between the program and the C library.
            for name, build in callback_cases():
                if args.only and name != "honest" and not re.search(args.only, name):
                    continue
                root = tempfile.mkdtemp(dir=scratch)
                t = Tree(os.path.abspath(args.callbackprobe), root + "/p")
                build(t)
                size = total_size(root)
                units = units_of(t.program, b"", scratch) if args.units else None
                opens = opens_of([t.program], b"", root, scratch)
                rows.append(("callback", name, size, 216) + measure([t.program], b"", 216, args.runs) +
                            (units, opens))
                shutil.rmtree(root)
        if args.exe:
            wine = [args.wine_run, "--prefix", args.wine_prefix]
            subprocess.run(wine + ["--setup"], check=True)
            try:
                for name, build in pe_cases():
                    if args.only and not name.startswith("honest") and not re.search(args.only, name):
                        continue
                    root = tempfile.mkdtemp(dir=scratch)
                    t = WineTree(os.path.abspath(args.exe), root + "/p", args.objcopy)
                    build(t)
                    size = total_size(root)
                    for stdin, code in ((STOP_106, 106), (FAULT_205, 205)):
                        rows.append(("wine", name, size, code) + measure(wine + ["--", t.program], stdin, code,
                                                                         args.runs) + (None, None))
                    shutil.rmtree(root)
            finally:
                subprocess.run(wine + ["--stop"])
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    honest = {(r[0], r[3]): r for r in rows if r[1].startswith("honest")}
    print("| where | case | files MiB | report | wall s | RSS above honest MB | exit | complete | named lines "
          "| first line | units spent / granted | debug files opened |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        where, name, size, code, wall, rss, exits, complete, first, named, units, opens = r
        h = honest[(where, code)]
        spent = "%d / %d%s" % (units[0], units[1], " (ran out)" if units[2] else "") if units else "-"
        print("| %s | %s | %.1f | %d | %.3f | %+.1f | %s | %s | %d/%d | %s | %s | %s |" %
              (where, name, size / MIB, code, wall, (rss - h[5]) / 1024, ",".join(map(str, sorted(exits))),
               "yes" if complete else "NO", named, h[9], first, spent, "-" if opens is None else opens))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
