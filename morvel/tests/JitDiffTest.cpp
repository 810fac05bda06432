// The translator against the interpreter on random 68K programs (JitBlocks.h): each program runs
// by the interpreter alone and with translation thresholds 1, 2 and 3, each run on a thread of its
// own, and every run must end with the same result, registers, SR, PC, reports and memory.
//
// The suite runs a fixed seed and a modest count; MORVEL_JIT_DIFF_SEED and MORVEL_JIT_DIFF_CASES
// ask for other or longer runs (the seed is printed). Program i of a seed depends on nothing else,
// so MORVEL_JIT_DIFF_FIRST=i with MORVEL_JIT_DIFF_CASES=1 runs one failing case again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "JitBlocks.h"
#include "M68kTestKit.h"
#include "common/tests/ProgramTempFolder.h"

namespace morvel::test {
namespace {

using namespace jitblocks;

uint32_t EnvNumber(const char* name, uint32_t fallback) {
    const char* v = std::getenv(name);
    return v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 0)) : fallback;
}

std::string Disassembly(const Program& p, uint32_t base) {
    const std::string file = vantor::testing::ProgramTempFolder() + "/jit-diff.bin";
    std::ofstream out(file, std::ios::binary);
    for (uint16_t w : p.code) {
        const char bytes[2] = {static_cast<char>(w >> 8), static_cast<char>(w)};
        out.write(bytes, 2);
    }
    out.close();
    char vma[16];
    std::snprintf(vma, sizeof vma, "0x%x", base + p.codeStart);
    return RunCommand("m68k-linux-gnu-objdump -D -b binary -m m68k:68000 --adjust-vma=" + std::string(vma) +
                      " " + file + " | tail -n +8");
}

// Runs the program by the interpreter and translated; "" when every run agrees.
std::string Compare(Machine& m, const Program& p) {
    static Outcome want, got;  // their memory is reused from case to case
    m.Load(p);
    m.Run(0, &want);
    std::string failures;
    for (uint32_t threshold : {1u, 2u, 3u}) {
        m.Run(threshold, &got);
        const std::string d = Difference(want, got, m.Base());
        if (!d.empty()) failures += "translation threshold " + std::to_string(threshold) + ":\n" + d;
    }
    return failures;
}

class JitDiffTest : public MorvelTest {};

TEST_F(JitDiffTest, RandomProgramsEndAsInterpreted) {
    Machine m;
    ASSERT_TRUE(m.Ready());
    const uint32_t seed = EnvNumber("MORVEL_JIT_DIFF_SEED", 9600);
    const uint32_t first = EnvNumber("MORVEL_JIT_DIFF_FIRST", 0);
    const uint32_t count = EnvNumber("MORVEL_JIT_DIFF_CASES", 1500);
    std::printf("jit differential: seed %u, cases %u to %u\n", seed, first, first + count - 1);
    int failures = 0;
    for (uint32_t i = first; i < first + count && failures < 3; ++i) {
        SeededChoices choices(seed ^ (i * 0x9E3779B9u));
        const Program p = MakeProgram(choices, m.Base());
        if (std::getenv("JITDBG"))
            std::fprintf(stderr, "case %u base %x\n%s%s", i, m.Base(), Listing(p).c_str(),
                         Disassembly(p, m.Base()).c_str());
        const std::string d = Compare(m, p);
        if (d.empty()) continue;
        ++failures;
        ADD_FAILURE() << "seed " << seed << ", case " << i << ":\n"
                      << d << Listing(p) << Disassembly(p, m.Base());
    }
}

// Every class of instruction that reads an operand through (An)+ or -(An) and reads or writes An
// itself (and the same with A7), right after a MOVEA that leaves An in the translator's hands,
// with its sizes and neighbours varied; every long of the data holds its own address + 4, so that
// a compare against An before or after its step comes out differently.
TEST_F(JitDiffTest, SteppedRegisterPatternsEndAsInterpreted) {
    Machine m;
    ASSERT_TRUE(m.Ready());
    for (uint32_t kind = 0; kind < SteppedKinds(); ++kind)
        for (uint32_t variant = 0; variant < 24; ++variant) {
            const uint32_t v = variant * 0x2F6B1u + kind;
            const Program p = SteppedProgram(kind, v, m.Base());
            const std::string d = Compare(m, p);
            EXPECT_EQ(d, "") << "pattern " << kind << ", variant " << v << ":\n"
                             << Listing(p) << Disassembly(p, m.Base());
            if (!d.empty()) break;
        }
}

}  // namespace
}  // namespace morvel::test
