#!/usr/bin/env python3
"""The programs' dialogues on a console, under wine.

usage: console_dialogues.py BIN_DIR WINE_RUN...

Wine gives a program a console when its standard input is a terminal: the
program's GetConsoleMode succeeds on that handle, and each ReadFile returns
one line as typed, ended by CR LF. A Windows test program cannot make a
terminal under wine, so this test runs on the build machine: it starts each
program through the wine runner (WINE_RUN..., then the program) with its
standard input on a pseudo-terminal and its standard output and error on
pipes (wine's console would rewrite output that goes to the terminal: line
ends, cursor sequences), types one answer at a time once the program has
stopped writing, and holds the run to the same dialogue from a file: the
same output bytes, the same standard error, the same exit status.

What cannot be typed on wine's console is left out, and said so: the end
of the input (wine's line editor takes Ctrl+Z, and Ctrl+D is a plain byte),
a lone LF or CR as a line end (Enter is the line end; the program reads
CR LF), bytes its line editor takes for editing keys, and bytes above 0x7F
(the console converts what is typed from the terminal's character set to
its code page: bytes as typed are not bytes as read).
"""
import concurrent.futures
import os
import pty
import selectors
import subprocess
import sys
import tempfile
import termios
import fcntl
import time

SETTLE = 0.25    # seconds without output before the next answer is typed
PATIENCE = 20.0  # seconds for a program to answer or to end

# (program, answers, why this one). Every dialogue ends by itself: with its
# final wait answered, or with a stop or a fault.
DIALOGUES = [
    ("nomalo", ["4", "3.5", "-4.75", "10", "1.25", ""], "the dialogue of four values"),
    ("nomalo", ["2", "", "  ", "7.5 and more", "-1", ""], "blank lines skipped, the rest of a line discarded"),
    ("nomalo", ["3", "abc"], "a rejected value: 106 and its report on standard error"),
    ("nomalo", ["-1"], "a negative size: 201"),
    ("nomalo", ["2", "5", "nan"], "a NaN in the sort: the fault report (207) on standard output"),
    ("nomalo", ["2", "1E308", "1E308"], "an overflow in the median: 205"),
    ("kelbrin", ["2", "Berline", "3", "5", "Citadine", "2", "4", ""], "two cars, sorted by their tax"),
    ("kelbrin", ["1", "  Berline  C ", "1", "3", ""], "a brand with blanks, as typed"),
    ("kelbrin", ["1", "m" * 300, "7", "1", ""], "a brand of 300 bytes: the first 255, over two reads of the console"),
    ("kelbrin", ["1", "Berline", "abc"], "a rejected age: 106"),
    ("rtprobe", ["12 34", "", "  42"], "integers: the rest of a line, blank lines before a number",
     ["w:> ", "i", "l", "w:> ", "i", "l", "h:0"]),
]


def reference(command, answers):
    """The run from a file holding the answers, each ended by CR LF."""
    with tempfile.TemporaryFile() as feed:
        feed.write(b"".join(a.encode("latin-1") + b"\r\n" for a in answers))
        feed.seek(0)
        done = subprocess.run(command, stdin=feed, capture_output=True, timeout=PATIENCE)
    return done.stdout, done.stderr, done.returncode


def take_terminal(master_name):
    def child():
        os.setsid()
        slave = os.open(master_name, os.O_RDWR)
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        os.dup2(slave, 0)
        if slave > 2:
            os.close(slave)
    return child


def on_console(command, answers):
    """The run with standard input on a pseudo-terminal, one answer typed
    each time the program has stopped writing. Returns its output, standard
    error, exit status, and what the output held before each answer."""
    master, slave = pty.openpty()
    slave_name = os.ttyname(slave)
    os.close(slave)
    proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=take_terminal(slave_name))
    sel = selectors.DefaultSelector()
    streams = {proc.stdout.fileno(): bytearray(), proc.stderr.fileno(): bytearray(), master: bytearray()}
    for fd in streams:
        os.set_blocking(fd, False)
        sel.register(fd, selectors.EVENT_READ)
    out = streams[proc.stdout.fileno()]
    err = streams[proc.stderr.fileno()]
    open_fds = set(streams)

    def pump(seconds):
        """Reads what comes; returns True once `seconds` pass without output."""
        deadline = time.monotonic() + seconds
        while open_fds:
            left = deadline - time.monotonic()
            if left <= 0:
                return True
            events = sel.select(left)
            got_output = False
            for key, _ in events:
                try:
                    data = os.read(key.fd, 65536)
                except OSError:
                    data = b""
                if not data:
                    sel.unregister(key.fd)
                    open_fds.discard(key.fd)
                    continue
                streams[key.fd].extend(data)
                if key.fd != master:
                    got_output = True
            if got_output:
                deadline = time.monotonic() + seconds
        return False

    seen = []
    start = time.monotonic()
    for answer in answers:
        # The prompt must be out before the answer is typed.
        while pump(SETTLE) and not out and time.monotonic() - start < PATIENCE:
            pass
        if proc.poll() is not None:
            break
        seen.append(bytes(out))
        os.write(master, answer.encode("latin-1") + b"\r")
    deadline = time.monotonic() + PATIENCE
    while proc.poll() is None and time.monotonic() < deadline:
        pump(0.05)
    if proc.poll() is None:
        proc.kill()
    proc.wait()
    while open_fds - {master} and pump(0.05) is False:
        pass
    pump(0.05)
    os.close(master)
    return bytes(out), bytes(err), proc.returncode, seen


def check_console(bin_dir, wine_run):
    """The arrangement itself: a console for standard input, and a typed
    line read as the console gives it, ended by CR LF."""
    out, err, status, _ = on_console(wine_run + [os.path.join(bin_dir, "console_check.exe")], ["ab"])
    expected = b"read 61 62 0D 0A"
    ok = out.startswith(b"console yes,") and expected in out and status == 0
    print(f"{'ok  ' if ok else 'FAIL'} console_check: {out.decode(errors='replace').strip()}")
    return ok


def run_dialogue(bin_dir, wine_run, entry):
    program, answers, why = entry[:3]
    words = entry[3] if len(entry) > 3 else []
    command = wine_run + [os.path.join(bin_dir, program + ".exe")] + words
    ref_out, ref_err, ref_status = reference(command, answers)
    out, err, status, seen = on_console(command, answers)
    problems = []
    if out != ref_out:
        problems.append(f"output differs:\n  console {out!r}\n  file    {ref_out!r}")
    if err != ref_err:
        problems.append(f"standard error differs:\n  console {err!r}\n  file    {ref_err!r}")
    if status != ref_status:
        problems.append(f"exit status {status}, from a file {ref_status}")
    if len(seen) != len(answers):
        problems.append(f"ended after {len(seen)} of {len(answers)} answers")
    for i, before in enumerate(seen):
        if not before or not ref_out.startswith(before):
            problems.append(f"before answer {i + 1} the output was {before!r}")
    report = f"{'FAIL' if problems else 'ok  '} {program} {' '.join(words)}: {why} (status {status})"
    return report, problems


def main():
    bin_dir, wine_run = sys.argv[1], sys.argv[2:]
    failures = 0 if check_console(bin_dir, wine_run) else 1
    # A few dialogues at a time: each one mostly waits for its program.
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = pool.map(lambda entry: run_dialogue(bin_dir, wine_run, entry), DIALOGUES)
        for report, problems in results:
            print(report)
            for p in problems:
                print("     " + p)
            failures += bool(problems)
    print("left out on wine's console: the end of the input (Ctrl+Z is taken by wine's line editor, "
          "Ctrl+D is a plain byte), lone LF or CR line ends, bytes the line editor takes for keys, "
          "and bytes above 0x7F (converted between character sets)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
