// The harness on Windows: CreateProcess with the child's standard handles
// given in its start-up information. A piped input is a Windows pipe, so
// that the child's read after the last byte fails with ERROR_BROKEN_PIPE as
// it does on Windows; the exit status is the child's whole exit code
// (GetExitCodeProcess).
#include "harness.h"
#include "harness_paths.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <thread>

namespace harness {

namespace {

// Bounds the wait for the child process in run.
constexpr DWORD kRunTimeoutMs = 30000;

[[noreturn]] void die(const char* what)
{
    char text[200];
    std::snprintf(text, sizeof text, "harness: %s failed, error %lu", what, GetLastError());
#ifdef CONSOLE_KIT_PATHS
    // The kit goes on with its other checks: this one fails, saying why.
    throw std::runtime_error(text);
#else
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    std::_Exit(127);
#endif
}

// Handles made with this can pass to a child, since run creates the process with handle
// inheritance on.
SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

// A pipe whose `child_end` (0: reading, 1: writing) the child inherits.
void make_pipe(HANDLE ends[2], int child_end)
{
    if (!CreatePipe(&ends[0], &ends[1], &inheritable, 0))
        die("CreatePipe");
    // CreatePipe made both ends inheritable. A child that also held the harness's end, say the
    // writing end of its own input, would keep that pipe open and not see it end.
    SetHandleInformation(ends[1 - child_end], HANDLE_FLAG_INHERIT, 0);
}

// A pipe in message mode: each WriteFile of the child arrives as one
// message, which one ReadFile of the reading end takes whole.
void message_pipe(HANDLE ends[2])
{
    static unsigned count = 0;
    char name[96];
    // The process id and the counter keep names apart, both between harness processes and between
    // calls in one.
    std::snprintf(name, sizeof name, "\\\\.\\pipe\\harness-%lu-%u", GetCurrentProcessId(), count++);
    // The null security attributes keep the reading end from the child; the writing end opened
    // below is inheritable.
    ends[0] = CreateNamedPipeA(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                               65536, 65536, 0, nullptr);
    if (ends[0] == INVALID_HANDLE_VALUE)
        die("CreateNamedPipe");
    ends[1] = CreateFileA(name, GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr);
    if (ends[1] == INVALID_HANDLE_VALUE)
        die("CreateFile (message pipe)");
}

// A new file that goes away when its last handle is closed, in the user's
// folder for temporary files. The wide-character calls take that folder's
// name whatever it holds: a profile named outside the ANSI code page
// ("Łukasz" on a French Windows) has no ANSI spelling.
HANDLE temporary_file()
{
    wchar_t dir[MAX_PATH + 1];
    wchar_t path[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH || GetTempFileNameW(dir, L"har", 0, path) == 0)
        die("GetTempFileName");
    HANDLE f = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        die("CreateFile (temporary)");
    return f;
}

void rewind(HANDLE f)
{
    LARGE_INTEGER zero{};
    SetFilePointerEx(f, zero, nullptr, FILE_BEGIN);
}

std::string file_text(HANDLE f)
{
    // The child wrote through the same file object and left its position behind the last byte.
    rewind(f);
    std::string text;
    char buf[65536];
    DWORD k = 0;
    while (ReadFile(f, buf, sizeof buf, &k, nullptr) && k > 0)
        text.append(buf, k);
    return text;
}

// One word of a command line as the C runtime's start-up splits it again.
void append_quoted(std::string& line, const std::string& word)
{
    if (!line.empty())
        line += ' ';
    // An empty word needs quotes, or it would vanish from the line. A word without blanks or
    // quotes goes in as it is, backslashes included.
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) {
        line += word;
        return;
    }
    line += '"';
    size_t backslashes = 0;
    for (const char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them. Before a quote they are doubled and
        // one more escapes the quote: the word a\"b has one, so three are written, giving
        // "a\\\"b".
        line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, '\\');
    line += '"';
}

std::string native_path(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// The caller's environment with `entries` (ASCII) added, as CreateProcess
// takes it with CREATE_UNICODE_ENVIRONMENT: wide characters, so that the
// child's TEMP and the rest keep names the ANSI code page cannot spell.
std::wstring environment_block(const std::vector<std::string>& entries)
{
    std::wstring block;
    wchar_t* current = GetEnvironmentStringsW();
    for (const wchar_t* p = current; *p != L'\0'; p += std::wcslen(p) + 1)
        block.append(p, std::wcslen(p) + 1);
    FreeEnvironmentStringsW(current);
    for (const std::string& e : entries) {
        block.append(e.begin(), e.end());
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// A pipe ends here when ReadFile fails, after the last writing handle has been closed.
void read_all(HANDLE from, std::string& into)
{
    char buf[65536];
    DWORD k = 0;
    while (ReadFile(from, buf, sizeof buf, &k, nullptr) && k > 0)
        into.append(buf, k);
}

} // namespace

bool under_wine()
{
    // wine's ntdll exports this function and that of Windows does not. The answer is looked up
    // once and kept.
    static const bool wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

std::string allocation_limit_unavailable()
{
    if (under_wine())
        return "needs Windows: wine accepts a job's limit on the memory of its processes but does not enforce it";
    return {};
}

std::string full_device_unavailable()
{
    if (under_wine())
        return {};
    return "needs wine: Windows has no device that refuses every write (a pipe without a reader stands for it)";
}

std::string kit_folder()
{
    static const std::string folder = [] {
        char path[MAX_PATH + 1];
        const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
        std::string p(path, n < sizeof path ? n : 0);
        for (char& c : p)
            if (c == '\\')
                c = '/';
        return p.substr(0, p.find_last_of('/'));
    }();
    return folder;
}

Options allocation_limit(unsigned long bytes)
{
    Options options;
    options.address_space_limit = bytes; // taken as the job's process memory limit
    return options;
}

Result run(const std::string& program, std::string_view input, const Options& options)
{
    if (!options.limits.empty() || !options.prefix.empty())
        die("resource limits and prefix commands (Linux only)");

    HANDLE in[2] = {nullptr, nullptr};
    HANDLE out[2] = {nullptr, nullptr};
    HANDLE err[2] = {nullptr, nullptr};
    HANDLE in_file = nullptr;
    HANDLE out_file = nullptr;
    make_pipe(err, 1);

    HANDLE child_in = nullptr;
    switch (options.feed) {
    case Feed::pipe:
        make_pipe(in, 0);
        child_in = in[0];
        break;
    case Feed::file: {
        in_file = temporary_file();
        DWORD k = 0;
        if (!WriteFile(in_file, input.data(), static_cast<DWORD>(input.size()), &k, nullptr) || k != input.size())
            die("WriteFile (input file)");
        rewind(in_file);
        child_in = in_file;
        break;
    }
    case Feed::closed: child_in = nullptr; break;
    case Feed::directory:
        in_file = CreateFileA(native_path(CONSOLE_SOURCE_DIR).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inheritable, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (in_file == INVALID_HANDLE_VALUE)
            die("CreateFile (directory)");
        child_in = in_file;
        break;
    }

    HANDLE child_out = nullptr;
    switch (options.sink) {
    case Sink::pipe:
        make_pipe(out, 1);
        child_out = out[1];
        break;
    case Sink::closed_pipe:
        make_pipe(out, 1);
        CloseHandle(out[0]);
        out[0] = nullptr;
        child_out = out[1];
        break;
    case Sink::full:
        // wine maps the build machine's file system to drive Z:.
        out_file = CreateFileA("Z:\\dev\\full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                               OPEN_EXISTING, 0, nullptr);
        if (out_file == INVALID_HANDLE_VALUE)
            die("CreateFile (Z:\\dev\\full, a full device: under wine only)");
        child_out = out_file;
        break;
    case Sink::file:
        out_file = temporary_file();
        child_out = out_file;
        break;
    case Sink::messages:
        message_pipe(out);
        child_out = out[1];
        break;
    }

    std::string line;
    append_quoted(line, native_path(program));
    for (const std::string& a : options.args)
        append_quoted(line, a);
    std::wstring environment = options.env.empty() ? std::wstring() : environment_block(options.env);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in;
    startup.hStdOutput = child_out;
    startup.hStdError = err[1];
    PROCESS_INFORMATION child{};
    HANDLE job = nullptr;
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    if (options.address_space_limit != 0) {
        job = CreateJobObjectA(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
        limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        limit.ProcessMemoryLimit = options.address_space_limit;
        if (job == nullptr || !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limit, sizeof limit))
            die("job memory limit");
        flags |= CREATE_SUSPENDED;
    }
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, flags,
                        environment.empty() ? nullptr : environment.data(), nullptr, &startup, &child))
        die("CreateProcess");
    if (job != nullptr) {
        if (!AssignProcessToJobObject(job, child.hProcess))
            die("AssignProcessToJobObject");
        ResumeThread(child.hThread);
    }
    CloseHandle(child.hThread);
    // The child holds its own handles now.
    for (HANDLE h : {in[0], out[1], err[1]})
        if (h != nullptr)
            CloseHandle(h);

    Result r;
    std::thread error_reader([&] { read_all(err[0], r.err); });
    // The input is written once the output's reader has left, when it is
    // to leave; at once otherwise.
    HANDLE input_may_go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const bool reader_leaves = options.reader_leaves_after != 0 && out[0] != nullptr;
    std::thread input_writer([&, input_end = in[1]] {
        if (input_end == nullptr)
            return;
        if (reader_leaves)
            WaitForSingleObject(input_may_go, INFINITE);
        size_t done = 0;
        while (done < input.size()) {
            DWORD k = 0;
            if (!WriteFile(input_end, input.data() + done, static_cast<DWORD>(input.size() - done), &k, nullptr))
                break;
            done += k;
        }
        CloseHandle(input_end);
    });
    std::thread output_reader([&, output_end = out[0]] {
        if (output_end == nullptr)
            return;
        char buf[65536];
        DWORD k = 0;
        while (ReadFile(output_end, buf, sizeof buf, &k, nullptr) && k > 0) {
            r.out.append(buf, k);
            if (options.sink == Sink::messages)
                r.writes.emplace_back(buf, k);
            if (reader_leaves && r.out.size() >= options.reader_leaves_after)
                break;
        }
        CloseHandle(output_end);
        SetEvent(input_may_go);
    });
    const bool in_time = WaitForSingleObject(child.hProcess, kRunTimeoutMs) == WAIT_OBJECT_0;
    if (!in_time) {
        TerminateProcess(child.hProcess, 9);
        WaitForSingleObject(child.hProcess, INFINITE);
    }
    SetEvent(input_may_go);
    output_reader.join();
    input_writer.join();
    error_reader.join();
    if (!in_time)
        r.err += "\n[harness: time limit reached, child killed]";
    CloseHandle(err[0]);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    r.status = static_cast<int>(code);
    CloseHandle(child.hProcess);
    CloseHandle(input_may_go);
    if (job != nullptr)
        CloseHandle(job);
    if (out_file != nullptr) {
        if (options.sink == Sink::file)
            r.out = file_text(out_file);
        CloseHandle(out_file);
    }
    if (in_file != nullptr)
        CloseHandle(in_file);
    return r;
}

SyscallCounts count_syscalls(const std::string&, std::string_view, Options)
{
    return {}; // strace counts the system calls of Linux programs
}

} // namespace harness
