#!/usr/bin/env python3
"""Writes a release archive whose bytes depend on its contents alone.

    make_archive.py tar.gz|zip OUTPUT ROOT EPOCH [--text] DEST=SOURCE ...
    make_archive.py retar INPUT OUTPUT EPOCH

Every member sits under the folder ROOT, in the order of its name, dated
EPOCH (seconds since 1970-01-01 UTC), owned by root, with mode 755 when its
source is executable and 644 otherwise; the archive itself records no time
of its own (gzip without a time stamp or file name). The entries after
--text are text files written with CR LF line ends, for Windows.

retar rewrites a tar archive (git archive's output) the same way, keeping
its members, their order and their modes.
"""

import gzip
import io
import os
import stat
import sys
import tarfile
import time
import zipfile


def mode_of(path):
    return 0o755 if os.stat(path).st_mode & stat.S_IXUSR else 0o644


def contents(path, crlf):
    with open(path, "rb") as f:
        data = f.read()
    if crlf:
        data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    return data


def parse_entries(args):
    entries = []
    crlf = False
    for arg in args:
        if arg == "--text":
            crlf = True
            continue
        dest, sep, source = arg.partition("=")
        if not sep or not dest or not source:
            sys.exit(f"make_archive.py: '{arg}' is not DEST=SOURCE")
        entries.append((dest, source, crlf))
    names = [dest for dest, _, _ in entries]
    if len(set(names)) != len(names):
        sys.exit("make_archive.py: a member is named twice")
    return sorted(entries)


def directories(root, names):
    """The folders that hold the members, the root first."""
    dirs = {root}
    for name in names:
        parts = name.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            dirs.add(root + "/" + "/".join(parts[:i]))
    return sorted(dirs)


def tar_member(name, mode, epoch, size=0, kind=tarfile.REGTYPE):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mode = mode
    info.size = size
    info.mtime = epoch
    info.uid = info.gid = 0
    info.uname = info.gname = "root"
    return info


def write_gzip(output, data):
    with open(output, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as out:
            out.write(data)


def make_tar(output, root, epoch, entries):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as tar:
        members = {d + "/": None for d in directories(root, [e[0] for e in entries])}
        for dest, source, crlf in entries:
            members[root + "/" + dest] = (source, crlf)
        for name in sorted(members):
            if members[name] is None:
                tar.addfile(tar_member(name, 0o755, epoch, kind=tarfile.DIRTYPE))
                continue
            source, crlf = members[name]
            data = contents(source, crlf)
            tar.addfile(tar_member(name, mode_of(source), epoch, len(data)), io.BytesIO(data))
    write_gzip(output, buffer.getvalue())


def make_zip(output, root, epoch, entries):
    # Zip times are local times with two-second steps, from 1980 on; the
    # archive gives the UTC time.
    stamp = time.gmtime(max(epoch, 315532800))
    date_time = (stamp.tm_year, stamp.tm_mon, stamp.tm_mday, stamp.tm_hour, stamp.tm_min, stamp.tm_sec)
    members = {d + "/": None for d in directories(root, [e[0] for e in entries])}
    for dest, source, crlf in entries:
        members[root + "/" + dest] = (source, crlf)
    with zipfile.ZipFile(output, "w") as archive:
        for name in sorted(members):
            info = zipfile.ZipInfo(name, date_time)
            info.create_system = 3  # Unix: the modes below are read by unzip
            if members[name] is None:
                info.external_attr = (stat.S_IFDIR | 0o755) << 16 | 0x10
                archive.writestr(info, b"")
                continue
            source, crlf = members[name]
            info.external_attr = (stat.S_IFREG | mode_of(source)) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, contents(source, crlf), compresslevel=9)


def retar(source, output, epoch):
    buffer = io.BytesIO()
    with tarfile.open(source, mode="r:*") as old, tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as new:
        for member in old:
            if member.type in (tarfile.XGLTYPE, tarfile.XHDTYPE):
                continue
            kept = tar_member(member.name, member.mode, epoch, member.size, member.type)
            kept.linkname = member.linkname
            new.addfile(kept, old.extractfile(member) if member.isfile() else None)
    write_gzip(output, buffer.getvalue())


def main(argv):
    if len(argv) == 5 and argv[1] == "retar":
        retar(argv[2], argv[3], int(argv[4]))
        return
    if len(argv) < 6 or argv[1] not in ("tar.gz", "zip"):
        sys.exit(__doc__)
    kind, output, root, epoch = argv[1], argv[2], argv[3], int(argv[4])
    entries = parse_entries(argv[5:])
    (make_tar if kind == "tar.gz" else make_zip)(output, root, epoch, entries)


if __name__ == "__main__":
    main(sys.argv)
