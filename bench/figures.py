#!/usr/bin/env python3
"""The speed figures of the programs and their runtime, each goal beside its
figure.

Usage: bench/figures.py [BUILD_DIR] [--portable DIR] [--json FILE] [--reps N]
                        [--pairs N] [--kelbrin-pairs N] [--floor-pairs N]
                        [--only GROUP,...]

BUILD_DIR is an optimized build with the tests (default build/test, from
the test preset) holding bin/nomalo, bin/kelbrin, bin/bench_realconv and the
C references of bench/CMakeLists.txt; the portable build (default
build/portable, from the portable preset) gives the start-up figures of the
static programs, and is left out with a message when it is missing. Prints
one line per figure, `name value unit`, then every goal ever set (GOALS,
with the work that set it) beside its figure, a missed one with its reason
(MISSED_BECAUSE), and writes the figures as JSON (default BUILD_DIR/figures.json), so
that two commits compare with a diff.

Every ratio is taken in one run: the contenders in turns (the Ratio rows of
bench_realconv), or the two programs in paired runs, the order alternating
within each pair. The instruction counts repeat exactly from run to run;
the times do not, least of all on a shared or virtual machine, where the
library conversions' plain times move by up to 40% between two runs a
minute apart: the plain rows are the detail, the ratios the figures.

Groups:
  conv     the Ratio rows of bench_realconv, the median of the repetitions:
           our conversion's time over each peer's on the same 100,000 values
           (in each repetition the median of the ratios of its rounds), on
           every set of texts, the read sets one per shape of number text
           and sign pattern; then
           the plain rows as detail (ns per conversion)
  startup  instructions of a one-value nomalo run and a one-car kelbrin run
           (callgrind, every instruction from the first of the process on,
           the loader's included) in this build and in the portable one,
           beside the C program that does what the nomalo run does, linked
           dynamically and statically; the wall time of the nomalo run over
           the C program's in paired runs, the portable build against the
           static C program and this build against the dynamic one
  kelbrin  kelbrin against the C program of its dialogue (stdio, -O2) on
           random cars: the instructions of the sort alone for 3,000 cars
           (callgrind, inside the sort routine of each) and the wall time of
           the whole run for 10,000 cars, in paired runs
  items    marginal instructions per value (nomalo) and per car (kelbrin) on
           sorted input: the difference of a 10^4-item and a 10^3-item run,
           over 9000, with the share of the runtime routines, among them
           str_real_default as the write statement calls it
  report   extra instructions of nomalo's 106 report: a run whose only value
           is rejected (106) against the one-value run that completes. The
           completed run also writes the listings and the median, so the
           figure is low by their cost, a few thousand instructions.
  crafted  nomalo's 106 and 205 reports beside crafted debug files
           (tools/measure_reports.py makes them): the wall time of the
           slowest report of each zero-byte attribute file (1 M and 4 M
           entries, inlined and top-level), the peak memory above the honest
           run of the 30 MB zlib debug file's 205 report and how many times
           it opens the debug file (strace), the most any crafted case takes
           above the honest run, and the fault of the tests' callbackprobe
           (ten callbacks deep in qsort) beside that zlib file; not in the
           default groups (a few minutes)
  floor    nomalo and kelbrin against the C programs of their dialogues
           (bench/one_value.c, kelbrin_like.c) built twice: flushed after
           each statement, as the programs' statements reach the system, and
           left to stdio's buffering (a write per 4 KiB), the floor below
           the one write per statement; instructions per item as in
           `items`, and the wall time of 10,000 sorted items in paired runs
           (output to /dev/null). Not a goal: how far above each floor.

Every program runs with an empty environment, from a copy written into a
work folder the same way for all of them.
"""

import argparse
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

ONE_VALUE = b"1\n3.5\n\n"
ONE_CAR = b"1\nBerline\n3\n5\n\n"
REJECTED_VALUE = b"1\nabc\n"

# Every goal ever set, each with the work that set it: a goal stays a goal
# when a later one is tighter, so that a change that loses it shows it.
# Figure name, bound, what the figure is, when it was set.
GOALS = [
    # The first conversions.
    ("conv.str_real/to_chars.random", 0.50, "str_real / to_chars(sci,16), random doubles", "first conversions"),
    ("conv.str_real/snprintf.random", 0.05, "str_real / snprintf, random doubles", "first conversions"),
    ("conv.val_real/from_chars.17digit", 1.00, "val_real / from_chars, 17-digit texts", "first conversions"),
    ("conv.val_real/strtod.17digit", 0.25, "val_real / strtod, 17-digit texts", "first conversions"),
    # Honest speed figures.
    ("conv.str_real/to_chars.random", 0.40, "str_real / to_chars(sci,16), random doubles", "honest figures"),
    ("conv.str_real/snprintf.random", 0.05, "str_real / snprintf, random doubles", "honest figures"),
    ("conv.val_real/from_chars.17digit", 0.80, "val_real / from_chars, 17-digit texts", "honest figures"),
    ("conv.val_real/strtod.17digit", 0.20, "val_real / strtod, 17-digit texts", "honest figures"),
    ("conv.val_real/from_chars.short", 1.00, "val_real / from_chars, short decimals of shape short",
     "honest figures"),
    ("startup.nomalo_one_value.instructions", 300000, "one-value nomalo run (dynamic), instructions",
     "honest figures"),
    ("startup.wall_ratio", 1.10, "one-value nomalo run (dynamic) / dynamic C program, wall", "honest figures"),
    ("items.nomalo.instructions_per_value", 1800, "nomalo, instructions per value", "honest figures"),
    ("items.kelbrin.instructions_per_car", 3800, "kelbrin, instructions per car", "honest figures"),
    ("report.nomalo_106.extra_instructions", 1000000, "nomalo's 106 report, extra instructions", "honest figures"),
    # kelbrin at C's speed, the portable build.
    ("kelbrin.wall_ratio_10000", 1.10, "kelbrin, 10,000 random cars, wall time / the C program", "portable"),
    ("kelbrin.sort_instruction_ratio_3000", 1.10, "kelbrin sort, instructions for 3,000 random cars / C",
     "portable"),
    ("startup.portable.wall_ratio", 1.10, "one-value nomalo run (portable) / static C program, wall", "portable"),
    ("startup.portable.nomalo_one_value.instructions", 80000, "one-value nomalo run (portable), instructions",
     "portable"),
    ("conv.val_real/fast_float.short", 0.80, "val_real / fast_float, short decimals of shape short", "portable"),
    ("conv.val_real/from_chars.short", 0.80, "val_real / from_chars, short decimals of shape short", "portable"),
    ("conv.str_real/to_chars.random", 0.25, "str_real / to_chars(sci,16), random doubles", "portable"),
    # No goal lost.
    ("items.nomalo.instructions_per_value", 1582, "nomalo, instructions per value", "no goal lost"),
    ("items.kelbrin.instructions_per_car", 3785, "kelbrin, instructions per car", "no goal lost"),
    ("report.nomalo_106.extra_instructions", 800000, "nomalo's 106 report, extra instructions", "no goal lost"),
    ("kelbrin.wall_ratio_10000", 1.10, "kelbrin, 10,000 random cars, wall time / the C program", "no goal lost"),
    ("kelbrin.sort_instruction_ratio_3000", 1.02, "kelbrin sort, instructions for 3,000 random cars / C",
     "no goal lost"),
    ("conv.val_real/fast_float.17digit", 0.75, "val_real / fast_float, 17-digit texts", "no goal lost"),
    ("conv.val_real/from_chars.17digit", 0.75, "val_real / from_chars, 17-digit texts", "no goal lost"),
] + [(f"conv.val_real/{peer}.{shape}", 0.80, f"val_real / {peer}, short decimals of shape {shape}", "no goal lost")
     for shape in ("short", "integer", "decimal", "exponent", "typed") for peer in ("fast_float", "from_chars")] + [
    # Crafted files bounded by what they make the reader do.
    ("crafted.zero_byte_1m.wall_s", 1.0, "zero-byte attributes, 1 M entries, slowest report, wall s", "every step charged"),
    ("crafted.zero_byte_4m.wall_s", 1.0, "zero-byte attributes, 4 M entries, slowest report, wall s", "every step charged"),
    ("crafted.zlib_30mb.205.rss_above_honest_mb", 64, "30 MB zlib debug file, 205 report, MB above honest",
     "every step charged"),
    ("crafted.zlib_30mb.205.openings", 1, "30 MB zlib debug file, 205 report, openings of it", "every step charged"),
    ("crafted.rss_above_honest_mb", 64, "every crafted case, its reports' peak memory above honest, MB",
     "every step charged"),
    ("crafted.callback.wall_s", 1.0, "fault ten callbacks deep in qsort, 30 MB zlib debug file, wall s",
     "every step charged"),
]

# Every shape of number text, each with the sign as it comes (the sets
# <shape>.<sign> of bench_realconv): never behind a peer, well ahead of both
# on the shapes a person types, whatever the sign, and str_real well ahead
# of to_chars on every write set.
READ_SHAPES = ("prices", "measures", "integers", "exponents", "zeros", "digits17", "nomalo17", "long", "tiny", "tiny17",
               "huge", "huge17")
TYPED_SHAPES = ("prices", "measures", "integers", "exponents", "zeros")
SIGNS = ("random", "plus", "minus")
GOALS += [(f"conv.val_real/{peer}.{shape}.{sign}", bound, f"val_real / {peer}, {shape}, sign {sign}", "every shape")
          for shape in READ_SHAPES for sign in SIGNS for peer in ("fast_float", "from_chars")
          for bound in ((1.00, 0.80) if shape in TYPED_SHAPES else (1.00, 0.75) if shape == "digits17" else (1.00,))]
GOALS += [(f"conv.str_real/to_chars.{input_set}", 0.25, f"str_real / to_chars(sci,16), {input_set} doubles",
           "every shape") for input_set in ("random", "nice", "nomalo")]

# Why a goal is missed, where the reason is known: a change that misses a
# goal says so here, and the line of the goal prints it. A missed goal with
# no reason here is a fault to look into.
MISSED_BECAUSE = {
    # Every goal is met today.
}

# Leading zeros with a predictable sign, against fast_float (0.85 to 0.88 in
# two runs; against from_chars 0.76, 0.77): the set mixes integers ("007"),
# fractions ("0.00125") and, one token in five, numbers of nine characters or more,
# which go the general road, so that val_real's branches between its roads
# go unpredicted as often as fast_float's do, while the instructions are no
# longer what decides (callgrind, per number with the pass's loop: 135 ours,
# 193 fast_float, 196 from_chars). Prices and integers meet 0.80 since
# integers below 2^53 are converted directly and fractions of up to eight
# characters are read in val_real itself (prices 147 instructions, integers
# 103, against 177 and 162 before). Taking the longer zeros on the short
# road after their zeros, and reading integers and fractions on one road
# without a branch, were both tried: the first left the time of the zeros
# as it was and slowed prices by 2%, the second slowed integers by 40%.
MISSED_BECAUSE.update({
    f"conv.val_real/fast_float.zeros.{sign}": "the branches between val_real's roads, which the set takes at random, "
    "not its instructions, decide it (see the note above MISSED_BECAUSE's update)"
    for sign in ("plus", "minus")
})


class Figures:
    def __init__(self):
        self.items = {}

    def add(self, name, value, unit, digits):
        self.items[name] = {"value": value, "unit": unit}
        text = f"{value:,.{digits}f}" if isinstance(value, float) else f"{value:,}"
        print(f"{name:<52} {text:>14} {unit}", flush=True)

    def goals(self):
        print("\ngoals (every goal ever set, with the work that set it)")
        missed = 0
        for name, bound, what, when in GOALS:
            head = f"  {what:<58} [{when}]"
            if name not in self.items:
                print(f"{head:<80} {'not measured':>14}   goal <= {bound:,}")
                continue
            value = self.items[name]["value"]
            text = f"{value:,.3f}" if isinstance(value, float) else f"{value:,}"
            verdict = "met" if value <= bound else "MISSED"
            print(f"{head:<80} {text:>14}   goal <= {bound:,}   {verdict}")
            if value > bound:
                missed += 1
                reason = MISSED_BECAUSE.get(name, "no reason recorded: a fault to look into")
                print(f"      missed because {reason}")
        print(f"{missed} of the measured goals missed" if missed else "every measured goal met")


def die(message):
    sys.exit(f"figures: {message}")


def note(message):
    print(f"note: {message}", flush=True)


# --- Conversions -----------------------------------------------------------


def run_benchmark(exe, pattern, reps, min_time=None):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        command = [exe, f"--benchmark_filter={pattern}", f"--benchmark_repetitions={reps}",
                   "--benchmark_enable_random_interleaving=true", f"--benchmark_out={out.name}",
                   "--benchmark_out_format=json"]
        if min_time is not None:
            command.append(f"--benchmark_min_time={min_time}")
        proc = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if proc.returncode != 0:
            die(f"{exe} failed:\n{proc.stderr}")
        return json.load(open(out.name))["benchmarks"]


def conversions(fig, build, reps):
    exe = os.path.join(build, "bin", "bench_realconv")
    # The headline: the Ratio rows, every contender timed in turns in one run.
    ratios = {}
    for r in run_benchmark(exe, "^Ratio/", reps):
        if r.get("run_type") != "iteration":
            continue
        kind, input_set = r["run_name"].split("/")[1:3]
        ours = "str_real" if kind == "Text" else "val_real"
        for key, value in r.items():
            if key.startswith("x_"):
                ratios.setdefault((input_set, ours, key[2:]), []).append(value)
    for (input_set, ours, peer), values in sorted(ratios.items(), key=lambda i: (i[0][1], i[0][0], i[0][2])):
        fig.add(f"conv.{ours}/{peer}.{input_set}", round(statistics.median(values), 3), "x", 3)
    for peer in ("fmt", "double_conversion", "fast_float"):
        if not any(key[2] == peer for key in ratios):
            note(f"{peer} is not among the contenders: its package was missing when bench_realconv was built")

    # The detail: each contender alone.
    per_value = {}
    for r in run_benchmark(exe, "^(Text|Read)/", max(1, reps // 2), min_time=0.2):
        if r.get("run_type") == "iteration":
            per_value.setdefault(r["run_name"], []).append(r["per_value"] * 1e9)
    for name in sorted(per_value):
        fig.add(f"conv.ns.{name}", round(statistics.median(per_value[name]), 2), "ns", 2)


# --- Programs under callgrind --------------------------------------------


def instructions(exe, stdin_bytes, work, routines=(), toggle=None):
    """Every instruction the program runs, the loader's included (or, with
    `toggle`, those inside the routines the pattern names), its exit status
    and, when routines are named, the inclusive count of each that the
    profile holds."""
    out = os.path.join(work, "callgrind.out")
    log = os.path.join(work, "callgrind.log")
    command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", f"--log-file={log}"]
    if toggle:
        command.append(f"--toggle-collect={toggle}")
    proc = subprocess.run(command + [exe], input=stdin_bytes, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, env=EMPTY_ENVIRONMENT)
    text = open(log).read()
    m = re.search(r"Collected : (\d+)", text)
    if not m:
        die(f"no instruction count from callgrind for {exe}:\n{text}")
    if not routines:
        return int(m.group(1)), proc.returncode
    profile = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out],
                             capture_output=True, text=True, check=True).stdout
    found = {}
    for routine in routines:
        # The first line is the routine's own: "  1,234 (5.6%)  file:rtl::routine(args) [object]".
        hit = re.search(r"^\s*([\d,]+) .*:rtl::(?:\(anonymous namespace\)::)?" + re.escape(routine) + r"\(",
                        profile, re.MULTILINE)
        if hit:
            found[routine] = int(hit.group(1).replace(",", ""))
    return int(m.group(1)), proc.returncode, found


def nomalo_input(n):
    rng = random.Random(1)
    values = sorted(rng.uniform(-1e6, 1e6) for _ in range(n))
    return (f"{n}\n" + "".join(f"{v!r}\n" for v in values) + "\n").encode()


BRANDS = ["Berline", "Citadine", "Break", "Coupe", "Monospace", "Cabriolet"]


def cars(n, seed, ordered):
    rng = random.Random(seed)
    chosen = [(rng.choice(BRANDS) + str(rng.randrange(1000)), rng.randrange(0, 40), rng.randrange(1, 20))
              for _ in range(n)]
    if ordered:
        # Ascending tax (age x 5 + horsepower x 30, exact in this range):
        # the sort makes one pass.
        chosen.sort(key=lambda c: c[1] * 5 + c[2] * 30)
    return (f"{n}\n" + "".join(f"{b}\n{a}\n{cv}\n" for b, a, cv in chosen) + "\n").encode()


def kelbrin_input(n):
    return cars(n, 1, ordered=True)


# Every program measured runs with an empty environment: the C library's
# start reads it (its tunables), so a figure would move with the shell's.
EMPTY_ENVIRONMENT = {}


def staged(work, exe):
    """A fresh copy of the program EXE in the work folder, written as every
    other program measured is: where and how a program's file was written
    (a copy, a link, a build's output) moves its start by up to a tenth."""
    folder = os.path.join(work, "programs")
    os.makedirs(folder, exist_ok=True)
    name = os.path.basename(os.path.dirname(os.path.dirname(exe))) + "-" + os.path.basename(exe)
    target = os.path.join(folder, name)
    if not os.path.exists(target):
        shutil.copyfile(exe, target)
        os.chmod(target, 0o755)
    return target


def expect_status(what, rc, wanted):
    if rc != wanted:
        die(f"{what} ended with status {rc}, not {wanted}")


def paired_wall(work, a, b, stdin_bytes, pairs, warm_up):
    """The median wall time of A and of B and the median ratio A/B, in
    paired runs (bin/pair_runs: spawn to reaped exit)."""
    timer = os.path.join(work, "pair_runs")
    path = os.path.join(work, "input")
    with open(path, "wb") as f:
        f.write(stdin_bytes)
    if warm_up:
        subprocess.run([timer, str(warm_up), path, a, b], check=True, stdout=subprocess.DEVNULL,
                       env=EMPTY_ENVIRONMENT)
    out = subprocess.run([timer, str(pairs), path, a, b], check=True, capture_output=True, text=True,
                         env=EMPTY_ENVIRONMENT)
    runs = [tuple(int(t) for t in line.split()) for line in out.stdout.splitlines()]
    return (statistics.median(x for x, _ in runs) / 1e6, statistics.median(y for _, y in runs) / 1e6,
            statistics.median(x / y for x, y in runs))


def startup(fig, build, portable, work, pairs):
    bins = {"": os.path.join(build, "bin")}
    if portable:
        bins["portable."] = os.path.join(portable, "bin")
    for prefix, bin_dir in bins.items():
        count, rc = instructions(staged(work, os.path.join(bin_dir, "nomalo")), ONE_VALUE, work)
        expect_status("one-value nomalo run", rc, 0)
        fig.add(f"startup.{prefix}nomalo_one_value.instructions", count, "instructions", 0)
        count, rc = instructions(staged(work, os.path.join(bin_dir, "kelbrin")), ONE_CAR, work)
        expect_status("one-car kelbrin run", rc, 0)
        fig.add(f"startup.{prefix}kelbrin_one_car.instructions", count, "instructions", 0)
    references = {"c_dynamic": "one_value", "c_static": "one_value_static"}
    for name, exe in references.items():
        count, rc = instructions(staged(work, os.path.join(build, "bin", exe)), ONE_VALUE, work)
        expect_status(f"{exe} run", rc, 0)
        fig.add(f"startup.{name}_one_value.instructions", count, "instructions", 0)

    runs = [("", os.path.join(build, "bin", "nomalo"), os.path.join(build, "bin", "one_value"), "c_dynamic")]
    if portable:
        runs.append(("portable.", os.path.join(portable, "bin", "nomalo"),
                     os.path.join(build, "bin", "one_value_static"), "c_static"))
    for prefix, ours, reference, name in runs:
        a, b, ratio = paired_wall(work, staged(work, ours), staged(work, reference), ONE_VALUE, pairs, 50)
        fig.add(f"startup.{prefix}nomalo_one_value.wall_ms", round(a, 3), "ms", 3)
        fig.add(f"startup.{prefix}{name}_one_value.wall_ms", round(b, 3), "ms", 3)
        fig.add(f"startup.{prefix}wall_ratio", round(ratio, 3), "x", 3)


def kelbrin_against_c(fig, build, work, pairs):
    ours = staged(work, os.path.join(build, "bin", "kelbrin"))
    c = staged(work, os.path.join(build, "bin", "kelbrin_like"))
    sort_input = cars(3000, 2, ordered=False)
    a, rc = instructions(ours, sort_input, work, toggle="utableauvoiture::TrierTab*")
    expect_status("kelbrin run of 3,000 cars", rc, 0)
    b, rc = instructions(c, sort_input, work, toggle="trier_tab*")
    expect_status("C run of 3,000 cars", rc, 0)
    fig.add("kelbrin.sort_instructions_3000", a, "instructions", 0)
    fig.add("kelbrin.c_sort_instructions_3000", b, "instructions", 0)
    fig.add("kelbrin.sort_instruction_ratio_3000", round(a / b, 3), "x", 3)
    a, b, ratio = paired_wall(work, ours, c, cars(10000, 3, ordered=False), pairs, 0)
    fig.add("kelbrin.wall_s_10000", round(a / 1e3, 3), "s", 3)
    fig.add("kelbrin.c_wall_s_10000", round(b / 1e3, 3), "s", 3)
    fig.add("kelbrin.wall_ratio_10000", round(ratio, 3), "x", 3)


# Runtime routines (namespace rtl) whose marginal share of an item is shown
# beside the total (inclusive counts: write_text_float holds str_real, the
# write statement of a real calls str_real_default).
ITEM_ROUTINES = ["str_real_default", "str_real", "val_real", "write_text_float", "write_text_shortstr",
                 "write_text_sint", "read_text_float", "read_text_sint", "read_text_shortstr", "FileWriteFunc"]


def per_item(fig, build, work):
    small, large = 1000, 10000
    for prog, make_input, unit in (("nomalo", nomalo_input, "value"), ("kelbrin", kelbrin_input, "car")):
        exe = os.path.join(build, "bin", prog)
        counts, parts = [], []
        for n in (small, large):
            count, rc, found = instructions(exe, make_input(n), work, ITEM_ROUTINES)
            expect_status(f"{prog} run of {n} items", rc, 0)
            counts.append(count)
            parts.append(found)
        fig.add(f"items.{prog}.instructions_per_{unit}", round((counts[1] - counts[0]) / (large - small), 1),
                "instructions", 1)
        fig.add(f"items.{prog}.instructions_{large}", counts[1], "instructions", 0)
        for routine in ITEM_ROUTINES:
            if routine in parts[0] and routine in parts[1]:
                share = (parts[1][routine] - parts[0][routine]) / (large - small)
                if abs(share) < 0.5:  # called once a run, not once an item
                    continue
                fig.add(f"items.{prog}.per_{unit}.{routine}", round(share, 1), "instructions", 1)


def floor(fig, build, work, pairs):
    """nomalo and kelbrin against the C programs that do their work with
    stdio: flushed after every statement as the programs' statements must
    reach the system, and left to stdio's buffering, the floor of a program
    that need not show a statement's output when it ends."""
    small, large = 1000, 10000
    for prog, make_input, unit in (("nomalo", nomalo_input, "value"), ("kelbrin", kelbrin_input, "car")):
        reference = "one_value" if prog == "nomalo" else "kelbrin_like"
        exes = {"ours": prog, "c_flushed": reference, "c_buffered": reference + "_buffered"}
        per = {}
        for label, name in exes.items():
            exe = staged(work, os.path.join(build, "bin", name))
            counts = []
            for n in (small, large):
                count, rc = instructions(exe, make_input(n), work)
                expect_status(f"{name} run of {n} items", rc, 0)
                counts.append(count)
            per[label] = (counts[1] - counts[0]) / (large - small)
            fig.add(f"floor.{prog}.{label}.instructions_per_{unit}", round(per[label], 1), "instructions", 1)
        for label in ("c_flushed", "c_buffered"):
            fig.add(f"floor.{prog}.instructions_over_{label}", round(per["ours"] / per[label], 3), "x", 3)
        ours = staged(work, os.path.join(build, "bin", prog))
        for label in ("c_flushed", "c_buffered"):
            other = staged(work, os.path.join(build, "bin", exes[label]))
            a, b, ratio = paired_wall(work, ours, other, make_input(large), pairs, 2)
            fig.add(f"floor.{prog}.ours_beside_{label}.wall_ms_{large}", round(a, 3), "ms", 3)
            fig.add(f"floor.{prog}.{label}.wall_ms_{large}", round(b, 3), "ms", 3)
            fig.add(f"floor.{prog}.wall_over_{label}_{large}", round(ratio, 3), "x", 3)


def report(fig, build, work):
    nomalo = os.path.join(build, "bin", "nomalo")
    completed, rc = instructions(nomalo, ONE_VALUE, work)
    expect_status("one-value nomalo run", rc, 0)
    stopped, rc = instructions(nomalo, REJECTED_VALUE, work)
    expect_status("nomalo run with a rejected value", rc, 106)
    fig.add("report.nomalo_106.instructions", stopped, "instructions", 0)
    fig.add("report.nomalo_106.extra_instructions", stopped - completed, "instructions", 0)


def crafted(fig, build, runs=3):
    sys.path.insert(0, os.path.join(HERE, "..", "tools"))
    import measure_reports as mr  # noqa: E402

    zero_byte = {"1m": "1M", "4m": "4M"}
    scratch = tempfile.mkdtemp(prefix="figures_crafted_")
    try:
        def run_case(program, build_case, inputs):
            root = tempfile.mkdtemp(dir=scratch)
            t = mr.Tree(program, root + "/p")
            build_case(t)
            out = {code: mr.measure([t.program], stdin, code, runs) + (mr.opens_of([t.program], stdin, root, scratch),)
                   for stdin, code in inputs}
            shutil.rmtree(root)
            return out

        nomalo = os.path.join(build, "bin", "nomalo")
        reports = ((mr.STOP_106, 106), (mr.FAULT_205, 205))
        results = {name: run_case(nomalo, make, reports) for name, make in mr.linux_cases()}
        honest = results["honest"]
        for size, label in zero_byte.items():
            walls = [r[0] for name, res in results.items() if name.startswith("zero-byte") and f", {label} " in name
                     for r in res.values()]
            fig.add(f"crafted.zero_byte_{size}.wall_s", round(max(walls), 3), "s", 3)
        zlib = next(res for name, res in results.items() if name.startswith("30 MB zlib"))
        fig.add("crafted.zlib_30mb.205.rss_above_honest_mb", round((zlib[205][1] - honest[205][1]) / 1024, 1), "MB", 1)
        fig.add("crafted.zlib_30mb.205.openings", zlib[205][6], "openings", 0)
        above = max(r[1] - honest[code][1] for name, res in results.items() for code, r in res.items())
        fig.add("crafted.rss_above_honest_mb", round(above / 1024, 1), "MB", 1)
        probe = os.path.join(build, "bin", "callbackprobe")
        if os.access(probe, os.X_OK):
            cases = dict(mr.callback_cases())
            r = run_case(probe, cases["30 MB zlib debug file"], ((b"", 216),))[216]
            fig.add("crafted.callback.wall_s", round(r[0], 3), "s", 3)
            fig.add("crafted.callback.openings", r[6], "openings", 0)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build/test")
    parser.add_argument("--portable", default="build/portable", help="the portable build (default build/portable)")
    parser.add_argument("--json", help="where the JSON goes (default BUILD/figures.json)")
    parser.add_argument("--reps", type=int, default=5, help="repetitions of each benchmark row")
    parser.add_argument("--pairs", type=int, default=2000, help="paired wall-time runs of the start-up")
    parser.add_argument("--kelbrin-pairs", type=int, default=11, help="paired runs of kelbrin on 10,000 cars")
    parser.add_argument("--floor-pairs", type=int, default=21, help="paired runs of each program against its floor")
    parser.add_argument("--only", default="conv,startup,kelbrin,items,report,floor", help="groups to measure")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    for prog in ("nomalo", "kelbrin", "bench_realconv", "one_value", "one_value_static", "kelbrin_like",
                 "one_value_buffered", "kelbrin_like_buffered", "pair_runs"):
        if not os.access(os.path.join(build, "bin", prog), os.X_OK):
            die(f"{build}/bin/{prog} is missing: build the test preset first")
    portable = os.path.abspath(args.portable)
    if not all(os.access(os.path.join(portable, "bin", p), os.X_OK) for p in ("nomalo", "kelbrin")):
        note(f"no portable build in {portable} (cmake --workflow --preset portable): its figures are left out")
        portable = None
    groups = args.only.split(",")

    fig = Figures()
    with tempfile.TemporaryDirectory() as work:
        os.symlink(os.path.join(build, "bin", "pair_runs"), os.path.join(work, "pair_runs"))
        if "conv" in groups:
            conversions(fig, build, args.reps)
        if "startup" in groups:
            startup(fig, build, portable, work, args.pairs)
        if "kelbrin" in groups:
            kelbrin_against_c(fig, build, work, args.kelbrin_pairs)
        if "items" in groups:
            per_item(fig, build, work)
        if "report" in groups:
            report(fig, build, work)
        if "floor" in groups:
            floor(fig, build, work, args.floor_pairs)
        if "crafted" in groups:
            crafted(fig, build)
    fig.goals()

    commit = subprocess.run(["git", "-C", HERE, "rev-parse", "--short", "HEAD"], capture_output=True, text=True)
    out = args.json or os.path.join(build, "figures.json")
    with open(out, "w") as f:
        json.dump({"commit": commit.stdout.strip(), "build": build, "figures": fig.items}, f, indent=1)
        f.write("\n")
    print(f"figures written to {out}")


if __name__ == "__main__":
    main()
