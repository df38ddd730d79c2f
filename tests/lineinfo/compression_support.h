// Whether the runtime under test inflates a compressed sample: it reads
// zlib and zstd sections only when their headers were found as it was
// configured (LINEINFO_READS_ZLIB, LINEINFO_READS_ZSTD). A test of a sample
// it cannot read is skipped with the reason.
#pragma once

#include <string>

namespace lineinfo_test {

// Empty when the runtime reads the sample `name`; otherwise why not.
inline std::string unreadable_compression(const std::string& name)
{
    if (name.find("zstd") != std::string::npos && !LINEINFO_READS_ZSTD)
        return "the runtime was configured without zstd.h (libzstd-dev): it does not inflate " + name;
    if (name.find("zlib") != std::string::npos && !LINEINFO_READS_ZLIB)
        return "the runtime was configured without zlib.h (zlib1g-dev): it does not inflate " + name;
    return {};
}

} // namespace lineinfo_test
