// Runs the console probe (rtprobe.cpp), and checks the error report it
// writes on standard error.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"

namespace console {

inline const std::string kProbe = harness::program("rtprobe");

// Runs the probe with the command-line words `words` and the standard input
// `input`.
inline harness::Result probe(std::vector<std::string> words, std::string_view input, harness::Options options = {})
{
    options.args = std::move(words);
    return harness::run(kProbe, input, options);
}

// The error report: the report line, one or more backtrace lines, an empty line.
inline const std::regex kReport(R"(Runtime error (\d+) at \$[0-9A-F]{16}\r\n(  \$[0-9A-F]{16}[^\r\n]*\r\n)+\r\n)");

// Standard error is the report of the run-time error `code` alone, and the
// exit status is `code`.
inline void expect_report(const harness::Result& r, int code)
{
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m, kReport)) << r.err;
    EXPECT_EQ(std::stoi(m[1]), code);
    EXPECT_EQ(r.status, code);
}

} // namespace console
