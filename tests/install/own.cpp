// A program with a main of its own on the installed runtime: it writes its
// arguments with printf and std::cout, with no line end, and ends with the
// status its second word gives.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <consolert/console/stop.h>

int main(int argc, char** argv)
{
    std::printf("argc=%d", argc);
    for (int i = 1; i < argc; ++i)
        std::printf(" %s", argv[i]);
    std::cout << " sans endl";
    return argc > 2 ? 5 : 0;
}
