#!/usr/bin/env python3
"""The program's own file found in a root without /proc: a user namespace
and a chroot into a folder that holds the program (with its loader and
libraries, for a dynamic one) and nothing else.

- A stop names its routines, as in the program's run outside.
- A program whose file is replaced at its path while it runs is not read as
  the other program: its lines show addresses alone (the file's build id is
  not the running image's).

Skipped (exit 77) where the system gives no user namespaces.

usage: check_no_proc.py BIN_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

bin_dir = sys.argv[1]
nomalo, kelbrin = os.path.join(bin_dir, "nomalo"), os.path.join(bin_dir, "kelbrin")
failures = []
ADDRESS = re.compile(rb"\$[0-9A-F]{16}")


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def sandbox_prefix(root):
    unshare = shutil.which("unshare")
    chroot = shutil.which("chroot") or shutil.which("chroot", path="/usr/sbin:/sbin")
    if not unshare or not chroot:
        return None
    if subprocess.run([unshare, "-r", chroot, "/", "true"], capture_output=True).returncode != 0:
        return None
    return [unshare, "-r", chroot, root]


def libraries(program):
    """The loader and the libraries a dynamic program needs, by path."""
    r = subprocess.run(["ldd", program], capture_output=True, text=True)
    paths = []
    for line in r.stdout.splitlines():
        for word in line.split():
            if word.startswith("/") and os.path.exists(word):
                paths.append(word)
    return paths


def make_root(root):
    shutil.copy(nomalo, os.path.join(root, "nomalo"))
    for lib in libraries(nomalo):
        place = os.path.join(root, lib.lstrip("/"))
        os.makedirs(os.path.dirname(place), exist_ok=True)
        shutil.copy(lib, place)
    if os.path.exists(os.path.join(root, "proc")):
        raise SystemExit("the root holds /proc")


def read_until(stream, text):
    seen = b""
    while not seen.endswith(text):
        byte = stream.read(1)
        if not byte:
            break
        seen += byte
    return seen


with tempfile.TemporaryDirectory() as root:
    make_root(root)
    prefix = sandbox_prefix(root)
    if prefix is None:
        print("no user namespaces here: skipped")
        sys.exit(77)
    outside = subprocess.run([nomalo], input=b"x\n", capture_output=True, timeout=60)
    if outside.returncode != 106 or b"  main,  line " not in outside.stderr:
        raise SystemExit(f"the reference run: {outside.returncode} {outside.stderr!r}")
    expected = ADDRESS.sub(b"$", outside.stderr)

    # By its absolute path, and by one relative to the working directory
    # it started in (chroot starts it in the root).
    for path in ("/nomalo", "./nomalo"):
        inside = subprocess.run(prefix + [path], input=b"x\n", capture_output=True, env={}, cwd=root, timeout=60)
        if inside.returncode != 106 or ADDRESS.sub(b"$", inside.stderr) != expected:
            fail(f"without /proc, {path}: status {inside.returncode}\n err {inside.stderr!r}\n expected {expected!r}")

    run = subprocess.Popen(prefix + ["/nomalo"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, env={}, cwd=root)
    read_until(run.stdout, b"Taille du tableau = ")
    shutil.copy(kelbrin, os.path.join(root, "nomalo.new"))
    os.rename(os.path.join(root, "nomalo.new"), os.path.join(root, "nomalo"))
    out, err = run.communicate(b"x\n", timeout=60)
    lines = err.split(b"\r\n")
    address_only = all(re.fullmatch(rb"  \$[0-9A-F]{16}", line) for line in lines[1:-2])
    if run.returncode != 106 or not address_only or not lines[0].startswith(b"Runtime error 106 at $"):
        fail(f"replaced without /proc: status {run.returncode}\n err {err!r}")

sys.exit(1 if failures else 0)
