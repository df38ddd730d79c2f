// The runner of the Windows test kit: the black-box checks of the Windows
// suite, compiled from the suite's own sources, run on the programs that
// lie beside it. One line per check (passed, FAILED with where the first
// difference is, skipped with why) and a summary, on standard output and in
// run-tests-report.txt next to the runner, which also holds each failure in
// full; the exit code is the number of failures.
#include <gtest/gtest.h>

#include <windows.h>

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

} // namespace

} // namespace kit

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const std::string folder = harness::kit_folder();
    const std::string report_path = folder + "/run-tests-report.txt";
    FILE* report = std::fopen(report_path.c_str(), "w");
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
    auto* lines = new kit::Lines(report);
    listeners.Append(lines);
    lines->emit("nomalo and kelbrin " KIT_VERSION ": the Windows test kit");
    lines->emit("folder " + folder);
    lines->emit("system " + kit::system_description());
    if (report == nullptr)
        lines->emit("(no report written: " + report_path + " cannot be made)");
    if (folder.find('?') != std::string::npos)
        lines->emit("the folder's name has characters outside the ANSI code page: unpack the kit elsewhere");
    const int ran = RUN_ALL_TESTS();
    const int failures = lines->failed();
    if (report != nullptr)
        std::fclose(report);
    return failures > 0 ? failures : (ran == 0 ? 0 : 1);
}
