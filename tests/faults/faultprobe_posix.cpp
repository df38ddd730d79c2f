// The fault probe's cases of a POSIX system without cases of its own: none
// beyond every platform's (faultprobe.cpp). A system whose faults reach the
// handler in ways of its own adds faultprobe_<os>.cpp, as Linux does.
#include <string>

#include "faultprobe.h"

std::span<const probe::LeafCase> probe::platform_leaves() { return {}; }

void probe::run_platform_case(const std::string&) {}
