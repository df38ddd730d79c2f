/*
 * Checks that a finished run's output, error text and exit status agree with one another and with
 * a reference run. Both judges first reject a run ended by a signal, then compare its output with
 * the reference's and parse the reports through read_report, which fills a Report even when the
 * text stops after a whole line. Problems come back as text and an empty string means success, so
 * callers test for emptiness.
 */
#include "story.h"

namespace story {

namespace {

constexpr std::string_view kReportStart = "Runtime error ";

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool is_hex16(std::string_view s)
{
    if (s.size() != 16)
        return false;
    for (const char c : s)
        if (!is_hex_digit(c))
            return false;
    return true;
}

// Cuts by input bytes before escaping, so the result can be longer than 120 characters.
std::string shown(std::string_view s)
{
    std::string t;
    for (const char c : s.substr(0, 120)) {
        if (c == '\r')
            t += "\\r";
        else if (c == '\n')
            t += "\\n";
        else
            t += c;
    }
    return s.size() > 120 ? t + "..." : t;
}

// "Runtime error N at $XXXXXXXXXXXXXXXX"
bool read_report_line(std::string_view line, int& code)
{
    if (line.substr(0, kReportStart.size()) != kReportStart)
        return false;
    line.remove_prefix(kReportStart.size());
    const size_t at = line.find(" at $");
    // The code needs one to five digits, which keeps the sum below at 99999 or less, within int.
    if (at == 0 || at == std::string_view::npos || at > 5)
        return false;
    code = 0;
    for (const char c : line.substr(0, at)) {
        if (c < '0' || c > '9')
            return false;
        code = code * 10 + (c - '0');
    }
    // " at $" is five characters long. The rest must be exactly 16 digits, so trailing text fails
    // the line too.
    return is_hex16(line.substr(at + 5));
}

// "  $XXXXXXXXXXXXXXXX", then what the line information adds, if anything.
bool is_backtrace_line(std::string_view line)
{
    // The prefix test comes first: it proves the line has three characters, so substr(3, 16)
    // cannot throw. Passing both tests means at least 19 characters, which makes substr(19) valid
    // as well.
    if (line.substr(0, 3) != "  $" || !is_hex16(line.substr(3, 16)))
        return false;
    const std::string_view rest = line.substr(19);
    return rest.empty() || rest.substr(0, 2) == "  " || rest.substr(0, 6) == " line ";
}

std::string status_text(const harness::Result& r)
{
    if (r.signal != 0)
        return "signal " + std::to_string(r.signal);
    return "status " + std::to_string(r.status);
}

std::string run_text(const harness::Result& r)
{
    return status_text(r) + ", stdout \"" + shown(r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0)) +
           "\", stderr \"" + shown(r.err) + "\"";
}

// The text with the digits of every "$" address replaced by 'X', so that
// outputs of runs loaded at different addresses compare.
std::string masked(std::string_view s)
{
    std::string t(s);
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '$')
            continue;
        // Replaces in place, at most 16 digits, so the length never changes and an address cut
        // short is masked as far as it goes: "$00AB" becomes "$XXXX". judge_output_limited relies
        // on this when it compares prefixes.
        for (size_t j = i + 1; j < t.size() && j <= i + 16 && is_hex_digit(t[j]); ++j)
            t[j] = 'X';
    }
    return t;
}

} // namespace

std::string read_report(std::string_view text, Report& report)
{
    // Clears what an earlier call left, so a report without its empty line ends with complete
    // false.
    report = {};
    size_t pos = 0;
    int index = 0;
    while (pos < text.size()) {
        const size_t end = text.find("\r\n", pos);
        if (end == std::string_view::npos)
            return "a line cut in the middle: \"" + shown(text.substr(pos)) + "\"";
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 2;
        if (index++ == 0) {
            if (!read_report_line(line, report.code))
                return "not a report line: \"" + shown(line) + "\"";
        } else if (line.empty()) {
            // The empty line closes the report, so it must also be the last thing in the text.
            report.complete = true;
            if (pos != text.size())
                return "more after the report's end: \"" + shown(text.substr(pos)) + "\"";
        } else if (!is_backtrace_line(line)) {
            return "not a backtrace line: \"" + shown(line) + "\"";
        } else {
            ++report.lines;
        }
    }
    if (index == 0)
        return "no report";
    return {};
}

std::string_view Reference::dialogue() const
{
    // Without a report p is npos and substr gives the whole output. The view points into out and
    // must not outlive this object.
    const size_t p = out.find(kReportStart);
    return std::string_view(out).substr(0, p);
}

Reference reference_run(const std::string& program, std::string_view input, const harness::Options& options)
{
    const harness::Result r = harness::run(program, input, options);
    return {r.out, r.err, r.status};
}

std::string judge(const harness::Result& r, const Reference& ref, std::initializer_list<int> stop_codes)
{
    if (r.signal != 0)
        return "ended by a signal without a report: " + run_text(r);

    const size_t fault_at = r.out.find(kReportStart);
    const std::string_view dialogue = std::string_view(r.out).substr(0, fault_at);
    // A dialogue longer than the reference's fails too, since substr then yields a shorter text.
    if (ref.dialogue().substr(0, dialogue.size()) != dialogue)
        return "the dialogue is not the reference's: " + run_text(r);

    Report fault;
    if (fault_at != std::string::npos) {
        const std::string problem = read_report(std::string_view(r.out).substr(fault_at), fault);
        if (!problem.empty())
            return "fault report: " + problem + "; " + run_text(r);
    }
    Report stop;
    if (!r.err.empty()) {
        const std::string problem = read_report(r.err, stop);
        if (!problem.empty())
            return "standard error: " + problem + "; " + run_text(r);
    }

    // A fault report decides the status even when standard error holds a stop report, which then
    // only has to be well formed.
    if (fault_at != std::string::npos) {
        if (r.status != fault.code)
            return "the status is not the fault report's code: " + run_text(r);
        return {};
    }
    if (!r.err.empty()) {
        bool allowed = stop.code == ref.status;
        for (const int c : stop_codes)
            allowed = allowed || stop.code == c;
        if (!allowed)
            return "a stop with an unexpected code: " + run_text(r);
        if (r.status != stop.code)
            return "the status is not the stop report's code: " + run_text(r);
        return {};
    }
    if (r.status != 0)
        return "ended without any report: " + run_text(r);
    if (r.out != ref.out || ref.status != 0)
        return "a normal end that is not the reference's: " + run_text(r);
    return {};
}

std::string judge_output_limited(const harness::Result& r, const Reference& ref)
{
    if (r.signal != 0)
        return "ended by a signal without a report: " + run_text(r);
    // Masked on both sides because the reference's output may itself hold a fault report, whose
    // addresses differ between runs.
    if (r.out.size() > ref.out.size() || masked(ref.out).compare(0, r.out.size(), masked(r.out)) != 0)
        return "the output is not a prefix of the reference's: " + run_text(r);
    Report stop;
    if (r.status == 101) {
        const std::string problem = read_report(r.err, stop);
        if (!problem.empty() || stop.code != 101 || !stop.complete)
            return "a refused write without its complete report: " + problem + "; " + run_text(r);
        return {};
    }
    if (r.status != ref.status)
        return "neither 101 nor the reference's status: " + run_text(r);
    // Missing output is accepted only when the reference itself ended with a nonzero status.
    if (r.out.size() != ref.out.size() && ref.status == 0)
        return "a normal end with output missing: " + run_text(r);
    Report expected;
    read_report(ref.err, expected);
    // Compares code, completeness and line count instead of text, as addresses may differ.
    // read_report must stay first in the chain, because it fills stop for the tests after it.
    if (ref.err.empty() ? !r.err.empty()
                        : (!read_report(r.err, stop).empty() || stop.code != expected.code ||
                           stop.complete != expected.complete || stop.lines != expected.lines))
        return "standard error is not the reference's: " + run_text(r);
    return {};
}

} // namespace story
