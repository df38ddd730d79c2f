// What the Linux build alone can show of the two programs: the system calls
// of a dialogue, counted by strace, the dialogues on a terminal, and writes
// refused by a file-size limit.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <sys/resource.h>

#include "harness.h"

using harness::Result;

namespace {

const std::string kNomalo = harness::program("nomalo");
const std::string kKelbrin = harness::program("kelbrin");

// The whole dialogue costs one write(2) per write statement: the size prompt,
// one prompt per value, per listing 3 frame lines + 2 statements per element
// (label, value) + 1, then "Mediane = " and the median; and, from a file,
// one read(2) for input shorter than 256 bytes.
TEST(Nomalo, OneWritePerStatement)
{
    harness::Options options;
    options.feed = harness::Feed::file;
    const harness::SyscallCounts c = harness::count_syscalls(kNomalo, "4\n3.5\n-4.75\n10\n1.25\n\n", options);
    if (!c.counted)
        GTEST_SKIP() << "strace is not installed";
    EXPECT_EQ(c.result.status, 0);
    const int n = 4;
    EXPECT_EQ(c.writes, 1 + n + 2 * (3 + 2 * n + 1) + 2);
    EXPECT_EQ(c.reads, 1);
}

// As a person at a terminal sees it: each prompt is out before the answer is
// typed, and the program waits for the final line before it ends.
TEST(Nomalo, OnATerminal)
{
    harness::Session s = harness::start_on_terminal(kNomalo);
    ASSERT_TRUE(harness::wait_for(s, "Taille du tableau = "));
    EXPECT_TRUE(harness::still_running(s));
    harness::type(s, "2\n");
    ASSERT_TRUE(harness::wait_for(s, "case 0 = "));
    harness::type(s, "1.5\n");
    ASSERT_TRUE(harness::wait_for(s, "case 1 = "));
    harness::type(s, "-1\n");
    ASSERT_TRUE(harness::wait_for(s, "Mediane =  2.5000000000000000E-001\r\n"));
    EXPECT_TRUE(harness::still_running(s));
    harness::type(s, "\n");
    const Result r = harness::finish(s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST(Kelbrin, OnATerminalEachPromptPrecedesItsAnswer)
{
    harness::Session s = harness::start_on_terminal(kKelbrin);
    for (auto [prompt, answer] : {std::pair{"Taille du tableau = ", "1\n"}, std::pair{"Marque = ", "Berline\n"},
                                  std::pair{"Age = ", "3\n"}, std::pair{"Puissance fiscale = ", "5\n"}}) {
        ASSERT_TRUE(harness::wait_for(s, prompt)) << prompt;
        EXPECT_TRUE(harness::still_running(s));
        harness::type(s, answer);
    }
    ASSERT_TRUE(harness::wait_for(s, ">> affichage apres tri <<"));
    ASSERT_TRUE(harness::wait_for(s, "Taxe =  1.6500000000000000E+002\r\n"));
    EXPECT_TRUE(harness::still_running(s));
    harness::type(s, "\n");
    EXPECT_EQ(harness::finish(s).status, 0);
}

// A write refused inside a car's display block names the display routine,
// then the listing and the main routine, whichever statement of the block
// it is: the block's routine keeps its own frame.
TEST(Kelbrin, RefusedWriteInTheDisplayNamesIt)
{
    const auto line = harness::backtrace_line_pattern;
    const std::string input = "1\nBerline\n3\n5\n\n";
    harness::Options to_file;
    to_file.sink = harness::Sink::file;
    const Result whole = harness::run(kKelbrin, input, to_file);
    ASSERT_EQ(whole.status, 0);
    const std::string block = "Liste des voitures\r\n******************\r\nAffichage d'une voiture :";
    // Each statement, with the output of the first listing before its write.
    const std::pair<const char*, std::string> refused[] = {
        {"writeln(get_output(), V.Marque);", block + "Marque = "},
        {"writeln(get_output(), TaxeVoiture(V));",
         block + "Marque = Berline\r\nAge = 3\r\nPuissance fiscale = 5\r\nTaxe = "},
    };
    for (const auto& [statement, before] : refused) {
        harness::Options limited = to_file;
        limited.limits = {{RLIMIT_FSIZE, whole.out.find(before) + before.size()}};
        const Result r = harness::run(kKelbrin, input, limited);
        EXPECT_EQ(r.status, 101) << statement;
        EXPECT_TRUE(std::regex_match(
            r.err, std::regex("Runtime error 101 at \\$[0-9A-F]{16}\r\n" +
                              line("AffichageVoiture", "kelbrin/uvoiture.cpp", statement) +
                              line("AfficherTab", "kelbrin/utableauvoiture.cpp", "uvoiture::AffichageVoiture(T[I]);") +
                              line("main", "kelbrin/kelbrin.cpp", "utableauvoiture::AfficherTab(T);") +
                              "  \\$[0-9A-F]{16}\r\n\r\n")))
            << statement << "\n"
            << r.err;
    }
}

} // namespace
