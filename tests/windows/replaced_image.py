#!/usr/bin/env python3
"""A program whose file is replaced while it runs, under wine: nomalo.exe
is renamed once it has asked for its size, kelbrin.exe put at its path,
and then the first value is rejected (in Saisie, whose address lies in
kelbrin's AffichageVoiture). The report reads the file at the
program's path, whose header's stamps (TimeDateStamp, SizeOfImage,
CheckSum) are not those of the loaded image: every line shows its address
alone, never one of kelbrin's routines or files. The same run without the
change names nomalo's.

usage: replaced_image.py BIN_DIR WINE_RUN...
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

bin_dir, wine_run = sys.argv[1], sys.argv[2:]
ADDRESS_ONLY = re.compile(rb"  \$[0-9A-F]{16}")


def read_until(stream, text):
    seen = b""
    while not seen.endswith(text):
        byte = stream.read(1)
        if not byte:
            break
        seen += byte
    return seen


def run(folder, replace):
    program = os.path.join(folder, "nomalo.exe")
    shutil.copy(os.path.join(bin_dir, "nomalo.exe"), program)
    p = subprocess.Popen(wine_run + [program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    read_until(p.stdout, b"Taille du tableau = ")
    if replace:
        os.rename(program, os.path.join(folder, "nomalo.old.exe"))
        shutil.copy(os.path.join(bin_dir, "kelbrin.exe"), program)
    _, err = p.communicate(b"3\r\nabc\r\n", timeout=120)
    return p.returncode, err


failures = []
with tempfile.TemporaryDirectory(dir=bin_dir) as folder:
    status, err = run(folder, False)
    if status != 106 or b"  Saisie,  line " not in err:
        failures.append(f"the run as it is: {status} {err!r}")
with tempfile.TemporaryDirectory(dir=bin_dir) as folder:
    status, err = run(folder, True)
    lines = err.split(b"\r\n")
    if (status != 106 or not lines[0].startswith(b"Runtime error 106 at $") or lines[-2:] != [b"", b""] or
            not all(ADDRESS_ONLY.fullmatch(line) for line in lines[1:-2])):
        failures.append(f"replaced: {status} {err!r}")
for failure in failures:
    print("FAIL: " + failure)
sys.exit(1 if failures else 0)
