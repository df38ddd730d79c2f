// The runner of the Windows test kit: the black-box checks of the Windows
// suite, compiled from the suite's own sources, run on the programs that
// lie beside it. One line per check (passed, FAILED with where the first
// difference is, skipped with why) and a summary, on standard output and in
// run-tests-report.txt next to the runner, which also holds each failure in
// full; the exit code is the number of failures (1 when no check ran). The
// report's head names the date, the system and each program checked by its
// SHA-256. A run that a filter narrows writes run-tests-report-partial.txt
// instead, its first line saying so, and leaves the full report alone.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"

namespace kit {

namespace {

std::vector<std::string> lines_of(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string trimmed(std::string_view s)
{
    const size_t first = s.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string() : std::string(s.substr(first));
}

std::string cut(std::string s, size_t n) { return s.size() <= n ? s : s.substr(0, n) + "..."; }

// The two values of a failed equality ("Expected equality of these
// values:", each expression with its "Which is:" value), or nothing.
bool equality_values(std::string_view message, std::string values[2], std::string names[2])
{
    const std::vector<std::string> lines = lines_of(message);
    size_t i = 0;
    while (i < lines.size() && lines[i].find("Expected equality of these values:") == std::string::npos)
        ++i;
    int found = 0;
    for (++i; i < lines.size(); ++i) {
        const std::string line = trimmed(lines[i]);
        if (line.empty() || line.rfind("With diff:", 0) == 0)
            break;
        if (line.rfind("Which is: ", 0) == 0 && found > 0)
            values[found - 1] = line.substr(10);
        else if (found == 2)
            break;
        else {
            names[found] = line;
            values[found] = line;
            ++found;
        }
    }
    return found == 2;
}

// One line for a failure: where the two values part (the bytes from there,
// as GoogleTest spells them), or the message's first lines.
std::string failure_line(const testing::TestPartResult& part)
{
    std::string values[2];
    std::string names[2];
    const std::string where =
        std::string(part.file_name() ? part.file_name() : "?") + ":" + std::to_string(part.line_number());
    if (equality_values(part.message(), values, names)) {
        size_t at = 0;
        while (at < values[0].size() && at < values[1].size() && values[0][at] == values[1][at])
            ++at;
        const size_t from = at > 12 ? at - 12 : 0;
        return where + ": " + names[0] + " and " + names[1] + " differ at character " + std::to_string(at) + ": " +
               cut(values[0].substr(from), 60) + " | " + cut(values[1].substr(from), 60);
    }
    std::string text;
    for (const std::string& line : lines_of(part.message()))
        if (!trimmed(line).empty())
            text += (text.empty() ? "" : " / ") + trimmed(line);
    return where + ": " + cut(text, 200);
}

std::string base_name(std::string_view path)
{
    const size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

class Lines : public testing::EmptyTestEventListener {
public:
    explicit Lines(FILE* report) : report_(report) {}

    void emit(const std::string& line, bool report_only = false)
    {
        if (!report_only) {
            std::fputs((line + "\n").c_str(), stdout);
            std::fflush(stdout);
        }
        if (report_ != nullptr) {
            std::fputs((line + "\n").c_str(), report_);
            std::fflush(report_);
        }
    }

    void OnTestStart(const testing::TestInfo&) override
    {
        first_failure_.clear();
        details_.clear();
        skip_.clear();
    }

    void OnTestPartResult(const testing::TestPartResult& part) override
    {
        if (part.skipped()) {
            skip_ = trimmed(part.message());
            return;
        }
        if (!part.failed())
            return;
        if (first_failure_.empty())
            first_failure_ = failure_line(part);
        details_ += std::string(part.file_name() ? base_name(part.file_name()) : "?") + ":" +
                    std::to_string(part.line_number()) + "\n" + part.message() + "\n";
    }

    void OnTestEnd(const testing::TestInfo& test) override
    {
        const std::string name = std::string(test.test_suite_name()) + "." + test.name();
        if (test.result()->Failed()) {
            ++failed_;
            emit("FAILED   " + name + ": " + first_failure_);
            for (const std::string& line : lines_of(details_))
                emit("    " + line, true);
        } else if (test.result()->Skipped()) {
            ++skipped_;
            emit("skipped  " + name + ": " + (skip_.empty() ? "(no reason given)" : skip_));
        } else {
            ++passed_;
            emit("passed   " + name);
        }
    }

    void OnTestProgramEnd(const testing::UnitTest&) override
    {
        emit(std::to_string(passed_ + failed_ + skipped_) + " checks: " + std::to_string(passed_) + " passed, " +
             std::to_string(failed_) + " failed, " + std::to_string(skipped_) + " skipped");
    }

    int failed() const { return failed_; }

private:
    FILE* report_;
    std::string first_failure_;
    std::string details_;
    std::string skip_;
    int passed_ = 0;
    int failed_ = 0;
    int skipped_ = 0;
};

// What the report says of the machine it ran on.
std::string system_description()
{
    using GetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    using WineVersionFn = const char*(CDECL*)();
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const auto wine =
        reinterpret_cast<WineVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    const auto version =
        reinterpret_cast<GetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    std::string text;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (version != nullptr && version(&info) == 0)
        text = "Windows " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) +
               " build " + std::to_string(info.dwBuildNumber);
    if (wine != nullptr)
        text += std::string(" (wine ") + wine() + ")";
    return text + ", ANSI code page " + std::to_string(GetACP()) + ", console output code page " +
           std::to_string(GetConsoleOutputCP());
}

// SHA-256 (FIPS 180-4), to name each program checked by its contents: a
// report then tells which build it speaks of.
class Sha256 {
public:
    void add(const unsigned char* p, size_t n)
    {
        length_ += n;
        while (n > 0) {
            const size_t k = std::min(n, 64 - used_);
            std::copy(p, p + k, block_.begin() + static_cast<std::ptrdiff_t>(used_));
            used_ += k;
            p += k;
            n -= k;
            if (used_ == 64) {
                compress();
                used_ = 0;
            }
        }
    }

    std::string hex()
    {
        const uint64_t bits = length_ * 8;
        const unsigned char one = 0x80;
        add(&one, 1);
        const unsigned char zero = 0;
        while (used_ != 56)
            add(&zero, 1);
        for (int i = 7; i >= 0; --i) {
            const auto byte = static_cast<unsigned char>(bits >> (8 * i));
            add(&byte, 1);
        }
        std::string text;
        char digits[9];
        for (const uint32_t word : h_) {
            std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(word));
            text += digits;
        }
        return text;
    }

private:
    static uint32_t rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

    void compress()
    {
        static constexpr uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        uint32_t w[64];
        for (size_t i = 0; i < 16; ++i)
            w[i] = uint32_t{block_[4 * i]} << 24 | uint32_t{block_[4 * i + 1]} << 16 |
                   uint32_t{block_[4 * i + 2]} << 8 | uint32_t{block_[4 * i + 3]};
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t v[8];
        std::copy(h_.begin(), h_.end(), v);
        for (int i = 0; i < 64; ++i) {
            const uint32_t s1 = rotate(v[4], 6) ^ rotate(v[4], 11) ^ rotate(v[4], 25);
            const uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
            const uint32_t t1 = v[7] + s1 + choice + k[i] + w[i];
            const uint32_t s0 = rotate(v[0], 2) ^ rotate(v[0], 13) ^ rotate(v[0], 22);
            const uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
            std::copy_backward(v, v + 7, v + 8);
            v[4] += t1;
            v[0] = t1 + s0 + majority;
        }
        for (int i = 0; i < 8; ++i)
            h_[static_cast<size_t>(i)] += v[i];
    }

    std::array<uint32_t, 8> h_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<unsigned char, 64> block_{};
    size_t used_ = 0;
    uint64_t length_ = 0;
};

// The SHA-256 of a file, or what kept it from being read.
std::string file_sha256(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return "(cannot be read)";
    Sha256 hash;
    unsigned char buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        hash.add(buf, n);
    const bool read_whole = std::feof(f) != 0;
    std::fclose(f);
    return read_whole ? hash.hex() : "(read error)";
}

// The programs the checks start, bin\*.exe beside the runner, by name.
std::vector<std::string> programs_checked(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder + "/bin/*.exe").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.emplace_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// The date and time of the run, in UTC.
std::string utc_now()
{
    SYSTEMTIME t{};
    GetSystemTime(&t);
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u UTC", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return text;
}

} // namespace

} // namespace kit

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the checks runs none and writes no report.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    const std::string folder = harness::kit_folder();
    // A run narrowed by a filter has a report of its own: the full one, the
    // one to send, stays as the last full run left it.
    const std::string filter = GTEST_FLAG_GET(filter);
    const bool partial = filter != "*";
    const std::string report_path = folder + (partial ? "/run-tests-report-partial.txt" : "/run-tests-report.txt");
    FILE* report = std::fopen(report_path.c_str(), "w");
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
    auto* lines = new kit::Lines(report);
    listeners.Append(lines);
    if (partial)
        lines->emit("PARTIAL RUN, only the checks that match --gtest_filter=" + filter +
                    " (the full report is run-tests-report.txt)");
    lines->emit("nomalo and kelbrin " KIT_VERSION ": the Windows test kit");
    lines->emit("date " + kit::utc_now());
    lines->emit("folder " + folder);
    lines->emit("system " + kit::system_description());
    for (const std::string& name : kit::programs_checked(folder))
        lines->emit("program bin\\" + name + " sha256 " + kit::file_sha256(folder + "/bin/" + name));
    if (report == nullptr)
        lines->emit("(no report written: " + report_path + " cannot be made)");
    if (folder.find('?') != std::string::npos)
        lines->emit("the folder's name has characters outside the ANSI code page: unpack the kit elsewhere");
    const int ran = RUN_ALL_TESTS();
    const int failures = lines->failed();
    const int checked = testing::UnitTest::GetInstance()->test_to_run_count();
    if (checked == 0)
        lines->emit("no check matches --gtest_filter=" + filter + ": nothing was checked");
    if (report != nullptr)
        std::fclose(report);
    if (failures > 0)
        return failures;
    return ran == 0 && checked > 0 ? 0 : 1;
}
