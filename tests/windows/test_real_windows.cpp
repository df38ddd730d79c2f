// What only Windows itself shows of the programs: a real console (a
// pseudo-console of the test's own, GetConsoleMode succeeding, a dialogue
// typed at it), the console's UTF-8 code page, the interrupt key, and the
// whole exit codes as cmd.exe and PowerShell see them. Wine gives no
// console to a child of a Windows program and has no PowerShell: there the
// checks that need them are skipped and say so.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "harness.h"

namespace {

using Pseudoconsole = void*;
using CreatePseudoConsoleFn = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, Pseudoconsole*);
using ClosePseudoConsoleFn = void(WINAPI*)(Pseudoconsole);
// PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, which older headers lack.
constexpr DWORD_PTR kPseudoconsoleAttribute = 0x00020016;
constexpr DWORD kWaitMs = 15000;

std::string native_path(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string system_folder()
{
    char dir[MAX_PATH];
    const UINT n = GetSystemDirectoryA(dir, sizeof dir);
    return std::string(dir, n < sizeof dir ? n : 0);
}

// The screen's text without the terminal sequences of the pseudo-console
// (ESC [ ... final byte, ESC ] ... BEL or ESC \, ESC and one byte).
std::string plain_text(std::string_view screen)
{
    std::string text;
    for (size_t i = 0; i < screen.size(); ++i) {
        if (screen[i] != '\x1B') {
            text += screen[i];
            continue;
        }
        if (i + 1 >= screen.size())
            break;
        const char kind = screen[++i];
        if (kind == '[') {
            // A run of blanks may come as a cursor move or an erase.
            size_t count = 0;
            while (i + 1 < screen.size() && !(screen[i + 1] >= 0x40 && screen[i + 1] <= 0x7E)) {
                ++i;
                count = screen[i] >= '0' && screen[i] <= '9' ? count * 10 + static_cast<size_t>(screen[i] - '0') : 0;
            }
            ++i;
            if (i < screen.size() && (screen[i] == 'C' || screen[i] == 'X'))
                text.append(std::min<size_t>(count == 0 ? 1 : count, 200), ' ');
        } else if (kind == ']') {
            while (i + 1 < screen.size() && screen[i + 1] != '\a' && screen[i + 1] != '\x1B')
                ++i;
            ++i;
            if (i < screen.size() && screen[i] == '\x1B')
                ++i;
        }
    }
    return text;
}

// A program in a pseudo-console of its own: what it shows is read from the
// console's output (terminal text), what it reads is typed at the console.
class ConsoleSession {
public:
    // Empty when started; otherwise why not.
    std::string start(const std::string& command_line)
    {
        if (harness::under_wine())
            return "needs Windows: wine gives no console to a child of a Windows program";
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        create_ = reinterpret_cast<CreatePseudoConsoleFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "CreatePseudoConsole")));
        close_ = reinterpret_cast<ClosePseudoConsoleFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "ClosePseudoConsole")));
        if (create_ == nullptr || close_ == nullptr)
            return "needs Windows 10 1809 or later: this system has no pseudo-console";
        HANDLE console_in = nullptr;
        HANDLE console_out = nullptr;
        if (!CreatePipe(&console_in, &typed_, nullptr, 0) || !CreatePipe(&shown_, &console_out, nullptr, 0))
            return "CreatePipe failed, error " + std::to_string(GetLastError());
        const HRESULT made = create_(COORD{120, 50}, console_in, console_out, 0, &console_);
        CloseHandle(console_in);
        CloseHandle(console_out);
        if (FAILED(made))
            return "CreatePseudoConsole failed, " + std::to_string(made);
        reader_ = std::thread([this] {
            char buf[4096];
            DWORD k = 0;
            while (ReadFile(shown_, buf, sizeof buf, &k, nullptr) && k > 0) {
                const std::lock_guard<std::mutex> lock(mutex_);
                screen_.append(buf, k);
            }
        });

        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_.data());
        STARTUPINFOEXA startup{};
        startup.StartupInfo.cb = sizeof startup;
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size) ||
            !UpdateProcThreadAttribute(list, 0, kPseudoconsoleAttribute, console_, sizeof console_, nullptr, nullptr))
            return "the pseudo-console attribute was refused, error " + std::to_string(GetLastError());
        startup.lpAttributeList = list;
        std::string line = command_line;
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, EXTENDED_STARTUPINFO_PRESENT, nullptr,
                            nullptr, &startup.StartupInfo, &child_))
            return "CreateProcess failed, error " + std::to_string(GetLastError());
        CloseHandle(child_.hThread);
        started_ = true;
        return {};
    }

    // Waits until `text` shows on the console; returns whether it did.
    bool wait_for(std::string_view text)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < until) {
            if (screen().find(text) != std::string::npos)
                return true;
            Sleep(20);
        }
        return false;
    }

    void type(std::string_view keys)
    {
        DWORD k = 0;
        WriteFile(typed_, keys.data(), static_cast<DWORD>(keys.size()), &k, nullptr);
    }

    // The exit code of the program, once it has ended (-1 if it had to be
    // ended after the time limit).
    long long finish()
    {
        long long status = -1;
        if (started_) {
            if (WaitForSingleObject(child_.hProcess, kWaitMs) != WAIT_OBJECT_0)
                TerminateProcess(child_.hProcess, 1);
            else {
                DWORD code = 0;
                GetExitCodeProcess(child_.hProcess, &code);
                status = code;
            }
            WaitForSingleObject(child_.hProcess, INFINITE);
            CloseHandle(child_.hProcess);
            started_ = false;
        }
        return status;
    }

    // The console's text, its terminal sequences taken out.
    std::string screen()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return plain_text(screen_);
    }

    ~ConsoleSession()
    {
        finish();
        if (console_ != nullptr)
            close_(console_); // ends the console's output: the reader returns
        if (reader_.joinable())
            reader_.join();
        if (!attributes_.empty())
            DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_.data()));
        for (HANDLE h : {typed_, shown_})
            if (h != nullptr)
                CloseHandle(h);
    }

private:
    CreatePseudoConsoleFn create_ = nullptr;
    ClosePseudoConsoleFn close_ = nullptr;
    Pseudoconsole console_ = nullptr;
    HANDLE typed_ = nullptr;
    HANDLE shown_ = nullptr;
    PROCESS_INFORMATION child_{};
    bool started_ = false;
    std::string attributes_;
    std::thread reader_;
    std::mutex mutex_;
    std::string screen_;
};

std::string quoted(const std::string& path) { return "\"" + native_path(path) + "\""; }

// A command line that starts the programs one after the other at the
// console, each with its standard handles opened on the console itself
// (console_check's run form), whatever handles the runner was given;
// `utf8` sets the console's code pages to 65001 first.
std::string at_console(std::initializer_list<const char*> programs, bool utf8 = false)
{
    std::string line = quoted(harness::program("console_check")) + " run" + (utf8 ? " utf8" : "");
    for (const char* p : programs)
        line += " " + quoted(harness::program(p));
    return line;
}

// Before the programs: a plain program shows that the console is one
// (GetConsoleMode succeeds on its standard input) and how a typed line reads.
TEST(RealConsole, GetConsoleModeSucceedsAndATypedLineReadsWithItsLineEnd)
{
    ConsoleSession s;
    if (const std::string why = s.start(at_console({"console_check"})); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(s.wait_for(", read")) << s.screen();
    s.type("ab\r");
    EXPECT_EQ(s.finish(), 0);
    const std::string screen = s.screen();
    EXPECT_NE(screen.find("console yes"), std::string::npos) << screen;
    EXPECT_NE(screen.find("output console yes"), std::string::npos) << screen;
    EXPECT_NE(screen.find("read 61 62 0D 0A"), std::string::npos) << screen;
}

// nomalo's dialogue typed at a console, each answer after its prompt.
TEST(RealConsole, NomaloDialogueTypedAtTheConsole)
{
    ConsoleSession s;
    if (const std::string why = s.start(at_console({"nomalo"})); !why.empty())
        GTEST_SKIP() << why;
    for (const auto& [prompt, answer] :
         {std::pair{"Taille du tableau =", "2\r"}, std::pair{"case 0 =", "3.5\r"}, std::pair{"case 1 =", "-4.75\r"}}) {
        ASSERT_TRUE(s.wait_for(prompt)) << prompt << "\n" << s.screen();
        s.type(answer);
    }
    ASSERT_TRUE(s.wait_for("Mediane = -6.2500000000000000E-001")) << s.screen();
    s.type("\r");
    EXPECT_EQ(s.finish(), 0);
    const std::string screen = s.screen();
    EXPECT_NE(screen.find("case 0 = -4.7500000000000000E+000"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Runtime error"), std::string::npos) << screen;
}

// A console whose output code page is UTF-8 (65001) may take fewer bytes
// than a write held (it counted characters on older Windows): such a write
// counts as complete. kelbrin shows a brand typed with accents; it must end
// normally, not with 101. console_check first shows the code page set.
TEST(RealConsole, Utf8CodePageShortWriteCountsAsComplete)
{
    ConsoleSession s;
    if (const std::string why = s.start(at_console({"console_check", "kelbrin"}, true)); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(s.wait_for(", read")) << s.screen();
    EXPECT_NE(s.screen().find("output code page 65001, output console yes"), std::string::npos) << s.screen();
    s.type("x\r");
    const char* answers[][2] = {{"Taille du tableau =", "1\r"},
                                {"Marque =", "Citro\xC3\xABn D\xC3\xA9\x65sse \xC3\xA9l\xC3\xA9gante\r"},
                                {"Age =", "3\r"},
                                {"Puissance fiscale =", "5\r"}};
    for (const auto& [prompt, answer] : answers) {
        ASSERT_TRUE(s.wait_for(prompt)) << prompt << "\n" << s.screen();
        s.type(answer);
    }
    ASSERT_TRUE(s.wait_for(">> affichage apres tri <<")) << s.screen();
    s.type("\r");
    EXPECT_EQ(s.finish(), 0) << s.screen();
    EXPECT_EQ(s.screen().find("Runtime error"), std::string::npos) << s.screen();
}

// No console control handler is installed: the interrupt key ends the
// program by the system's default action, with its exit code
// STATUS_CONTROL_C_EXIT (console_check passes it on) and no report. (The fault table's row 217 is for
// that code raised as an exception: Faults Raised.control_c_exit.)
TEST(RealConsole, InterruptKeyEndsByTheSystemsDefaultAction)
{
    ConsoleSession s;
    if (const std::string why = s.start(at_console({"nomalo"})); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(s.wait_for("Taille du tableau =")) << s.screen();
    s.type("\x03");
    EXPECT_EQ(s.finish(), 0xC000013A) << s.screen();
    EXPECT_EQ(s.screen().find("Runtime error"), std::string::npos) << s.screen();
}

struct Shell {
    long long status = -1;
    std::string out;
};

// Runs a command line with standard input empty and standard output
// collected (no console: the shells run as the harness runs a program).
Shell run_line(const std::string& command_line)
{
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    HANDLE in_read = nullptr;
    HANDLE in_write = nullptr;
    Shell shell;
    if (!CreatePipe(&out_read, &out_write, &inheritable, 0) || !CreatePipe(&in_read, &in_write, &inheritable, 0))
        return shell;
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    CloseHandle(in_write);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out_write;
    startup.hStdError = out_write;
    PROCESS_INFORMATION child{};
    std::string line = command_line;
    const bool started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &child) != 0;
    CloseHandle(in_read);
    CloseHandle(out_write);
    if (started) {
        char buf[4096];
        DWORD k = 0;
        while (ReadFile(out_read, buf, sizeof buf, &k, nullptr) && k > 0)
            shell.out.append(buf, k);
        WaitForSingleObject(child.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(child.hProcess, &code);
        shell.status = code;
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
    }
    CloseHandle(out_read);
    return shell;
}

// The probe's words and the exit code each gives: a normal end, a stop
// with its report, and codes that do not fit in 8 bits.
const struct {
    const char* word;
    long long code;
} kExitCodes[] = {{"h:0", 0}, {"e:106", 106}, {"h:256", 256}, {"h:300", 300}, {"e:4097", 4097}, {"h:65535", 65535}};

TEST(WholeExitCodes, AsCmdSeesThem)
{
    const std::string probe = quoted(harness::program("rtprobe"));
    for (const auto& c : kExitCodes) {
        // Delayed expansion reads ERRORLEVEL after the program, not when
        // the line is read.
        const Shell shell = run_line(quoted(system_folder() + "\\cmd.exe") + " /d /v:on /s /c \"" + probe + " " +
                                     c.word + " >nul 2>nul & echo errorlevel !ERRORLEVEL!\"");
        EXPECT_NE(shell.out.find("errorlevel " + std::to_string(c.code) + "\r\n"), std::string::npos)
            << c.word << ": " << shell.out;
        EXPECT_EQ(shell.status, c.code) << c.word;
    }
}

std::string base64(const std::string& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const auto byte = [&](size_t k) {
            return k < bytes.size() ? uint32_t{static_cast<unsigned char>(bytes[k])} : 0u;
        };
        const uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        text += digits[(n >> 18) & 63];
        text += digits[(n >> 12) & 63];
        text += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return text;
}

// A PowerShell script as -EncodedCommand takes it (UTF-16LE, base64), so
// that no quoting of the command line is involved.
std::string encoded_script(const std::string& script)
{
    const int n = MultiByteToWideChar(CP_ACP, 0, script.data(), static_cast<int>(script.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, script.data(), static_cast<int>(script.size()), wide.data(), n);
    std::string bytes;
    for (const wchar_t c : wide) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return base64(bytes);
}

TEST(WholeExitCodes, AsPowerShellSeesThem)
{
    if (harness::under_wine())
        GTEST_SKIP() << "needs Windows: wine has no PowerShell";
    const std::string powershell = system_folder() + "\\WindowsPowerShell\\v1.0\\powershell.exe";
    if (GetFileAttributesA(powershell.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "needs PowerShell: no " << powershell;
    std::string probe = native_path(harness::program("rtprobe"));
    std::string escaped;
    for (const char c : probe)
        escaped += c == '\'' ? std::string("''") : std::string(1, c);
    for (const auto& c : kExitCodes) {
        const std::string script = "& '" + escaped + "' " + c.word + " *> $null; \"exitcode $LASTEXITCODE\"";
        const Shell shell = run_line(quoted(powershell) + " -NoLogo -NoProfile -NonInteractive -EncodedCommand " +
                                     encoded_script(script));
        EXPECT_NE(shell.out.find("exitcode " + std::to_string(c.code) + "\r\n"), std::string::npos)
            << c.word << ": " << shell.out;
    }
}

} // namespace
