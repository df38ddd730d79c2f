// The machine code the floating-point rules depend on: the sort compares with
// the ordered instruction (it faults on a NaN), the median really adds in 64
// bits, and the tax multiplies and adds in single precision without fusing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "harness.h"

namespace {

// The disassembly of the function whose demangled name starts with `name`.
std::string disassembly(const char* program, const std::string& name)
{
    const std::string command = "objdump -d -C --no-show-raw-insn " + harness::program(program);
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return {};
    std::string all;
    char buf[65536];
    size_t k;
    while ((k = fread(buf, 1, sizeof buf, p)) > 0)
        all.append(buf, k);
    pclose(p);
    // The function's own header line, "ADDRESS <name...>:", not a call to it.
    size_t start = 0;
    do {
        start = all.find(" <" + name, start + 1);
        if (start == std::string::npos)
            return {};
    } while (all[all.find('\n', start) - 1] != ':');
    const size_t end = all.find("\n\n", start);
    return all.substr(start, end - start);
}

bool has(const std::string& code, const char* instruction)
{
    return code.find(std::string("\t") + instruction + " ") != std::string::npos;
}

TEST(Codegen, SortComparesWithTheOrderedInstruction)
{
    const std::string code = disassembly("nomalo", "utableau::Tri_Bulles(");
    ASSERT_FALSE(code.empty());
    EXPECT_TRUE(has(code, "comisd")) << code;
    EXPECT_FALSE(has(code, "ucomisd")) << code;
}

TEST(Codegen, MedianAddsThenHalves)
{
    const std::string code = disassembly("nomalo", "utableau::Mediane(");
    ASSERT_FALSE(code.empty());
    EXPECT_TRUE(has(code, "addsd")) << code;
    EXPECT_TRUE(has(code, "mulsd")) << code;
}

TEST(Codegen, TaxInSinglePrecisionWithoutFusedMultiplyAdd)
{
    const std::string code = disassembly("kelbrin", "uvoiture::TaxeVoiture(");
    ASSERT_FALSE(code.empty());
    EXPECT_TRUE(has(code, "mulss")) << code;
    EXPECT_TRUE(has(code, "addss")) << code;
    EXPECT_TRUE(has(code, "cvtss2sd")) << code;
    EXPECT_EQ(code.find("vfmadd"), std::string::npos) << code;
    EXPECT_EQ(code.find("fmadd"), std::string::npos) << code;
}

} // namespace
