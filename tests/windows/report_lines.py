#!/usr/bin/env python3
"""The lines of nomalo's reports under wine against the cross binutils.

usage: report_lines.py ADDR2LINE BIN_DIR WINE_RUN...

Runs nomalo.exe through the wine runner to a stop (106, its report on
standard error) and to two faults (207 in the sort after the first listing,
205 in the median, their reports on standard output). Every backtrace line
that names a routine must name the one that addr2line gives for its address
(less one: a return address is the first address after its call, and the
lookup takes the last line row below an address), with addr2line's line
and a file name that addr2line's path ends with; the lines of addresses
outside nomalo.exe (the system's libraries, whose files under wine carry
DWARF of their own) are shown, not checked. The lines that must be there:
Saisie then main for the stop, Tri_Bulles then main and Mediane then main
for the faults. Below main every line shows its address alone: the frame
that calls main, the C runtime's start-up (its objects are linked without
their debug information) and the system's frames (wine's DLLs, whose DWARF
the reports leave aside as they would Windows' own); a fault report lists
those frames, at least three of them. wine loads the program at its preferred base, so the
reported addresses are the ones the file records; a program moved by the
loader would have every named line checked against the wrong code, and the
test would fail.
"""
import os
import re
import subprocess
import sys

LINE = re.compile(rb"  \$([0-9A-F]{16})(?:  ([^,\r]+))?(?:,  line (\d+) of ([^\r]+)|,  of ([^\r]+))?\r\n")

RUNS = [
    ("3\nabc\n", 106, "err", ["Saisie", "main"], b""),
    ("2\n5\nnan\n\n", 207, "out", ["Tri_Bulles", "main"],
     b"case 1 =                      Nan\r\n********************\r\n"),
    ("2\n1E308\n1E308\n\n", 205, "out", ["Mediane", "main"], b"Mediane = "),
]


def addr2line(tool, image, addresses):
    text = subprocess.run([tool, "-f", "-C", "-e", image] + [f"{a - 1:x}" for a in addresses],
                          capture_output=True, check=True, text=True).stdout.splitlines()
    found = []
    for function, place in zip(text[0::2], text[1::2]):
        name = function.split("(")[0].split("::")[-1]
        path, _, line = place.rpartition(":")
        found.append((name, path, int(line) if line.isdigit() else 0))
    return found


def image_range(tool, image):
    """The addresses nomalo.exe occupies at its preferred base."""
    objdump = os.path.join(os.path.dirname(tool), os.path.basename(tool).replace("addr2line", "objdump"))
    header = subprocess.run([objdump, "-p", image], capture_output=True, check=True, text=True).stdout
    base = int(re.search(r"^ImageBase\s+([0-9a-fA-F]+)", header, re.M).group(1), 16)
    size = int(re.search(r"^SizeOfImage\s+([0-9a-fA-F]+)", header, re.M).group(1), 16)
    return base, base + size


def main():
    tool, bin_dir, wine_run = sys.argv[1], sys.argv[2], sys.argv[3:]
    image = os.path.join(bin_dir, "nomalo.exe")
    low, high = image_range(tool, image)
    failures = 0
    for answers, code, stream, routines, before in RUNS:
        done = subprocess.run(wine_run + [image], input=answers.encode(), capture_output=True, timeout=60)
        text = done.stdout if stream == "out" else done.stderr
        problems = []
        if done.returncode != code:
            problems.append(f"exit status {done.returncode}")
        head = re.search(rb"Runtime error (\d+) at \$[0-9A-F]{16}\r\n", text)
        if not head or int(head.group(1)) != code:
            problems.append(f"no report of {code}: {text!r}")
            lines = []
        else:
            if not text[:head.start()].endswith(before):
                problems.append(f"before the report: {text[:head.start()][-80:]!r}")
            lines = list(LINE.finditer(text, head.end()))
        named = [m for m in lines if m.group(2)]
        if head:
            body = text[head.end():].split(b"\r\n\r\n")[0].split(b"\r\n")
            mains = [i for i, line in enumerate(body) if re.match(rb"  \$[0-9A-F]{16}  main,", line)]
            below = body[mains[0] + 1:] if mains else []
            if len(below) < (3 if stream == "out" else 1):
                problems.append(f"{len(below)} lines below main: {body!r}")
            for line in below:
                if not re.fullmatch(rb"  \$[0-9A-F]{16}", line):
                    problems.append(f"below main, a line that names more than its address: {line.decode()!r}")
        shown = [m.group(2).decode() for m in named]
        if shown[:len(routines)] != routines:
            problems.append(f"the named lines are {shown}, not first {routines}")
        # The lines of the system's libraries (wine's DLLs carry DWARF too)
        # are not nomalo.exe's to check.
        ours = [m for m in named if low <= int(m.group(1), 16) < high]
        expected = addr2line(tool, image, [int(m.group(1), 16) for m in ours]) if ours else []
        for m, (name, path, line) in zip(ours, expected):
            ours = (m.group(2).decode(), int(m.group(3) or 0), (m.group(4) or m.group(5) or b"").decode())
            if ours[0] != name or ours[1] != line or not path.endswith("/" + ours[2]):
                problems.append(f"{m.group(0).decode().strip()}: addr2line gives {name} line {line} of {path}")
        print(f"{'FAIL' if problems else 'ok  '} {code}: {' / '.join(l.group(0).decode().strip() for l in named)}")
        for p in problems:
            print("     " + p)
        failures += bool(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
