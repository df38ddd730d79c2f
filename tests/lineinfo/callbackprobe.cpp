// A program whose fault lies ten callbacks deep in the C library's qsort:
// each comparison sorts a small array again, until the tenth, which loads
// through a null pointer. The fault's report alternates between the
// program's frames and the C library's.
#include <cstdlib>

static int* volatile NoTarget = nullptr;
static volatile int Depth = 0;

// Kept whole, one routine of one name (GCC would otherwise split it).
#if defined(__clang__)
#define KEPT_WHOLE gnu::noinline
#else
#define KEPT_WHOLE gnu::noipa
#endif

[[KEPT_WHOLE]] static int Compare(const void* a, const void* b)
{
    Depth = Depth + 1;
    if (Depth == 10) {
        // The load is written as an instruction, so that a sanitizer build
        // faults as the others do.
        int value;
        asm volatile("movl (%1), %0" : "=r"(value) : "r"(NoTarget) : "memory"); // fault: Compare
        return value;
    }
    int inner[2] = {2, 1};
    std::qsort(inner, 2, sizeof inner[0], Compare); // call: qsort
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}

int main()
{
    int values[2] = {2, 1};
    std::qsort(values, 2, sizeof values[0], Compare); // call: main
    return values[0];
}
