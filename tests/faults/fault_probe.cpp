#include "fault_probe.h"

#include <cstdio>

namespace faults {

const Symbols& probe_symbols()
{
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
    if (probe_value(run.result.out, "anchor", anchor))
        run.bias = anchor - probe_symbols().address_of("probe_null_load");
    return run;
}

} // namespace faults
