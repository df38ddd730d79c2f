#!/usr/bin/env bash
# User-space cost of nomalo per value, in instructions (repeatable, unlike
# time): 100,000 values in ascending order piped in, standard output to
# /dev/null, counted by callgrind. Prints the total per value and the share
# of the real conversions; the rest is the statements, the channels and the
# program's own loops (the sort makes one pass over sorted input).
#
# Usage: bench/nomalo_callgrind.sh [build/release/bin/nomalo] [count]
set -euo pipefail
nomalo=${1:-build/release/bin/nomalo}
count=${2:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$count" >"$work/input" <<'PY'
import random, sys
n = int(sys.argv[1])
rng = random.Random(1)
print(n)
for v in sorted(rng.uniform(-1e6, 1e6) for _ in range(n)):
    print(repr(v))
print()
PY

valgrind --tool=callgrind --callgrind-out-file="$work/out" "$nomalo" <"$work/input" >/dev/null 2>"$work/log"
callgrind_annotate --inclusive=yes "$work/out" >"$work/inclusive" 2>/dev/null

total=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/log")
inclusive() { # the inclusive count of the first function whose name matches $1
    grep -E "$1" "$work/inclusive" | head -n 1 | awk '{gsub(",", "", $1); print $1}'
}
share() { awk -v part="${1:-0}" -v total="$total" -v n="$count" \
    'BEGIN { printf "%8.0f per value  %5.1f%%\n", part / n, 100 * part / total }'; }

str=$(inclusive 'rtl::str_real\(')
val=$(inclusive 'rtl::val_real\(')
flush=$(inclusive 'rtl::FileWriteFunc\(')
printf 'total                  %8.0f per value\n' "$(awk -v t="$total" -v n="$count" 'BEGIN { print t / n }')"
printf 'str_real (2 a value)   '; share "$str"
printf 'val_real               '; share "$val"
printf 'statements, channels,  '; share "$((total - str - val))"
printf '  of which write(2)    '; share "$flush"
