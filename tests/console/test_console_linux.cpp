// The console operations as Linux shows them: a write cut short by a
// file-size limit, the error numbers of refused reads, the 8-bit exit
// status, a terminal, and standard handles that a parent left non-blocking.
#include <csignal>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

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

// A terminal stopped and continued while the program waits for room to
// write: the write that the stop cut short goes on with the rest, and the
// dialogue loses nothing.
TEST(Terminal, StoppedAndContinuedWhileWritingLosesNothing)
{
    const std::vector<std::string> words(2000, "W:300");
    const std::string line = std::string(300, 'x') + "\r\n";
    harness::Session s = harness::start_on_terminal(kProbe, words);
    // A little is read after each stop, so that the program mostly waits
    // for room when it is stopped.
    char buf[1000];
    for (;;) {
        kill(s.pid, SIGSTOP);
        usleep(1000);
        kill(s.pid, SIGCONT);
        pollfd fd{s.master, POLLIN, 0};
        if (poll(&fd, 1, 5000) <= 0)
            break;
        const ssize_t k = read(s.master, buf, sizeof buf);
        if (k <= 0)
            break;
        s.screen.append(buf, static_cast<size_t>(k));
    }
    const Result r = harness::finish(s);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string expected;
    for (size_t i = 0; i < words.size(); ++i)
        expected += line;
    EXPECT_TRUE(r.out == expected) << r.out.size() << " bytes of " << expected.size();
}

const std::string kNonblocking = harness::program("nonblocking");

// Standard input and output left non-blocking by the parent, on pipes that
// it reads and fills slowly: each read finds no data at first and each long
// output finds the pipe full; the dialogue waits and gives the bytes of a
// run on blocking pipes.
TEST(NonBlockingHandles, DialogueIsThatOfBlockingOnes)
{
    struct Dialogue {
        const char* name;
        std::vector<std::string> words;
        std::string input;
    };
    const Dialogue dialogues[] = {
        {"read_waits_for_data", {"w:Taille = ", "i", "l", "n:7", "l"}, "41\n\n"},
        {"write_waits_for_room", {"W:200000", "n:1"}, ""},
        {"both", {"W:100000", "w:? ", "i", "l", "W:100000", "s", "l"}, "12\nab\n"},
    };
    for (const Dialogue& d : dialogues) {
        const Result plain = probe(d.words, d.input);
        ASSERT_EQ(plain.status, 0) << d.name << plain.err;
        Options options;
        options.args = {"pipes", kProbe};
        options.args.insert(options.args.end(), d.words.begin(), d.words.end());
        const Result r = harness::run(kNonblocking, d.input, options);
        EXPECT_EQ(r.status, 0) << d.name << r.err;
        EXPECT_EQ(r.err, "") << d.name;
        EXPECT_TRUE(r.out == plain.out) << d.name << ": " << r.out.size() << " bytes of " << plain.out.size();
    }
}

// The same on a terminal: the read waits for the line typed, and the output
// that fills the terminal waits until it is read.
TEST(NonBlockingHandles, TerminalDialogueWaits)
{
    harness::Session s = harness::start_on_terminal(kNonblocking, {"set", kProbe, "w:Prompt: ", "i", "l", "W:100000"});
    ASSERT_TRUE(harness::wait_for(s, "Prompt: "));
    EXPECT_TRUE(harness::still_running(s));
    harness::type(s, "41\n");
    // Nothing read for a while: the terminal fills and the program waits.
    usleep(200000);
    EXPECT_TRUE(harness::still_running(s, 0));
    const Result r = harness::finish(s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == "Prompt: i=41\r\n" + std::string(100000, 'x') + "\r\n") << r.out.size() << " bytes";
}

// What main returns is the exit status as Linux carries it: 8 bits, and
// beyond them 255, as for a stop's code. A stop's report on a file that
// standard output shares comes after the text that C's streams held.
TEST(Main, StatusBeyond255AndReportAfterTheTextOnASharedFile)
{
    for (const char* value : {"300", "-1"}) {
        Options options;
        options.args = {"return", value};
        EXPECT_EQ(harness::run(harness::program("mainprobe"), "", options).status, 255) << value;
    }
    Options options;
    options.prefix = {"sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
    options.args = {"stop"};
    const Result r = harness::run(harness::program("mainprobe"), "", options);
    const std::string text = "argc=2 stop envp=yes sans endl";
    EXPECT_EQ(r.out.substr(0, text.size()), text);
    EXPECT_NE(r.out.find("Runtime error 106 at $", text.size()), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 106);
}

// Inside the C library the fault leaves its streams alone: the text printf
// held is not written.
TEST(Main, FaultInsidePrintfLeavesTheStreamsAlone)
{
    Options options;
    options.args = {"printf-fault"};
    const Result r = harness::run(harness::program("mainprobe"), "", options);
    EXPECT_EQ(r.out.rfind("Runtime error 216 at $", 0), 0u) << r.out;
    EXPECT_EQ(r.status, 216);
}

} // namespace
