#!/usr/bin/env python3
"""The portable programs on their own: static executables without a loader
or a library, whose dialogue and error report come out right from a root
that holds nothing but the program (and the mount point of /proc, where a
program finds its own file), also with its debug sections compressed.

usage: check_portable.py BIN_DIR SOURCE_DIR OBJCOPY READELF
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

bin_dir, source_dir, objcopy, readelf = sys.argv[1:5]
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def crlf(text):
    return text.replace("\n", "\r\n").encode()


def source_line(path, statement):
    with open(os.path.join(source_dir, path)) as f:
        for number, text in enumerate(f, 1):
            if statement in text:
                return number
    raise SystemExit(f"{statement!r} is not in {path}")


def report(code, *frames):
    """The error report: routine and line of each frame, then the frame
    that calls the main routine, by its address alone."""
    text = rf"Runtime error {code} at \$[0-9A-F]{{16}}\r\n"
    for routine, path, statement in frames:
        text += rf"  \$[0-9A-F]{{16}}  {routine},  line {source_line(path, statement)} of {path}\r\n"
    return re.compile((text + r"  \$[0-9A-F]{16}\r\n\r\n").encode())


def sandbox_prefix(root):
    """The command that runs a program with `root` as its whole file system
    (user, mount and PID namespaces, /proc mounted inside), or None where
    the system gives no namespaces."""
    unshare, chroot = shutil.which("unshare"), shutil.which("chroot") or shutil.which("chroot", path="/usr/sbin")
    if not unshare or not chroot:
        return None
    proc = os.path.join(root, "proc")
    for prefix in ([unshare, "-rmpf", "--mount-proc=" + proc], [unshare, "-mpf", "--mount-proc=" + proc]):
        if subprocess.run(prefix + ["true"], capture_output=True).returncode == 0:
            return prefix + [chroot, root]
    return None


def run_alone(program, stdin):
    """Runs a copy of `program` from a directory that holds nothing else,
    with an empty environment: in a sandbox whose root is that directory
    when the system allows, else from the directory itself."""
    with tempfile.TemporaryDirectory() as root:
        name = os.path.basename(program)
        shutil.copy(program, os.path.join(root, name))
        os.mkdir(os.path.join(root, "proc"))
        prefix = sandbox_prefix(root)
        command = prefix + ["/" + name] if prefix else ["./" + name]
        r = subprocess.run(command, input=stdin, capture_output=True, cwd=root, env={}, timeout=60)
        return r, prefix is not None


def check_static(program):
    headers = subprocess.run([readelf, "-lW", "-d", program], capture_output=True, text=True, check=True).stdout
    if "DYN (Position-Independent Executable file)" not in headers:
        fail(f"{program} is not position-independent")
    for mark in ("INTERP", "(NEEDED)"):
        if mark in headers:
            fail(f"{program} has {mark}: " + " ".join(l.strip() for l in headers.splitlines() if mark in l))


def listing(values):
    s = "********************\nAffichage du tableau\n********************\n"
    for i, v in enumerate(values):
        s += f"case {i} = {v}\n"
    return s + "********************\n"


def cars(entered):
    s = "Liste des voitures\n******************\n"
    for brand, age, cv, tax in entered:
        s += (f"Affichage d'une voiture :Marque = {brand}\nAge = {age}\n"
              f"Puissance fiscale = {cv}\nTaxe = {tax}\n")
    return s


berline = ("Berline", "3", "5", " 1.6500000000000000E+002")
citadine = ("Citadine", "2", "4", " 1.3000000000000000E+002")
entry = "Saisie d'une voiture :\nMarque = Age = Puissance fiscale = "

DIALOGUES = {
    "nomalo": (b"2\n3.5\n-4.75\n\n",
               b"Taille du tableau = case 0 = case 1 = " +
               crlf(listing([" 3.5000000000000000E+000", "-4.7500000000000000E+000"]) +
                    listing(["-4.7500000000000000E+000", " 3.5000000000000000E+000"]) +
                    "Mediane = -6.2500000000000000E-001\n")),
    "kelbrin": (b"2\nBerline\n3\n5\nCitadine\n2\n4\n\n",
                b"Taille du tableau = " + crlf(">> saisie <<\n" + entry * 2 + ">> affichage <<\n" +
                                               cars([berline, citadine]) +
                                               ">> trier <<\n>> affichage apres tri <<\n" +
                                               cars([citadine, berline]))),
}

REPORTS = {
    "nomalo": (b"3\nabc\n", 106,
               report(106, ("Saisie", "nomalo/utableau.cpp", "readln(get_input(), T[I]);"),
                      ("main", "nomalo/nomalo.cpp", "utableau::Saisie(T);"))),
    "kelbrin": (b"1\nBerline\nabc\n", 106,
                report(106, ("SaisieVoiture", "kelbrin/uvoiture.cpp", "readln(get_input(), V.Age);"),
                       ("SaisieTab", "kelbrin/utableauvoiture.cpp", "uvoiture::SaisieVoiture(T[I]);"),
                       ("main", "kelbrin/kelbrin.cpp", "utableauvoiture::SaisieTab(T);"))),
}

sandboxed = True
with tempfile.TemporaryDirectory() as work:
    for name in ("nomalo", "kelbrin"):
        program = os.path.join(bin_dir, name)
        check_static(program)

        stdin, expected = DIALOGUES[name]
        r, sandboxed = run_alone(program, stdin)
        if (r.stdout, r.stderr, r.returncode) != (expected, b"", 0):
            fail(f"{name} dialogue: status {r.returncode}\n out {r.stdout!r}\n err {r.stderr!r}\n"
                 f" expected {expected!r}")

        stdin, code, pattern = REPORTS[name]
        copies = {"uncompressed": program}
        for kind in ("zlib", "zstd"):
            copy = os.path.join(work, kind, name)
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            subprocess.run([objcopy, "--compress-debug-sections=" + kind, program, copy], check=True)
            copies[kind] = copy
        for kind, copy in copies.items():
            r, _ = run_alone(copy, stdin)
            if r.returncode != code or not pattern.fullmatch(r.stderr):
                fail(f"{name} report, debug sections {kind}: status {r.returncode}\n err {r.stderr!r}")

if not sandboxed:
    print("note: no namespaces here; the programs ran from an empty directory, not an empty root")
sys.exit(1 if failures else 0)
