// A program whose run-time error stop lies in routines the compiler inlined:
// `Lire`, a static helper called once, as GCC and clang inline it at -O2,
// and `Borne`, inlined into it. Run as
//
//   inlineprobe        stops in Borne, inlined into Lire, inlined into main
//   inlineprobe deep   stops at the bottom of a recursion whose every frame
//                      holds its call in an inlined routine, `Pas`, so that
//                      each frame gives two lines
//   inlineprobe fault  the same recursion, with a fault at its bottom
#include <cstring>

#include <consolert/console/dynarray.h>

static volatile int Length = 2;
static volatile bool Faulting = false;
static int* volatile NoTarget = nullptr;

[[gnu::always_inline]] static inline int Borne(int index)
{
    rtl::range_check(index, Length); // stop: Borne
    return index;
}

static int Lire(int index)
{
    const int k = Borne(index); // call: Borne
    return k + Length;
}

[[gnu::noinline]] static int Descente(int n);

[[gnu::always_inline]] static inline int Pas(int n)
{
    if (n == 0 && Faulting) {
        // The load is written as an instruction, so that a sanitizer build
        // faults as the others do.
        int value;
        asm volatile("movl (%1), %0" : "=r"(value) : "r"(NoTarget) : "memory"); // fault: Pas
        return value;
    }
    if (n == 0) {
        rtl::range_check(n + 5, Length); // stop: Pas
        return 0;
    }
    return Descente(n - 1) + Length; // call: Descente
}

[[gnu::noinline]] static int Descente(int n)
{
    return Pas(n) + 1; // call: Pas
}

int main(int argc, char** argv)
{
    Faulting = argc > 1 && std::strcmp(argv[1], "fault") == 0;
    if (argc > 1 && (Faulting || std::strcmp(argv[1], "deep") == 0))
        return Descente(12); // call: deep
    return Lire(argc + 4);   // call: Lire
}
