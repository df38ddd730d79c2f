#!/usr/bin/env python3
"""An exact, slow reference of the real conversions, and the test that holds
the runtime to it bit for bit.

The reference follows the conversion steps with Python's unbounded integers:
the powers of ten are worked out from their definition (the exact power
divided by the power of two that brings it into [2^63, 2^64), rounded to
nearest), every 64-bit product is rounded exactly as the steps round it, and
the digits are the exact digits of the scaled value. It shares no code and no
table with the runtime. So the texts and values it gives are the ones the
steps give, including the rare ones near a midpoint where the steps differ
from the correctly rounded result.

The inputs: random reals of every exponent, values with few significant bits
(exact ties at the 18th digit), values whose scaled value lies near a
midpoint of the 17-digit grid, other widths and decimals; random tokens, and
tokens aimed at the midpoints between neighbouring reals: exact midpoints
with short decimals (exact ties of the 53-bit rounding), midpoints between
subnormals (ties of the second rounding), and midpoints printed with 17 to 40
digits, cut or rounded.

Usage: reference.py DRIVER [--count N] [--seed S]
DRIVER is tests/realconv/reference_driver.cpp built; N scales the number of
cases (default 20000 of each kind).
"""

import argparse
import random
import struct
import subprocess
import sys

# --- Powers of ten ---------------------------------------------------------


def rounded_power(k):
    """(f, e): 2^63 <= f < 2^64 and f = 10^k / 2^e rounded to nearest."""
    num, den = (10 ** k, 1) if k >= 0 else (1, 10 ** -k)
    e = num.bit_length() - den.bit_length() - 64
    while True:
        n, d = (num, den << e) if e >= 0 else (num << -e, den)
        if n < d << 63:
            e -= 1
        elif n >= d << 64:
            e += 1
        else:
            break
    q, r = divmod(n, d)
    assert 2 * r != d, "a power of ten halfway between two significands"
    f = q + (1 if 2 * r > d else 0)
    if f == 1 << 64:
        f, e = 1 << 63, e + 1
    return f, e


CACHED = [rounded_power(18 * i - 450) for i in range(50)]
INVERSE = [rounded_power(-j) for j in range(18)]
LOG10_2 = 0.30102999566398120


def multiply(x, y, normalize):
    """The 64 x 64-bit product rounded half up to 64 bits."""
    f = (x[0] * y[0] + (1 << 63)) >> 64
    e = x[1] + y[1] + 64
    if normalize and f < 1 << 63:
        f, e = f << 1, e - 1
    return f, e


def cached_power10(k):
    i = 0 if k <= -450 else min(-(-(k + 450) // 18), 49)
    return CACHED[i], 18 * i - 450


def k_comp(e):
    p = float(-61 - e) * LOG10_2  # a product of two doubles, as in the runtime
    t = int(p)  # toward zero
    return t + 1 if p > 0 and p != t else t


# --- Text of a real ----------------------------------------------------------


def round_digits(digits, keep, half_up):
    """A list of more than `keep` digits shortened to `keep`; (list, carry)."""
    n = len(digits)
    decider = digits[keep]
    if half_up and decider == 4 and n >= keep + 4 and all(d == 9 for d in digits[keep + 1:n - 2]) \
            and digits[n - 2] >= 8:
        decider = 9
    kept = digits[:keep]
    if decider < 5:
        return kept, False
    if decider == 5 and not half_up:
        if not ((keep > 0 and kept[-1] % 2 == 1) or any(digits[keep + 1:])):
            return kept, False
    while kept and kept[-1] == 9:
        kept.pop()
    if not kept:
        return [1], True
    kept[-1] += 1
    return kept, False


def default_digits(bits):
    """The digit list (at most 17 digits) and the decimal exponent X."""
    field, fraction = (bits >> 52) & 0x7FF, bits & ((1 << 52) - 1)
    if field == 0 and fraction == 0:
        return [], 0
    if field:
        v = ((fraction | 1 << 52) << 11, field - 1086)
    else:
        z = 64 - fraction.bit_length()
        v = (fraction << z, -1074 - z)
    c, k10 = v, 0
    if not -61 <= v[1] <= 0:
        power, k10 = cached_power10(k_comp(v[1]))
        c = multiply(v, power, False)
    b = -c[1]
    assert 0 <= b <= 61 and c[0] >> b >= 2
    digits = [int(ch) for ch in str(c[0] >> b)]
    integer_digits = len(digits)
    rest = c[0] & ((1 << b) - 1)
    while len(digits) < 18 and rest:
        rest *= 10
        digits.append(rest >> b)
        rest &= (1 << b) - 1
    if rest and len(digits) >= 18:
        digits = digits[:18] + [1]
    if len(digits) > 17:
        digits, carry = round_digits(digits, 17, half_up=False)
        integer_digits += carry
    return digits, integer_digits - k10 - 1


def digit_at(digits, p):
    return str(digits[p - 1]) if 1 <= p <= len(digits) else "0"


def exponential(negative, digits, x, count):
    return ("-" if negative else " ") + digit_at(digits, 1) + "." + \
        "".join(digit_at(digits, p) for p in range(2, count + 1)) + \
        "E" + ("-" if x < 0 else "+") + str(abs(x)).rjust(3, "0")


def fixed(negative, digits, x, decimals):
    keep = x + 1 + decimals
    if keep < 0:
        digits = []
    elif len(digits) > keep:
        digits, carry = round_digits(digits, keep, half_up=True)
        x += carry
    integer = "".join(digit_at(digits, p) for p in range(1, x + 2)) if x >= 0 else "0"
    text = ("-" if negative else "") + integer
    if decimals > 0:
        text += "." + "".join(digit_at(digits, x + 1 + j) for j in range(1, decimals + 1))
    return text if len(text) <= 255 else None


def aligned(text, width):
    return " " * max(0, min(width - len(text), 255 - len(text))) + text


def str_real(bits, width, decimals):
    has_width = width > -32767
    w = 0 if width < 0 else min(width, 255)
    negative = bits >> 63 == 1
    if (bits >> 52) & 0x7FF == 0x7FF:
        text = "Nan" if bits & ((1 << 52) - 1) else "-Inf" if negative else "+Inf"
        return aligned(text, w if has_width else 24)
    digits, x = default_digits(bits)
    if not has_width and decimals < 0:
        return exponential(negative, digits, x, 17)
    if decimals >= 0:
        text = fixed(negative, digits, x, min(decimals, 216))
        if text is not None:
            return aligned(text, w if has_width else 0)
        if not has_width:
            return exponential(negative, digits, x, 17)
    count = min(17, max(2, w - 7))
    if len(digits) > count:
        digits, carry = round_digits(digits, count, half_up=True)
        x += carry
    return aligned(exponential(negative, digits, x, count), w)


# --- Value of a token ----------------------------------------------------------

NAN_BITS = 0xFFF8000000000000


def pack(negative, field, fraction):
    return (negative << 63) + (field << 52) + fraction


def is_digit(c):
    return 0x30 <= c <= 0x39


def val_real(token):
    """(bits, error position) of a token given as bytes."""
    n, i = len(token), 0
    while i < n and token[i] == 0x20:
        i += 1
    negative = False
    if i < n and token[i] in b"+-":
        negative, i = token[i] == ord("-"), i + 1
    if i == n:
        return 0, n + 1
    if not (is_digit(token[i]) or token[i] in b".eE"):
        tail = token[i:].lower()
        if tail == b"inf":
            return pack(negative, 2047, 0), 0
        if tail == b"nan":
            return NAN_BITS, 0
        return 0, i + 1

    m, significant, rounding_digit, later_nonzero, adjust = 0, 0, 0, False, 0

    def take(digit, in_fraction):
        nonlocal m, significant, rounding_digit, later_nonzero, adjust
        if significant < 19:
            m = m * 10 + digit
            adjust -= in_fraction
        else:
            if significant == 19:
                rounding_digit = digit
            else:
                later_nonzero |= digit != 0
            adjust += not in_fraction
        significant += 1

    while i < n and token[i] == 0x30:
        i += 1
    while i < n and is_digit(token[i]):
        take(token[i] - 0x30, False)
        i += 1
    if i < n and token[i] == ord("."):
        i += 1
        if significant == 0:
            while i < n and token[i] == 0x30:
                adjust, i = adjust - 1, i + 1
        while i < n and is_digit(token[i]):
            take(token[i] - 0x30, True)
            i += 1
    x = 0
    if i < n:
        if token[i] not in b"eE":
            return 0, i + 1
        i += 1
        if i == n:
            return 0, n + 1
        exponent_negative = False
        if token[i] in b"+-":
            exponent_negative, i = token[i] == ord("-"), i + 1
        while i < n and is_digit(token[i]):
            if x < 100000:
                x = x * 10 + token[i] - 0x30
            i += 1
        if i < n:
            return 0, i + 1
        x = -x if exponent_negative else x

    zero, infinity = pack(negative, 0, 0), pack(negative, 2047, 0)
    if rounding_digit > 5 or (rounding_digit == 5 and (later_nonzero or m & 1)):
        m += 1
    d = adjust + x
    overflow = x >= 100000 or d >= 1000
    underflow = not overflow and (x <= -100000 or d <= -1000)
    if m == 0 or underflow:
        return zero, 0
    if overflow:
        return infinity, 0
    z = 64 - m.bit_length()
    v = (m << z, -z)
    cached, k10 = cached_power10(d)
    if k10 < d:
        return infinity, 0
    j = k10 - d
    if j > 17:
        return zero, 0
    power = cached if j == 0 else INVERSE[j] if k10 == 0 else multiply(cached, INVERSE[j], True)
    if d != 0:
        v = multiply(v, power, True)
    f, e = v
    s = (f >> 11) + (1 if (f >> 10) & 1 and f & 0xFFF != 0x400 else 0)
    b = e + 1086
    if s == 1 << 53:
        s, b = s >> 1, b + 1
    if b >= 2047:
        return infinity, 0
    if b < -52:
        return zero, 0
    if b >= 1:
        return pack(negative, b, s - (1 << 52)), 0
    shift = 1 - b
    half, kept = 1 << (shift - 1), s >> shift
    dropped = s & ((1 << shift) - 1)
    if dropped > half or (dropped == half and kept & 1):
        kept += 1
    return pack(negative, 0, kept), 0


# --- Inputs ------------------------------------------------------------------


def real_of(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def bits_of(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def random_finite(rng):
    """Every exponent field equally likely; an eighth subnormal, an eighth in
    the unscaled range [4, 2^64)."""
    bits = rng.getrandbits(64)
    kind = rng.randrange(8)
    if kind == 0:
        return bits & (1 << 63 | (1 << 52) - 1)
    if kind == 1:
        return bits & (1 << 63 | (1 << 52) - 1) | (1025 + rng.randrange(62)) << 52
    while (bits >> 52) & 0x7FF == 0x7FF:
        bits = rng.getrandbits(64)
    return bits


def exact_fraction(bits):
    """The magnitude as (numerator, power of two)."""
    field, fraction = (bits >> 52) & 0x7FF, bits & ((1 << 52) - 1)
    return (fraction, -1074) if field == 0 else (fraction | 1 << 52, field - 1075)


def near_grid_midpoint(bits, closeness):
    """Whether the value lies within a relative 2^-closeness of a midpoint of
    the 17-digit grid."""
    num, p2 = exact_fraction(bits)
    if num == 0:
        return False
    scaled = (num * 10 ** 400) >> -p2 if p2 < 0 else (num << p2) * 10 ** 400
    x = len(str(scaled)) - 401  # the decimal exponent: floor(log10(value))
    # scaled = value * 10^(16 - x), with 17 digits before the point
    n, d = num * 10 ** max(0, 16 - x) * (1 << max(0, p2)), 10 ** max(0, x - 16) * (1 << max(0, -p2))
    twice = 2 * (n % d)  # twice the fraction, in units of d
    return abs(twice - d) << closeness <= 2 * n


def text_cases(rng, count):
    cases = []
    for _ in range(count):  # random reals, the default form
        cases.append((random_finite(rng), -32767, -1))
    for _ in range(count // 4):  # few significant bits: ties at the 18th digit
        bits = random_finite(rng) & ~((1 << rng.randrange(53)) - 1)
        cases.append((bits, -32767, -1))
    for _ in range(count // 4):  # exact ties in [4, 2^64): 16-digit integers and a quarter, and the like
        shift = rng.randrange(1, 5)
        value = rng.randrange(2 ** (50 - shift), 2 ** (53 - shift)) + rng.randrange(1, 2 ** shift, 2) / 2 ** shift
        cases.append((bits_of(value), -32767, -1))
    found = 0
    while found < count // 4:  # scaled values close to a midpoint of the grid
        bits = random_finite(rng)
        if near_grid_midpoint(bits, 60):
            cases.append((bits, -32767, -1))
            found += 1
    for _ in range(count // 2):  # other widths and decimals
        bits = random_finite(rng) if rng.randrange(4) else rng.getrandbits(64)
        width = rng.choice([-32768, -32767, -32766, -1, 300, 32767]) if rng.randrange(8) == 0 else rng.randrange(-2, 40)
        decimals = rng.choice([-1, 217, 30000]) if rng.randrange(8) == 0 else rng.randrange(-2, 25)
        cases.append((bits, width, decimals))
    specials = [0, 1 << 63, 1, 0x7FEFFFFFFFFFFFFF, 0x000FFFFFFFFFFFFF, 0x0010000000000000, 0x43EFFFFFFFFFFFFF,
                0x43F0000000000000, 0x4010000000000000, 0x400FFFFFFFFFFFFF, 0x7FF0000000000000,
                0xFFF0000000000000, 0x7FF8000000000000, 0xFFF0000000000001]
    cases += [(bits, -32767, -1) for bits in specials]
    return cases


def decimal_text(num, p2, digits, rng):
    """num * 2^p2 (p2 < 0 or not) written with `digits` significant digits,
    cut or rounded, in a random notation."""
    scale = 10 ** 800
    n = num * scale << p2 if p2 >= 0 else (num * scale) >> -p2  # value * 10^800, cut
    s = str(n)
    exponent = len(s) - 801
    head = s[:digits]
    if rng.randrange(2) and len(s) > digits:
        head = str(int(head) + (1 if int(s[digits]) >= 5 else 0))
        if len(head) > digits:
            head, exponent = head[:digits], exponent + 1
    head = head.rstrip("0") or "0"
    style = rng.randrange(3)
    if style == 0:
        return f"{head[0]}.{head[1:]}e{exponent}"
    if style == 1:
        return f"{head}E{exponent - len(head) + 1:+d}"
    return f"0.{head}e{exponent + 1}"


def exact_decimal(num, p2):
    """num * 2^p2 written exactly."""
    if p2 >= 0:
        return str(num << p2)
    digits = str(num * 5 ** -p2)
    point = len(digits) + p2
    if point <= 0:
        return "0." + "0" * -point + digits
    return digits[:point] + "." + digits[point:]


def token_cases(rng, count):
    tokens = []
    for _ in range(count):  # the 17-digit texts of random reals
        tokens.append(f"{real_of(random_finite(rng)):.16e}")
    for _ in range(count // 2):  # random decimals of 1 to 30 digits
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randrange(1, 31)))
        point = rng.randrange(len(digits) + 1)
        sign = rng.choice(["", "-", "+"])
        tokens.append(f"{sign}{digits[:point]}.{digits[point:]}e{rng.randrange(-350, 330) - point}")
    for _ in range(count):  # midpoints between neighbours, 17 to 40 digits
        bits = random_finite(rng) & ~(1 << 63)
        bits = min(bits, 0x7FEFFFFFFFFFFFFE)
        num, p2 = exact_fraction(bits)
        tokens.append(decimal_text(2 * num + 1, p2 - 1, rng.randrange(17, 41), rng))
    for _ in range(count // 2):  # exact midpoints with short decimals: ties of the 53-bit rounding
        p2 = rng.randrange(-10, 12)
        num = rng.randrange(1 << 53, 1 << 54) | 1
        text = exact_decimal(num, p2 - 1)
        if len(text.replace(".", "").lstrip("0")) <= 19:
            tokens.append(text)
    for _ in range(count // 2):  # midpoints between subnormals: ties of the second rounding
        num = 2 * rng.randrange(1 << rng.randrange(1, 52)) + 1
        tokens.append(decimal_text(num, -1075, rng.randrange(17, 26), rng))
    tokens += ["9007199254740993", "9007199254740995", "4503599627370496.5", "4503599627370497.5",
               "2.4703282292062328e-324", "2.4703282292062327e-324", "7.4109846876186982e-324", "1.91e118",
               "-1.7389434899588e-5", "123456789012345678901234567890", "1e400", "1e-400", "", "-", "1e",
               "Infinity", "-nan", "0x10", "1,5", "- 1", "  +iNf", ".", "-.", "e5", "1e+", "0e999999"]
    return [t.encode() for t in tokens]


# --- The test ----------------------------------------------------------------


def run(driver, requests):
    out = subprocess.run([driver], input="".join(requests).encode(), capture_output=True, check=True).stdout
    return out.decode("latin-1").split("\n")[:-1]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("driver")
    parser.add_argument("--count", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=20240611)
    args = parser.parse_args()
    rng = random.Random(args.seed)

    failures = []
    texts = text_cases(rng, args.count)
    answers = run(args.driver, [f"S {bits:016X} {w} {d}\n" for bits, w, d in texts])
    for (bits, width, decimals), answer in zip(texts, answers):
        expected = "[" + str_real(bits, width, decimals) + "]"
        if answer != expected:
            failures.append(f"str_real({width}, {decimals}, bits {bits:016X}): {answer} instead of {expected}")

    tokens = token_cases(rng, args.count)
    for road in "VW":
        answers = run(args.driver, [f"{road} {t.hex()}\n" for t in tokens])
        name = "val_real" if road == "V" else "val_real_by_steps"
        for token, answer in zip(tokens, answers):
            bits, position = val_real(token)
            expected = f"{bits:016X} {position}"
            if answer != expected:
                failures.append(f"{name}({token!r}): {answer} instead of {expected}")

    print(f"{len(texts)} texts and {len(tokens)} tokens against the exact steps: {len(failures)} differences")
    for line in failures[:20]:
        print(line)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
