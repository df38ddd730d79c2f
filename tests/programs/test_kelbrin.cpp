// kelbrin seen from outside: the dialogue's bytes, the taxes in single
// precision, the stable sort of whole records, and the stops.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "harness.h"

using harness::crlf;
using harness::Result;

namespace {

const std::string kKelbrin = harness::program("kelbrin");

Result kelbrin(std::string_view input, harness::Options options = {}) { return harness::run(kKelbrin, input, options); }

// The typed and displayed forms are kept apart because they can differ: an age typed as 4294967301
// is displayed as 5.
struct Car {
    std::string brand;
    std::string age; // as typed
    std::string cv;
    std::string shown_age; // as displayed
    std::string shown_cv;
    std::string tax; // default real form
};

// Assumes age and cv are displayed as typed; a caller expecting otherwise changes the shown field
// afterwards. The tax is the caller's expectation, not computed here.
Car car(std::string brand, std::string age, std::string cv, std::string tax)
{
    return {brand, age, cv, age, cv, std::move(tax)};
}

// Builds the input from the typed fields: the count, three lines per car, then a blank line for
// which dialogue() has no prompt. No cars gives "0\n\n".
std::string answers(const std::vector<Car>& cars)
{
    std::string s = std::to_string(cars.size()) + "\n";
    for (const Car& c : cars)
        s += c.brand + "\n" + c.age + "\n" + c.cv + "\n";
    return s + "\n";
}

// Typed answers do not appear in the output, so the three prompts run together and the next car's
// heading follows on the same line. Only the number of cars matters.
std::string entry(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += "Saisie d'une voiture :\r\nMarque = Age = Puissance fiscale = ";
    return s;
}

// Uses the displayed fields, never the typed ones. With no cars the two heading lines remain.
std::string list(const std::vector<Car>& cars)
{
    std::string s = "Liste des voitures\n******************\n";
    for (const Car& c : cars)
        s += "Affichage d'une voiture :Marque = " + c.brand + "\nAge = " + c.shown_age +
             "\nPuissance fiscale = " + c.shown_cv + "\nTaxe = " + c.tax + "\n";
    return crlf(s);
}

// The whole dialogue for cars entered in one order and sorted into another.
std::string dialogue(const std::vector<Car>& entered, const std::vector<Car>& sorted)
{
    return "Taille du tableau = " + crlf(">> saisie <<\n") + entry(entered.size()) + crlf(">> affichage <<\n") +
           list(entered) + crlf(">> trier <<\n>> affichage apres tri <<\n") + list(sorted);
}

// The caller spells out the sorted order; sorting here would hide a mistake in the program's own
// order.
void expect_run(const std::vector<Car>& entered, const std::vector<Car>& sorted)
{
    const Result r = kelbrin(answers(entered));
    EXPECT_EQ(r.out, dialogue(entered, sorted));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// A string shorter than the prefix compares unequal instead of throwing, since the position is 0.
bool starts_with(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The tax is 5 per year of age plus 30 per unit of cv: 3*5 + 5*30 = 165 and 2*5 + 4*30 = 130, so
// the sort has to swap the two.
TEST(Kelbrin, TwoCarsByteForByte)
{
    const Car berline = car("Berline", "3", "5", " 1.6500000000000000E+002");
    const Car citadine = car("Citadine", "2", "4", " 1.3000000000000000E+002");
    expect_run({berline, citadine}, {citadine, berline});
}

TEST(Kelbrin, NoCarAndOneCar)
{
    expect_run({}, {});
    const Car one = car("Coupe", "1", "2", " 6.5000000000000000E+001");
    expect_run({one}, {one});
}

// Taxes whose single-precision steps show: the age and horsepower converted,
// the products and the sum each rounded to 32 bits.
struct TaxRow {
    // Becomes the test's suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    const char* age; // as typed
    const char* cv;
    const char* shown_age;
    const char* tax;
};

// googletest finds this by argument-dependent lookup and prints the name in place of the row's raw
// bytes.
void PrintTo(const TaxRow& row, std::ostream* os) { *os << row.name; }

class KelbrinTaxes : public ::testing::TestWithParam<TaxRow> {};

TEST_P(KelbrinTaxes, InSinglePrecision)
{
    const TaxRow& row = GetParam();
    Car c = car("X", row.age, row.cv, row.tax);
    // Has to follow car(), which filled shown_age with the typed age.
    c.shown_age = row.shown_age;
    expect_run({c}, {c});
}

// A tax that is not negative starts with a blank where the minus sign would stand.
const TaxRow kTaxes[] = {
    {"zero", "0", "0", "0", " 0.0000000000000000E+000"},
    {"negative_age", "-2", "1", "-2", " 2.0000000000000000E+001"},
    {"negative_tax", "-10", "1", "-10", "-2.0000000000000000E+001"},
    // 16777217 is no single-precision value: 83886080, not 83886085.
    {"age_rounded_when_converted", "16777217", "0", "16777217", " 8.3886080000000000E+007"},
    // 16777225 lies halfway between two single-precision values: the even one.
    {"product_rounded_to_even", "3355445", "0", "3355445", " 1.6777224000000000E+007"},
    // Both converted to 2^31: 75161927680, not 75161927645.
    {"largest_age_and_horsepower", "2147483647", "2147483647", "2147483647", " 7.5161927680000000E+010"},
    // An age typed as 2^32 + 5 is stored as 5.
    {"age_keeps_its_low_32_bits", "4294967301", "0", "5", " 2.5000000000000000E+001"},
};

INSTANTIATE_TEST_SUITE_P(Table, KelbrinTaxes, ::testing::ValuesIn(kTaxes),
                         [](const auto& instance) { return std::string(instance.param.name); });

// 6*5 and 1*30 both give 30, so a sort that also swapped equal neighbours would show B first.
TEST(Kelbrin, EqualTaxesKeepTheirOrder)
{
    const Car a = car("A", "6", "0", " 3.0000000000000000E+001");
    const Car b = car("B", "0", "1", " 3.0000000000000000E+001");
    expect_run({a, b}, {a, b});
    // Different exact taxes that round to the same single-precision value.
    const Car c = car("C", "16777217", "0", " 8.3886080000000000E+007");
    // Exactly, C owes 83886085 and D 83886080: comparing unrounded taxes would put D first.
    const Car d = car("D", "16777216", "0", " 8.3886080000000000E+007");
    expect_run({c, d}, {c, d});
}

// Brand, age and cv differ in all three cars, so a field left behind by a swap shows in the second
// list.
TEST(Kelbrin, WholeRecordsMove)
{
    const Car t300 = car("Trois", "60", "0", " 3.0000000000000000E+002");
    const Car t200 = car("Deux", "4", "6", " 2.0000000000000000E+002");
    const Car t100 = car("Un", "2", "3", " 1.0000000000000000E+002");
    expect_run({t300, t200, t100}, {t100, t200, t300});
}

// The taxes rise from 35 to 65 to 95, so sorting leaves the order alone and only the brands' bytes
// are at stake.
TEST(Kelbrin, BrandsAreBytesAsTyped)
{
    const Car blanks = car("  Berline ", "1", "1", " 3.5000000000000000E+001");
    const Car empty = car("", "1", "2", " 6.5000000000000000E+001");
    // A hex escape takes every hex digit that follows; the "n" and the closing quote end these
    // two.
    const Car high = car("Citro\xEBn\tC\xE9", "1", "3", " 9.5000000000000000E+001");
    expect_run({blanks, empty, high}, {blanks, empty, high});
}

// The 45 bytes beyond the limit must be dropped with their line: if they stayed in the input, they
// would be read as the age instead of 7.
TEST(Kelbrin, LongBrandKeepsItsFirst255Bytes)
{
    const std::string typed(300, 'm');
    const Result r = kelbrin("1\n" + typed + "\n7\n1\n\n");
    Car shown = car(std::string(255, 'm'), "7", "1", " 6.5000000000000000E+001");
    EXPECT_EQ(r.out, dialogue({shown}, {shown}));
    EXPECT_EQ(r.status, 0);
}

// Missing numbers count as 0 without an error, unlike text that is no number. The two empty cars,
// taxed 0, sort before Berline's 165.
TEST(Kelbrin, InputEndingEarlyLeavesEmptyCars)
{
    const Result r = kelbrin("3\nBerline\n3\n5\n");
    const Car first = car("Berline", "3", "5", " 1.6500000000000000E+002");
    const Car none = car("", "0", "0", " 0.0000000000000000E+000");
    EXPECT_EQ(r.out, dialogue({first, none, none}, {none, none, first}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// Answers that stop the program: what it wrote before, the code, the report.
struct StopRow {
    const char* name;
    std::string input;
    std::string out;
    int status;
};

void PrintTo(const StopRow& row, std::ostream* os) { *os << row.name; }

class KelbrinStops : public ::testing::TestWithParam<StopRow> {};

// The status is checked twice, as exit code and as the number in the report; the address after "$"
// is left open.
TEST_P(KelbrinStops, WithTheCodeAndItsReport)
{
    const StopRow& row = GetParam();
    const Result r = kelbrin(row.input);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.status, row.status);
    EXPECT_TRUE(starts_with(r.err, "Runtime error " + std::to_string(row.status) + " at $")) << r.err;
}

// Must stay above kStops, whose rows copy it during initialization in order of definition.
const std::string kSizePrompt = "Taille du tableau = ";

// 2147483648 does not fit in 32 signed bits and wraps to -2147483648, hence the same 201 as for
// -1.
const StopRow kStops[] = {
    {"age_not_a_number", "1\nBerline\nabc\n",
     kSizePrompt + crlf(">> saisie <<\n") + "Saisie d'une voiture :\r\nMarque = Age = ", 106},
    {"negative_size", "-1\n", kSizePrompt, 201},
    {"size_2_pow_31_kept_as_negative", "2147483648\n", kSizePrompt, 201},
    {"size_not_a_number", "x\n", kSizePrompt, 106},
};

INSTANTIATE_TEST_SUITE_P(Table, KelbrinStops, ::testing::ValuesIn(kStops),
                         [](const auto& instance) { return std::string(instance.param.name); });

// The chain runs from the innermost routine out to main, then one bare address. regex_match covers
// the whole report, so an extra line fails, and the quoted statements must match the program's
// sources.
TEST(Kelbrin, ReportNamesEachRoutineOfTheChain)
{
    const auto line = harness::backtrace_line_pattern;
    const Result r = kelbrin("1\nBerline\nabc\n");
    EXPECT_EQ(r.status, 106);
    EXPECT_TRUE(std::regex_match(
        r.err, std::regex("Runtime error 106 at \\$[0-9A-F]{16}\r\n" +
                          line("SaisieVoiture", "kelbrin/uvoiture.cpp", "readln(get_input(), V.Age);") +
                          line("SaisieTab", "kelbrin/utableauvoiture.cpp", "uvoiture::SaisieVoiture(T[I]);") +
                          line("main", "kelbrin/kelbrin.cpp", "utableauvoiture::SaisieTab(T);") +
                          "  \\$[0-9A-F]{16}\r\n\r\n")))
        << r.err;
}

TEST(Kelbrin, SizeTooLargeToAllocateStopsWith203)
{
    if (const std::string why = harness::allocation_limit_unavailable(); !why.empty())
        GTEST_SKIP() << why << "; SizeBeyondAnyMemoryStopsWith203 stands for it";
    // The limit of 2^30 lies well below the 2.6 GB requested, so the allocation fails whatever
    // memory the machine has.
    const harness::Options options = harness::allocation_limit(1ul << 30);
    const Result r = kelbrin("10000000\n", options); // 2.6 GB of records
    EXPECT_EQ(r.out, "Taille du tableau = ");
    EXPECT_EQ(r.status, 203);
    EXPECT_TRUE(starts_with(harness::without_allocation_warnings(r.err), "Runtime error 203 at $")) << r.err;
}

} // namespace
