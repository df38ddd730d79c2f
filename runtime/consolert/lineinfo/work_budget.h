// The work budget of a report. Every unit of work the line-information
// reader does is charged to one budget: a byte decoded, a byte scanned for a
// terminator, a step of a skip or a seek, an entry visited or compared, a
// byte checksummed or decompressed, refused work included. The budget grows
// only with the bytes read from debug files (kWorkPerByteRead units for each
// byte), so the work of a report is at most a fixed multiple of its input,
// whatever that input claims. Once the budget is spent every read fails, so
// that each parser ends at once, and the lookups of the report's remaining
// lines give addresses alone.
//
// One budget per report: the reader is process-wide and a process writes
// one report, so the budget begins with the reader's module initialization;
// a lookup made outside a report (lookup_in_file) begins one of its own.
#pragma once

#include <cstdint>

namespace rtl {

// Units per byte read. A report of 17 lines needs at most 7 on the debug
// files of these programs and of the tests' samples, and 37 on that of a
// large program (thousands of routines) with zstd-compressed sections, whose
// bytes read are few for the work they hold.
inline constexpr uint64_t kWorkPerByteRead = 128;

struct WorkBudget {
    uint64_t granted = 0;
    uint64_t spent = 0;
    bool ran_out = false; // some work was refused
};

inline WorkBudget work_budget;

// Starts a new budget, with nothing granted.
inline void begin_work_budget() { work_budget = WorkBudget{}; }

// Grants the budget for `bytes` read from a debug file.
inline void grant_work_for_read(uint64_t bytes)
{
    const uint64_t units = bytes > UINT64_MAX / kWorkPerByteRead ? UINT64_MAX : bytes * kWorkPerByteRead;
    work_budget.granted = units > UINT64_MAX - work_budget.granted ? UINT64_MAX : work_budget.granted + units;
}

// Grants `units` outright: for sections handed over in memory, which were
// read by someone else (the tests and the fuzzers).
inline void grant_work(uint64_t units)
{
    work_budget.granted = units > UINT64_MAX - work_budget.granted ? UINT64_MAX : work_budget.granted + units;
}

// Charges `units`; false, with nothing charged and the budget marked run
// out, when fewer are left.
inline bool charge_work(uint64_t units)
{
    if (work_budget.ran_out || units > work_budget.granted - work_budget.spent) {
        work_budget.ran_out = true;
        return false;
    }
    work_budget.spent += units;
    return true;
}

// Whether `units` could be charged now, without charging them.
inline bool work_affordable(uint64_t units)
{
    return !work_budget.ran_out && units <= work_budget.granted - work_budget.spent;
}

inline bool work_ran_out() { return work_budget.ran_out; }

} // namespace rtl
