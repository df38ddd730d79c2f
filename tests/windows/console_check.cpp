// What the console dialogues stand on, shown by a plain Windows program:
// whether its standard input is a console (GetConsoleMode), the console's
// output code page, and the bytes of one ReadFile of a typed line.
#include <windows.h>

#include <cstdio>

int main()
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    const bool console = GetConsoleMode(in, &mode) != 0;
    std::printf("console %s, output code page %u, read", console ? "yes" : "no", GetConsoleOutputCP());
    std::fflush(stdout);
    char line[64];
    DWORD got = 0;
    const bool read = ReadFile(in, line, sizeof line, &got, nullptr) != 0;
    for (DWORD i = 0; read && i < got; ++i)
        std::printf(" %02X", static_cast<unsigned char>(line[i]));
    std::printf("\n");
    return 0;
}
