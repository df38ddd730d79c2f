// A small program for the line-information tests: a few routines that call
// each other, one of them in a namespace and one in a second source file in
// a directory of its own. None is inlined, so that every routine has its own
// code range.
#include "sample_lib/helper.h"

namespace sample {

[[gnu::noinline]] int twice(int x)
{
    volatile int y = x;
    return helper_add(y, y);
}

} // namespace sample

[[gnu::noinline]] int Saisie(int n)
{
    int sum = 0;
    for (int i = 0; i < n; ++i)
        sum += sample::twice(i);
    if (sum > 1000)
        sum = helper_add(sum, -1000);
    return sum;
}

int main(int argc, char**)
{
    int total = Saisie(argc + 3);
    total += sample::twice(total);
    return total & 1;
}
