// A small program for the line-information tests: a few routines that call
// each other, one of them in a namespace, one in a second source file in a
// directory of its own, and one split into a hot and a cold piece. Those
// are not inlined, so that each has its own code range; Lecture holds two
// helpers inlined into it, one inside the other, twice; Profond and
// Moins_Profond hold helpers nested 41 and 21 levels deep.
#include "sample_lib/helper.h"

namespace sample {

[[gnu::noinline]] int twice(int x)
{
    volatile int y = x;
    return helper_add(y, y);
}

} // namespace sample

// A rarely taken path: GCC moves it out into a piece of its own
// (Checked.cold), so that the routine's code lies in two ranges.
[[gnu::cold, gnu::noinline]] void report_negative(int x)
{
    volatile int sink = x;
    (void)sink;
}

[[gnu::noinline]] int Checked(int x)
{
    if (__builtin_expect(x < 0, 0)) {
        report_negative(x);
        report_negative(-x);
        return 0;
    }
    return x + 1;
}

[[gnu::noinline]] int Saisie(int n)
{
    int sum = 0;
    for (int i = 0; i < n; ++i)
        sum += sample::twice(i);
    if (sum > 1000)
        sum = helper_add(sum, -1000);
    return sum;
}

[[gnu::always_inline]] static inline int Borne(int i, int n) { return helper_add(i < n ? i : n - 1, 0); }

[[gnu::always_inline]] static inline int Lire(const volatile int* t, int i, int n)
{
    const int k = Borne(i, n);
    return t[k] + helper_add(k, 1);
}

[[gnu::noinline]] int Lecture(int n)
{
    volatile int t[4] = {1, 2, 3, 4};
    return Lire(t, n, 4) + Lire(t, n + 1, 4);
}

// Helpers inlined N levels deep, one inside the other.
template <int N>
[[gnu::always_inline]] inline int Niveau(int x)
{
    return Niveau<N - 1>(x) + N;
}

template <>
[[gnu::always_inline]] inline int Niveau<0>(int x)
{
    return helper_add(x, 1);
}

[[gnu::noinline]] int Profond(int x) { return Niveau<40>(x); }

[[gnu::noinline]] int Moins_Profond(int x) { return Niveau<20>(x); }

int main(int argc, char**)
{
    int total = Saisie(Checked(argc + 2)) + Lecture(argc) + Profond(argc) + Moins_Profond(argc);
    total += sample::twice(total);
    return total & 1;
}
