// A small exact integer for the tests: non-negative, fixed capacity, with
// just the operations needed to compare values of the form n * 2^a * 10^b.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace realconv_test {

struct BigInt {
    static constexpr int kLimbs = 128; // 4096 bits
    uint32_t limb[kLimbs];
    int size = 0; // limbs in use, the top one non-zero

    BigInt() = default;
    explicit BigInt(uint64_t v) { set(v); }

    void set(uint64_t v)
    {
        size = 0;
        while (v != 0) {
            limb[size++] = static_cast<uint32_t>(v);
            v >>= 32;
        }
    }

    bool is_zero() const { return size == 0; }

    void mul_small(uint32_t m)
    {
        uint64_t carry = 0;
        for (int i = 0; i < size; ++i) {
            const uint64_t t = static_cast<uint64_t>(limb[i]) * m + carry;
            limb[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0)
            push(static_cast<uint32_t>(carry));
        if (m == 0)
            size = 0;
    }

    void add_small(uint32_t a)
    {
        uint64_t carry = a;
        for (int i = 0; i < size && carry != 0; ++i) {
            const uint64_t t = static_cast<uint64_t>(limb[i]) + carry;
            limb[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0)
            push(static_cast<uint32_t>(carry));
    }

    void mul_pow10(int k)
    {
        for (; k >= 9; k -= 9)
            mul_small(1000000000u);
        static constexpr uint32_t kSmall[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
        mul_small(kSmall[k]);
    }

    void shift_left(int bits)
    {
        if (size == 0 || bits == 0)
            return;
        const int words = bits / 32, rest = bits % 32;
        if (size + words + 1 > kLimbs)
            std::abort();
        limb[size + words] = 0;
        for (int i = size - 1; i >= 0; --i) {
            const uint64_t t = static_cast<uint64_t>(limb[i]) << rest;
            limb[i + words + 1] |= static_cast<uint32_t>(t >> 32);
            limb[i + words] = static_cast<uint32_t>(t);
        }
        for (int i = 0; i < words; ++i)
            limb[i] = 0;
        size += words + 1;
        trim();
    }

    void add(const BigInt& b)
    {
        const int n = size > b.size ? size : b.size;
        uint64_t carry = 0;
        for (int i = 0; i < n; ++i) {
            const uint64_t t = static_cast<uint64_t>(i < size ? limb[i] : 0) + (i < b.size ? b.limb[i] : 0) + carry;
            limb[i] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        size = n;
        if (carry != 0)
            push(static_cast<uint32_t>(carry));
    }

    // *this -= b, which must not exceed *this.
    void sub(const BigInt& b)
    {
        int64_t borrow = 0;
        for (int i = 0; i < size; ++i) {
            int64_t t = static_cast<int64_t>(limb[i]) - (i < b.size ? b.limb[i] : 0) - borrow;
            borrow = t < 0;
            limb[i] = static_cast<uint32_t>(t + (borrow << 32));
        }
        trim();
    }

    static int compare(const BigInt& a, const BigInt& b)
    {
        if (a.size != b.size)
            return a.size < b.size ? -1 : 1;
        for (int i = a.size - 1; i >= 0; --i)
            if (a.limb[i] != b.limb[i])
                return a.limb[i] < b.limb[i] ? -1 : 1;
        return 0;
    }

private:
    void push(uint32_t v)
    {
        if (size >= kLimbs)
            std::abort();
        limb[size++] = v;
    }
    void trim()
    {
        while (size > 0 && limb[size - 1] == 0)
            --size;
    }
};

// n * 2^p2 * 10^p10.
struct Scaled {
    BigInt n;
    int p2 = 0;
    int p10 = 0;
};

// The integer s * 2^(s.p2 - p2) * 10^(s.p10 - p10), for p2 <= s.p2 and
// p10 <= s.p10.
inline BigInt rescale(const Scaled& s, int p2, int p10)
{
    BigInt r = s.n;
    r.mul_pow10(s.p10 - p10);
    r.shift_left(s.p2 - p2);
    return r;
}

inline int compare(const Scaled& a, const Scaled& b)
{
    const int p2 = a.p2 < b.p2 ? a.p2 : b.p2;
    const int p10 = a.p10 < b.p10 ? a.p10 : b.p10;
    return BigInt::compare(rescale(a, p2, p10), rescale(b, p2, p10));
}

// Whether |a - b| * 2^bits <= a + c * 2^bits: b lies within a relative
// bound 2^-bits of a plus an absolute bound c.
inline bool within_bound(const Scaled& a, const Scaled& b, int bits, const Scaled& c)
{
    int p2 = a.p2 < b.p2 ? a.p2 : b.p2;
    int p10 = a.p10 < b.p10 ? a.p10 : b.p10;
    if (!c.n.is_zero()) {
        p2 = p2 < c.p2 ? p2 : c.p2;
        p10 = p10 < c.p10 ? p10 : c.p10;
    }
    BigInt x = rescale(a, p2, p10);
    BigInt y = rescale(b, p2, p10);
    BigInt diff;
    if (BigInt::compare(x, y) >= 0) {
        diff = x;
        diff.sub(y);
    } else {
        diff = y;
        diff.sub(x);
    }
    diff.shift_left(bits);
    if (!c.n.is_zero()) {
        BigInt extra = rescale(c, p2, p10);
        extra.shift_left(bits);
        x.add(extra);
    }
    return BigInt::compare(diff, x) <= 0;
}

// The exact value of a finite non-negative real given by its bits; an
// infinity counts as 2^1024 (the next power the format would reach).
inline Scaled exact_value(uint64_t bits)
{
    bits &= ~(uint64_t{1} << 63);
    const int field = static_cast<int>(bits >> 52);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    Scaled s;
    if (field == 2047) {
        s.n.set(1);
        s.p2 = 1024;
    } else if (field == 0) {
        s.n.set(fraction);
        s.p2 = -1074;
    } else {
        s.n.set(fraction | (uint64_t{1} << 52));
        s.p2 = field - 1075;
    }
    return s;
}

} // namespace realconv_test
