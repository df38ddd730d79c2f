// The second source file of the line-information sample.
#include "helper.h"

static volatile int calls;

[[gnu::noinline]] int helper_add(int a, int b)
{
    calls = calls + 1;
    return a + b;
}
