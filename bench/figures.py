#!/usr/bin/env python3
"""The speed figures of the programs and their runtime, in one run.

Usage: bench/figures.py [BUILD_DIR] [--json FILE] [--reps N] [--pairs N] [--only GROUP,...]

BUILD_DIR is an optimized build with the tests (default build/test, from
the test preset) holding bin/nomalo, bin/kelbrin, bin/bench_realconv,
bin/first_prompt and bin/pair_runs. Prints one line per figure, `name
value unit`, and writes the same figures as JSON (default
BUILD_DIR/figures.json), so that two commits compare with a diff.

The instruction counts repeat exactly from run to run; the times do not. On
a shared or virtual machine the library conversions' times move with what
runs beside them (to_chars/random by up to 40% between two runs a minute
apart, ours much less): compare two commits by runs made one right after
the other, and check that the check lines agree with the ratios.

Groups:
  conv     conversion times from the plain rows of bench_realconv (median of
           the repetitions, run in random interleaved order), our time over
           each peer's, and the Ratio rows as a check of the plain ones
  startup  instructions of a one-value nomalo run and a one-car kelbrin run
           (callgrind, every instruction from the loader's first on), and
           the wall time of a one-value nomalo run against the C program
           that writes the first prompt, in paired runs: the median of each
           and the median of the ratios of the pairs
  items    marginal instructions per value (nomalo) and per car (kelbrin) on
           sorted input: the difference of a 10^4-item and a 10^3-item run,
           over 9000
  report   extra instructions of nomalo's 106 report: a run whose only value
           is rejected (106) against the one-value run that completes. The
           completed run also writes the listings and the median, so the
           figure is low by their cost, a few thousand instructions.
"""

import argparse
import json
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# Our conversion and its peers, for the ratios.
TEXT_PEERS = ["to_chars", "to_chars_shortest", "snprintf"]
READ_PEERS = ["from_chars", "strtod"]

ONE_VALUE = b"1\n3.5\n\n"
ONE_CAR = b"1\nBerline\n3\n5\n\n"
REJECTED_VALUE = b"1\nabc\n"


class Figures:
    def __init__(self):
        self.items = {}

    def add(self, name, value, unit, digits):
        self.items[name] = {"value": value, "unit": unit}
        text = f"{value:,.{digits}f}" if isinstance(value, float) else f"{value:,}"
        print(f"{name:<44} {text:>14} {unit}", flush=True)


def die(message):
    sys.exit(f"figures: {message}")


# --- Conversions -----------------------------------------------------------


def run_benchmark(exe, pattern, reps):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        proc = subprocess.run(
            [exe, f"--benchmark_filter={pattern}", f"--benchmark_repetitions={reps}",
             "--benchmark_enable_random_interleaving=true", f"--benchmark_out={out.name}",
             "--benchmark_out_format=json"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if proc.returncode != 0:
            die(f"{exe} failed:\n{proc.stderr}")
        return json.load(open(out.name))["benchmarks"]


def conversions(fig, build, reps):
    exe = os.path.join(build, "bin", "bench_realconv")
    runs = run_benchmark(exe, "^(Text|Read)/", reps)
    per_value = {}  # row name -> [ns per conversion of each repetition]
    for r in runs:
        if r.get("run_type") == "iteration":
            per_value.setdefault(r["run_name"], []).append(r["per_value"] * 1e9)
    ns = {name: statistics.median(v) for name, v in per_value.items()}
    order = {c: i for i, c in enumerate(["str_real"] + TEXT_PEERS + ["val_real"] + READ_PEERS)}
    sets = {"random": 0, "nice": 1, "17digit": 2, "short": 3}
    for name in sorted(ns, key=lambda n: (sets.get(n.split("/")[2], 9), order.get(n.split("/")[1], 99))):
        fig.add(f"conv.ns.{name}", round(ns[name], 2), "ns", 2)

    def ratio(kind, ours, peers, input_set):
        for peer in peers:
            a, b = f"{kind}/{ours}/{input_set}", f"{kind}/{peer}/{input_set}"
            if a in ns and b in ns:
                fig.add(f"conv.{ours}/{peer}.{input_set}", round(ns[a] / ns[b], 3), "x", 3)

    for s in ("random", "nice"):
        ratio("Text", "str_real", TEXT_PEERS, s)
    for s in ("17digit", "short"):
        ratio("Read", "val_real", READ_PEERS, s)

    # The Ratio rows time the contenders in turns; they must tell the same.
    runs = run_benchmark(exe, "^Ratio/", max(1, reps // 2))
    checks = {}
    for r in runs:
        if r.get("run_type") != "iteration":
            continue
        for key, value in r.items():
            if key.startswith("x_"):
                checks.setdefault((r["run_name"], key), []).append(value)
    for (row, key), values in sorted(checks.items()):
        fig.add(f"check.{row}.{key}", round(statistics.median(values), 3), "x", 3)


# --- Programs under callgrind --------------------------------------------


def instructions(exe, stdin_bytes, work, routines=()):
    """Every instruction the program runs, the loader's included, its exit
    status and, when routines are named, the inclusive count of each that
    the profile holds."""
    out = os.path.join(work, "callgrind.out")
    log = os.path.join(work, "callgrind.log")
    with open(log, "w") as err:
        proc = subprocess.run(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", f"--log-file={log}", exe],
            input=stdin_bytes, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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


def kelbrin_input(n):
    # Cars in ascending order of tax (age x 5 + horsepower x 30, exact in this
    # range), so that the sort makes one pass.
    rng = random.Random(1)
    brands = ["Berline", "Citadine", "Break", "Coupe", "Monospace", "Cabriolet"]
    cars = [(rng.choice(brands) + str(rng.randrange(1000)), rng.randrange(0, 40), rng.randrange(1, 20))
            for _ in range(n)]
    cars.sort(key=lambda c: c[1] * 5 + c[2] * 30)
    return (f"{n}\n" + "".join(f"{b}\n{a}\n{cv}\n" for b, a, cv in cars) + "\n").encode()


def expect_status(what, rc, wanted):
    if rc != wanted:
        die(f"{what} ended with status {rc}, not {wanted}")


def startup_instructions(fig, build, work):
    nomalo = os.path.join(build, "bin", "nomalo")
    kelbrin = os.path.join(build, "bin", "kelbrin")
    ref = os.path.join(build, "bin", "first_prompt")
    count, rc = instructions(nomalo, ONE_VALUE, work)
    expect_status("one-value nomalo run", rc, 0)
    fig.add("startup.nomalo_one_value.instructions", count, "instructions", 0)
    count, rc = instructions(kelbrin, ONE_CAR, work)
    expect_status("one-car kelbrin run", rc, 0)
    fig.add("startup.kelbrin_one_car.instructions", count, "instructions", 0)
    count, rc = instructions(ref, b"", work)
    fig.add("startup.c_first_prompt.instructions", count, "instructions", 0)


# Runtime routines (namespace rtl) whose marginal share of an item is shown beside the total
# (inclusive counts: write_text_float holds str_real).
ITEM_ROUTINES = ["str_real", "val_real", "write_text_float", "write_text_shortstr", "write_text_sint",
                 "read_text_float", "read_text_sint", "read_text_shortstr", "FileWriteFunc"]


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


def report(fig, build, work):
    nomalo = os.path.join(build, "bin", "nomalo")
    completed, rc = instructions(nomalo, ONE_VALUE, work)
    expect_status("one-value nomalo run", rc, 0)
    stopped, rc = instructions(nomalo, REJECTED_VALUE, work)
    expect_status("nomalo run with a rejected value", rc, 106)
    fig.add("report.nomalo_106.instructions", stopped, "instructions", 0)
    fig.add("report.nomalo_106.extra_instructions", stopped - completed, "instructions", 0)


# --- Wall time ---------------------------------------------------------------


def wall_time(fig, build, work, pairs):
    """Paired runs of the one-value nomalo run and the C program that writes
    the first prompt, timed by bin/pair_runs (spawn to reaped exit)."""
    nomalo = os.path.join(build, "bin", "nomalo")
    ref = os.path.join(build, "bin", "first_prompt")
    timer = os.path.join(build, "bin", "pair_runs")
    one_value = os.path.join(work, "one_value")
    with open(one_value, "wb") as f:
        f.write(ONE_VALUE)
    subprocess.run([timer, "50", one_value, nomalo, ref], check=True, stdout=subprocess.DEVNULL)  # warm-up
    out = subprocess.run([timer, str(pairs), one_value, nomalo, ref], check=True, capture_output=True, text=True)
    runs = [tuple(int(t) for t in line.split()) for line in out.stdout.splitlines()]
    fig.add("startup.nomalo_one_value.wall_ms", round(statistics.median(a for a, _ in runs) / 1e6, 3), "ms", 3)
    fig.add("startup.c_first_prompt.wall_ms", round(statistics.median(b for _, b in runs) / 1e6, 3), "ms", 3)
    fig.add("startup.wall_ratio", round(statistics.median(a / b for a, b in runs), 3), "x", 3)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build/test")
    parser.add_argument("--json", help="where the JSON goes (default BUILD/figures.json)")
    parser.add_argument("--reps", type=int, default=5, help="repetitions of each benchmark row")
    parser.add_argument("--pairs", type=int, default=2000, help="paired wall-time runs")
    parser.add_argument("--only", default="conv,startup,items,report", help="groups to measure")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    for prog in ("nomalo", "kelbrin", "bench_realconv", "first_prompt", "pair_runs"):
        if not os.access(os.path.join(build, "bin", prog), os.X_OK):
            die(f"{build}/bin/{prog} is missing: build the test preset first")
    groups = args.only.split(",")

    fig = Figures()
    with tempfile.TemporaryDirectory() as work:
        if "conv" in groups:
            conversions(fig, build, args.reps)
        if "startup" in groups:
            startup_instructions(fig, build, work)
            wall_time(fig, build, work, args.pairs)
        if "items" in groups:
            per_item(fig, build, work)
        if "report" in groups:
            report(fig, build, work)

    commit = subprocess.run(["git", "-C", HERE, "rev-parse", "--short", "HEAD"], capture_output=True, text=True)
    out = args.json or os.path.join(build, "figures.json")
    with open(out, "w") as f:
        json.dump({"commit": commit.stdout.strip(), "build": build, "figures": fig.items}, f, indent=1)
        f.write("\n")
    print(f"figures written to {out}")


if __name__ == "__main__":
    main()
