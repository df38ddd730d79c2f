/*
 * Runs the probe program for one word, parses the report from its standard output and derives how
 * far the program was loaded from its link-time addresses, so that return addresses can be matched
 * with the symbol listing.
 */
#include "fault_probe.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace faults {

const Symbols& probe_symbols()
{
    // Filled on the first call and shared by later ones; a listing that cannot be opened leaves
    // the table empty.
    static const Symbols symbols = [] {
        Symbols s;
        FILE* f = std::fopen(harness::build_file("tests/faults/faultprobe.nm").c_str(), "r");
        char line[4096];
        while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr)
            s.add_nm_line(line);
        if (f != nullptr)
            std::fclose(f);
        return s;
    }();
    return symbols;
}

ProbeRun probe(const std::string& word)
{
    static const std::string kProbe = harness::program("faultprobe");
    harness::Options options;
    options.args = {word};
    ProbeRun run;
    run.result = harness::run(kProbe, "", options);
    run.report = parse_report(run.result.out);
    uint64_t anchor = 0;
    // With the anchor at 0x401140 at run time and 0x1140 in the listing, the bias is 0x400000;
    // without an anchor line it stays 0.
    if (probe_value(run.result.out, "anchor", anchor))
        run.bias = anchor - probe_symbols().address_of("probe_null_load");
    return run;
}

void expect_fault_report(const ProbeRun& run, int code, const char* caller, const char* settings)
{
    const Report& r = run.report;
    ASSERT_TRUE(r.found) << run.result.out;
    EXPECT_EQ(r.code, code);
    EXPECT_EQ(run.result.status, code);
    EXPECT_EQ(run.result.err, "");
    uint64_t expected = 0;
    if (probe_value(run.result.out, "expect", expected)) {
        EXPECT_EQ(r.address, expected) << run.result.out;
    }
    EXPECT_LE(r.frames.size(), 16u);
    if (caller != nullptr) {
        // The assertion returns from this function before frames[0] is read from an empty list.
        ASSERT_FALSE(r.frames.empty()) << run.result.out;
        EXPECT_TRUE(names_routine(run.caller(r.frames[0]), caller)) << run.result.out;
    }
    EXPECT_EQ(r.after, std::string("fpu $") + settings + " $" FAULT_SETTINGS_CONTROL "\r\n");
}

} // namespace faults
