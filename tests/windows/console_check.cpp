// What the console dialogues stand on, shown by a plain Windows program:
// whether its standard input is a console (GetConsoleMode), the console's
// output code page, whether its standard output is a console too, and the
// bytes of one ReadFile of a typed line.
//
//   console_check                         shows them
//   console_check run [utf8] PROGRAM...   starts each PROGRAM in turn at
//                                         this process's console
//
// The second form starts each program with its standard handles opened on
// the console itself (CONIN$ and CONOUT$, with read and write access, as a
// console gives them to a program started at it), whatever handles this
// process was given, and exits with the last one's exit code. With utf8 the
// console's input and output code pages become 65001 first. The interrupt
// key is left to the programs: this process takes it and goes on waiting.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

BOOL WINAPI keep_waiting(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

HANDLE open_console(const char* name)
{
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                       OPEN_EXISTING, 0, nullptr);
}

int run_at_console(int count, char** programs, bool utf8)
{
    if (utf8 && (!SetConsoleOutputCP(65001) || !SetConsoleCP(65001))) {
        std::fprintf(stderr, "console_check: SetConsoleOutputCP(65001) failed, error %lu\n", GetLastError());
        return 125;
    }
    SetConsoleCtrlHandler(keep_waiting, TRUE);
    HANDLE in = open_console("CONIN$");
    HANDLE out = open_console("CONOUT$");
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "console_check: no console to open, error %lu\n", GetLastError());
        return 125;
    }
    DWORD code = 0;
    for (int i = 0; i < count; ++i) {
        std::string line = std::string("\"") + programs[i] + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = out;
        startup.hStdError = out;
        PROCESS_INFORMATION child{};
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
            std::fprintf(stderr, "console_check: cannot start %s, error %lu\n", programs[i], GetLastError());
            return 126;
        }
        WaitForSingleObject(child.hProcess, INFINITE);
        GetExitCodeProcess(child.hProcess, &code);
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
    }
    return static_cast<int>(code);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "run") == 0) {
        const bool utf8 = argc >= 3 && std::strcmp(argv[2], "utf8") == 0;
        const int first = utf8 ? 3 : 2;
        return run_at_console(argc - first, argv + first, utf8);
    }
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    const bool console = GetConsoleMode(in, &mode) != 0;
    const bool output_console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
    std::printf("console %s, output code page %u, output console %s, read", console ? "yes" : "no",
                GetConsoleOutputCP(), output_console ? "yes" : "no");
    std::fflush(stdout);
    char line[64];
    DWORD got = 0;
    const bool read = ReadFile(in, line, sizeof line, &got, nullptr) != 0;
    for (DWORD i = 0; read && i < got; ++i)
        std::printf(" %02X", static_cast<unsigned char>(line[i]));
    std::printf("\n");
    return 0;
}
