// The command-line words of a probe program (the words after the program's
// name). The programs' main routine takes no arguments: the runtime's entry
// calls it as the programs' own, so the probes ask the system for them.
#pragma once

#include <string>
#include <vector>

namespace probe {

std::vector<std::string> words();

// The first word, or "" without one.
std::string first_word();

// Writes `bytes` to standard output at once, around the runtime's channels
// (for what a probe's finalization reports after the channels' last flush).
void write_stdout(const char* bytes, unsigned long count);

} // namespace probe
