// The console operations as Linux shows them: a write cut short by a
// file-size limit, the error numbers of refused reads, the 8-bit exit
// status, and a terminal.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_probe.h"
#include "harness.h"

using console::expect_report;
using console::kProbe;
using console::probe;
using harness::Feed;
using harness::Options;
using harness::Result;
using harness::Sink;

namespace {

// A write that the system takes only in part is a refused write too: a
// file that may not grow past a few bytes takes the first of them.
TEST(Writes, ShortWriteStopsWith101)
{
    struct ShortWrite {
        std::string word;
        unsigned long limit;
        size_t taken;
    };
    // A statement of one buffer, and one whose second buffer is cut short.
    for (const ShortWrite& w : {ShortWrite{"w:hello", 4, 4}, ShortWrite{"W:300", 300, 300}}) {
        Options options;
        options.sink = Sink::file;
        options.limits = {{RLIMIT_FSIZE, w.limit}};
        const Result r = probe({w.word}, "", options);
        EXPECT_EQ(r.out.size(), w.taken) << w.word;
        expect_report(r, 101);
    }
}

TEST(Reads, RefusedReadStopsWithTheSystemErrorNumber)
{
    Options options;
    options.feed = Feed::directory;
    expect_report(probe({"i"}, "", options), 21); // EISDIR
    options.feed = Feed::closed;
    expect_report(probe({"i"}, "", options), 9); // EBADF
}

TEST(Stop, CodesAbove255EndAs255NeverAsZero)
{
    EXPECT_EQ(probe({"h:256"}, "").status, 255);
    EXPECT_EQ(probe({"h:300"}, "").status, 255);
    const Result r = probe({"e:256"}, "");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err.rfind("Runtime error 256 at $", 0), 0u) << r.err;
}

// On a terminal, every write statement is out before the next read waits,
// and the read waits for the line.
TEST(Terminal, PromptIsVisibleBeforeTheReadWaits)
{
    harness::Session s = harness::start_on_terminal(kProbe, {"w:Prompt: ", "i", "l", "w:again ", "l"});
    ASSERT_TRUE(harness::wait_for(s, "Prompt: "));
    EXPECT_TRUE(harness::still_running(s));
    harness::type(s, "41\n");
    ASSERT_TRUE(harness::wait_for(s, "i=41\r\nagain "));
    EXPECT_TRUE(harness::still_running(s));
    harness::type(s, "\n");
    const Result r = harness::finish(s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Prompt: i=41\r\nagain ");
}

} // namespace
