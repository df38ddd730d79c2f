// The work budget of a report. Every unit of work the line-information
// reader does is charged to one budget: a value decoded, a span of up to
// kBytesPerUnit bytes scanned for a terminator, a skip or a seek, an entry
// visited or compared, a hash probe, a sort step, refused work included.
// Once the budget is spent every read fails, so that each parser ends at
// once, and the lookups of the report's remaining lines give addresses
// alone.
//
// The budget is granted to the debug file actually used, for the bytes its
// sections take in memory (a compressed section counts at its inflated
// size, which the memory limit bounds): kWorkPerByte units a byte, with
// kMaxReportWork units in all for a report. The search for a debug file
// (the candidates looked at, their section tables, the checksums of those a
// debug link names, the sections read and inflated) runs under an allowance
// of its own (kSearchWork), so that candidates turned away cannot spend
// what the file used is granted; what the search spends is then the
// report's, taken from its kMaxReportWork. So the whole report, searches
// included, does at most kMaxReportWork units of work.
//
// One budget per report: the reader is process-wide and a process writes
// one report, so the budget begins with the reader's module initialization;
// a lookup made outside a report (lookup_in_file) begins one of its own.
#pragma once

#include <cstdint>

namespace rtl {

// A unit pays for a value read, or for a span of this many bytes scanned.
inline constexpr uint64_t kBytesPerUnit = 16;

// Units per byte of the used file's sections. A report of 17 lines needs
// well under one on the debug files of these programs, of the tests'
// samples and of large programs built with -O2 -g, compressed or not.
inline constexpr uint64_t kWorkPerByte = 8;

// Units one report may be granted in all, whatever its files hold: about a
// quarter of a second of the reader's work.
inline constexpr uint64_t kMaxReportWork = uint64_t{1} << 26;

// Units the search for one debug file may take: a table of the largest size
// a candidate may have (16 MiB, a quarter of a million sections) with every
// name scanned, or the checksums of a few candidates of the largest size a
// debug file may have, or its sections inflated to the memory limit.
inline constexpr uint64_t kSearchWork = uint64_t{1} << 24;

struct WorkBudget {
    uint64_t left = 0; // units not yet spent; 0 from the first refusal on
    uint64_t granted = 0;
    bool ran_out = false;        // some work was refused
    uint64_t report_granted = 0; // granted to the report's files in all

    uint64_t spent() const { return granted - left; }
};

inline WorkBudget work_budget;

// Starts a new budget, with nothing granted.
inline void begin_work_budget() { work_budget = WorkBudget{}; }

inline uint64_t saturated_sum(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// Grants `units` outright: for sections handed over in memory, which were
// read by someone else (the tests and the fuzzers), and for a search's
// allowance.
inline void grant_work(uint64_t units)
{
    const uint64_t before = work_budget.granted;
    work_budget.granted = saturated_sum(before, units);
    if (!work_budget.ran_out)
        work_budget.left += work_budget.granted - before;
}

// What is left of a report's kMaxReportWork.
inline uint64_t report_work_left()
{
    return work_budget.report_granted < kMaxReportWork ? kMaxReportWork - work_budget.report_granted : 0;
}

// Grants the budget of a debug file whose sections take `bytes` in memory,
// within what is left of the report's cap.
inline void grant_work_for_file(uint64_t bytes)
{
    const uint64_t wanted = bytes > kMaxReportWork / kWorkPerByte ? kMaxReportWork : bytes * kWorkPerByte;
    const uint64_t left = report_work_left();
    const uint64_t units = wanted < left ? wanted : left;
    work_budget.report_granted += units;
    grant_work(units);
}

// Charges `units`; false, with the budget marked run out, when fewer are
// left. What was left is then given up, so that every later charge fails.
inline bool charge_work(uint64_t units)
{
    if (units > work_budget.left) {
        work_budget.ran_out = true;
        work_budget.granted -= work_budget.left; // counted as spent
        work_budget.left = 0;
        return false;
    }
    work_budget.left -= units;
    return true;
}

// The units a scan of `bytes` bytes costs.
inline uint64_t scan_units(uint64_t bytes) { return 1 + bytes / kBytesPerUnit; }

// Whether `units` could be charged now, without charging them.
inline bool work_affordable(uint64_t units) { return units <= work_budget.left; }

inline bool work_ran_out() { return work_budget.ran_out; }

// Runs the search for a debug file under its own allowance (kSearchWork, or
// what is left of the report's whole when less): the report's budget is set
// aside while it runs, so that a candidate turned away cannot spend what the
// report's lookups were granted. What the search spent is counted after as
// spent by the report, granted from its kMaxReportWork.
struct SearchWorkScope {
    WorkBudget report = work_budget;
    SearchWorkScope()
    {
        const uint64_t left = report_work_left();
        work_budget = WorkBudget{};
        grant_work(kSearchWork < left ? kSearchWork : left);
    }
    ~SearchWorkScope()
    {
        const uint64_t spent = work_budget.spent();
        work_budget = report;
        work_budget.report_granted += spent;
        work_budget.granted += spent; // granted and spent at once
    }
    SearchWorkScope(const SearchWorkScope&) = delete;
    SearchWorkScope& operator=(const SearchWorkScope&) = delete;
};

} // namespace rtl
