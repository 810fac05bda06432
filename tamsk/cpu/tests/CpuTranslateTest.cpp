// ARM and Thumb code translated into host code against the same code interpreted: random runs of
// data processing, multiplies, memory accesses and branches under every condition (with
// instructions the translator leaves to the interpreter mixed in), placed inside a page and across
// a page boundary, must leave the same visible state (registers of every mode, status, fault status
// and address, data and code pages) and instruction count, in batches of every length; and code a
// block rewrites, ahead of itself or at a branch's target, runs as written.
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "Run.h"
#include "tamsk/cpu/CpuTranslate.h"

namespace cputest {
namespace {

constexpr uint32_t kData = 0x80010000, kDataEnd = 0x80048000;
constexpr uint32_t kBases[4] = {0x80020000, 0x80028000, 0x80030000, 0x80038000};  // r8..r11
// Code in flash (whose stores take the slow path) and in RAM (stores on the fast path).
constexpr uint32_t kCodePlaces[2] = {kCode, 0x80004000};

// A random instruction. Results go to r0..r6; r7 holds a small offset; r8..r11 are memory bases.
uint32_t RandomInstruction(std::mt19937& rng) {
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    const uint32_t cond = (pick(3) ? 14 : pick(14)) << 28;
    const uint32_t rd = pick(7);
    switch (pick(8)) {
        case 5: {  // LDM, STM (loads into r0..r6 only)
            const uint32_t load = pick(2);
            const uint32_t list = load ? 1 + pick(0x7F) : 1 + pick(0x7FFF);
            return cond | 4u << 25 | pick(4) << 23 | pick(2) << 21 | load << 20 | (8 + pick(4)) << 16 | list;
        }
        case 6: {  // LDRD, STRD (pairs of r0..r5 loaded; an unaligned address aborts)
            const uint32_t store = pick(2), p = pick(2);
            const uint32_t w = p ? pick(2) : 0;
            const uint32_t offset = pick(2) ? (1u << 22 | pick(4) << 8 | pick(2) << 3) : 7;
            return cond | p << 24 | pick(2) << 23 | w << 21 | (8 + pick(4)) << 16 | 2 * (store ? pick(7) : pick(3)) << 12 |
                   0xD0 | store << 5 | offset;
        }
        case 7:  // r15 read: a literal load, or data processing from the address
            if (pick(2)) return cond | 0x059F0000u | pick(2) << 23 | pick(2) << 22 | rd << 12 | 4 * pick(64);
            return cond | rd << 12 | (pick(2) ? 0x028F0000u | pick(256) : 0x01A0000Fu | pick(4) << 7);
        case 0:
        case 1: {  // data processing
            const uint32_t op = pick(16);
            const uint32_t s = (op >= 8 && op <= 11) || pick(2) ? 1u : 0u;
            uint32_t operand;
            switch (pick(4)) {
                case 0: operand = 1u << 25 | pick(16) << 8 | pick(256); break;
                case 1: operand = pick(12) | pick(4) << 5; break;
                case 2: operand = pick(12) | pick(4) << 5 | pick(32) << 7; break;
                default: operand = pick(12) | pick(4) << 5 | 0x10 | pick(8) << 8; break;  // register shift
            }
            return cond | op << 21 | s << 20 | pick(12) << 16 | (op >= 8 && op <= 11 ? 0 : rd) << 12 | operand;
        }
        case 2:  // MUL, MLA
            return cond | pick(2) << 21 | pick(2) << 20 | rd << 16 | pick(8) << 12 | pick(8) << 8 | 0x90 | pick(8);
        case 3: {  // LDR, STR, LDRB, STRB
            const uint32_t p = pick(2), load = pick(2);
            const uint32_t w = p ? pick(2) : 0;
            const uint32_t offset = pick(2) ? 4 * pick(16) : (1u << 25 | pick(3) << 7 | 7);
            return cond | 1u << 26 | p << 24 | pick(2) << 23 | pick(2) << 22 | w << 21 | load << 20 |
                   (8 + pick(4)) << 16 | (load ? rd : pick(12)) << 12 | offset;
        }
        default: {  // LDRH, STRH, LDRSB, LDRSH
            const uint32_t p = pick(2), load = pick(2);
            const uint32_t w = p ? pick(2) : 0;
            const uint32_t sh = load ? 1 + pick(3) : 1;
            const uint32_t imm = 4 * pick(16);
            const uint32_t offset = pick(2) ? (1u << 22 | (imm & 0xF0) << 4 | (imm & 0xF)) : 7;
            return cond | p << 24 | pick(2) << 23 | w << 21 | load << 20 | (8 + pick(4)) << 16 |
                   (load ? rd : pick(12)) << 12 | 0x90 | sh << 5 | offset;
        }
    }
}

// A random Thumb instruction. Results go to r0..r3 and r8..r12; r4 holds a small offset, r5 and r6
// are memory bases, r7 counts the loop's passes and r13 points into the data.
uint16_t RandomThumbInstruction(std::mt19937& rng) {
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    const uint32_t rd = pick(4), any = pick(8), base = 5 + pick(2);
    uint32_t h;
    switch (pick(14)) {
        case 0: h = pick(3) << 11 | pick(32) << 6 | any << 3 | rd; break;  // LSL, LSR, ASR #imm (0 too)
        case 1: h = 0x1800 | pick(4) << 9 | pick(8) << 6 | any << 3 | rd; break;  // ADD, SUB reg or imm3
        case 2: {  // MOV, CMP, ADD, SUB #imm8
            const uint32_t op = pick(4);
            h = 0x2000 | op << 11 | (op == 1 ? any : rd) << 8 | pick(256);
            break;
        }
        case 3:
        case 4: {  // ALU operations (TST, CMP, CMN on any register)
            const uint32_t op = pick(16);
            h = 0x4000 | op << 6 | any << 3 | (op == 8 || op == 10 || op == 11 ? pick(8) : rd);
            break;
        }
        case 5: {  // high-register ADD, CMP, MOV, r15 read among them (destinations r0..r3, r8..r12)
            static constexpr uint8_t kDest[9] = {0, 1, 2, 3, 8, 9, 10, 11, 12};
            const uint32_t op = pick(3), rm = pick(16);
            const uint32_t d = op == 1 ? pick(15) : kDest[pick(9)];
            h = 0x4400 | op << 8 | (d & 8) << 4 | rm << 3 | (d & 7);
            break;
        }
        case 6: {  // loads and stores at Rn + r4
            const uint32_t op = pick(8);
            h = 0x5000 | op << 9 | 4u << 6 | base << 3 | (op >= 3 ? rd : any);
            break;
        }
        case 7: {  // STR, LDR, STRB, LDRB at Rn + offset
            const uint32_t op = pick(4);
            h = 0x6000 | op << 11 | pick(32) << 6 | base << 3 | (op & 1 ? rd : any);
            break;
        }
        case 8: {  // STRH, LDRH at Rn + offset
            const uint32_t load = pick(2);
            h = 0x8000 | load << 11 | pick(32) << 6 | base << 3 | (load ? rd : any);
            break;
        }
        case 9: {  // STR, LDR at r13 + offset
            const uint32_t load = pick(2);
            h = 0x9000 | load << 11 | (load ? rd : any) << 8 | pick(256);
            break;
        }
        case 10: h = 0xA000 | pick(2) << 11 | rd << 8 | pick(256); break;  // ADD Rd, r15 or r13, #imm
        case 11: h = pick(2) ? 0xB000 | pick(256) : 0x4800 | rd << 8 | pick(256); break;  // adjust r13; LDR r15-relative
        case 12: h = 0xC000 | pick(2) << 11 | base << 8 | (1 + pick(15)); break;  // STMIA, LDMIA of r0..r3
        default: {  // PUSH of r0..r3 and r14, POP of r0..r3
            const uint32_t pop = pick(2);
            h = 0xB400 | pop << 11 | (pop ? 0 : pick(2)) << 8 | (1 + pick(15));
            break;
        }
    }
    return static_cast<uint16_t>(h);
}

// A B or BL under a random condition at index `at` of a program to index `to`.
uint32_t BranchTo(std::mt19937& rng, uint32_t at, uint32_t to) {
    const uint32_t cond = rng() % 3 ? static_cast<uint32_t>(rng() % 14) : 14;
    const uint32_t link = rng() % 4 == 0;
    return cond << 28 | 0x0A000000u | link << 24 | ((to - at - 2) & 0xFFFFFF);
}
// A Thumb B, or B under a random condition, at index `at` of a program to index `to`.
uint32_t ThumbBranchTo(std::mt19937& rng, uint32_t at, uint32_t to) {
    const uint32_t offset = to - at - 2;
    if (rng() % 4 == 0) return 0xE000 | (offset & 0x7FF);
    return 0xD000 | (rng() % 15) << 8 | (offset & 0xFF);  // condition 14 branches too
}

// What the program leaves that software could see: registers of every mode, status, fault status
// and address, the instruction count, and the data and code pages.
struct Outcome {
    uint32_t r[16];
    uint32_t nzcv, cur, q, i, f, tImage, mode, thumb, fsr, far;
    uint32_t bank[8][32];
    uint32_t spsr[32];
    uint64_t executed;
    std::vector<uint32_t> data, code;
};

// Writes `program` (ARM words, or Thumb halfwords) at `at`.
void WriteProgram(const std::vector<uint32_t>& program, bool thumb, uint32_t at) {
    for (size_t k = 0; k < program.size(); ++k) {
        if (thumb) tb::Write16(at + 2 * static_cast<uint32_t>(k), static_cast<uint16_t>(program[k]));
        else tb::Write32(at + 4 * static_cast<uint32_t>(k), program[k]);
    }
}

// Runs `program` (ARM words, or Thumb halfwords) from `at` for `total` instructions in runs of
// `chunk`, from the same start. The program's pages hold random words around it (what its literal
// loads read).
Outcome RunProgram(const std::vector<uint32_t>& program, bool thumb, uint32_t at, uint32_t seed, uint64_t total,
                   uint64_t chunk) {
    tb::Init();
    std::mt19937 rng(seed);
    for (uint32_t a = at & ~0x3FFu; a < (at & ~0x3FFu) + 0xC00; a += 4) tb::Write32(a, rng());
    WriteProgram(program, thumb, at);
    for (uint32_t a = kData; a < kDataEnd; a += 4) tb::Write32(a, rng());
    tb::StartAt(at, kModeSupervisor, thumb);
    for (int r = 0; r < 13; ++r) gCpu.r[r] = rng();
    if (thumb) {
        gCpu.r[4] = 8;
        gCpu.r[5] = kBases[0];
        gCpu.r[6] = kBases[1];
        gCpu.r[7] = 6;  // loop passes
        gCpu.r[13] = kBases[3];
    } else {
        gCpu.r[7] = 8;
        for (int r = 8; r < 12; ++r) gCpu.r[r] = kBases[r - 8];
        gCpu.r[12] = 6;  // loop passes
    }
    gCpu.nzcv = rng() & 0xF0000000u;
    const uint64_t start = ExecutedInstructions;
    for (uint64_t done = 0; done < total; done += chunk) CpuRunFor(std::min(chunk, total - done));
    Outcome o{};
    for (int r = 0; r < 16; ++r) o.r[r] = gCpu.r[r];
    o.nzcv = gCpu.nzcv;
    o.cur = gCpu.cur;
    o.q = gCpu.Q;
    o.i = gCpu.I;
    o.f = gCpu.F;
    o.tImage = gCpu.tImage;
    o.mode = gCpu.mode;
    o.thumb = gCpu.thumb;
    o.fsr = gCpu.fsr;
    o.far = gCpu.far;
    std::memcpy(o.bank, gCpu.bank, sizeof o.bank);
    std::memcpy(o.spsr, gCpu.spsr, sizeof o.spsr);
    o.executed = ExecutedInstructions - start;
    for (uint32_t a = kData; a < kDataEnd; a += 4) o.data.push_back(tb::Read32(a));
    for (uint32_t a = at & ~0x3FFu; a < (at & ~0x3FFu) + 0xC00; a += 4) o.code.push_back(tb::Read32(a));
    return o;
}

class TranslateTest : public CpuTest {
protected:
    void TearDown() override { CpuSetTranslation(true); }
};

// Runs the program translated and interpreted, 400 instructions in runs of 400, 7 and 1, and
// compares the outcomes.
void ExpectTranslatedMatches(const std::vector<uint32_t>& program, bool thumb, uint32_t at, uint32_t seed) {
    for (const uint64_t chunk : {uint64_t(400), uint64_t(7), uint64_t(1)}) {
        SCOPED_TRACE(::testing::Message() << "at " << std::hex << at << std::dec << ", runs of " << chunk);
        CpuSetTranslation(false);
        const Outcome want = RunProgram(program, thumb, at, seed, 400, chunk);
        CpuSetTranslation(true);
        const Outcome got = RunProgram(program, thumb, at, seed, 400, chunk);
        // r15 is written only for instructions that read it: cur is the address.
        for (int r = 0; r < 15; ++r) EXPECT_EQ(got.r[r], want.r[r]) << "r" << r;
        EXPECT_EQ(got.nzcv, want.nzcv);
        EXPECT_EQ(got.cur, want.cur);
        const uint32_t gotStatus[] = {got.q, got.i, got.f, got.tImage, got.mode, got.thumb, got.fsr, got.far};
        const uint32_t wantStatus[] = {want.q, want.i, want.f, want.tImage, want.mode, want.thumb, want.fsr, want.far};
        for (size_t k = 0; k < std::size(gotStatus); ++k)
            EXPECT_EQ(gotStatus[k], wantStatus[k]) << "Q, I, F, T image, mode, Thumb, FSR, FAR: " << k;
        for (int m = 0; m < 8; ++m)
            for (int r = 0; r < 32; ++r) EXPECT_EQ(got.bank[m][r], want.bank[m][r]) << "bank " << m << " r" << r;
        for (int m = 0; m < 32; ++m) EXPECT_EQ(got.spsr[m], want.spsr[m]) << "SPSR of mode " << m;
        EXPECT_EQ(got.executed, want.executed);
        EXPECT_TRUE(got.data == want.data);
        EXPECT_TRUE(got.code == want.code);
        if (::testing::Test::HasFailure()) return;
    }
}

// A loop of 40 random instructions and branches (mostly forward, some back), ended by a count down
// of the loop register and a branch back to its start while it is not zero, then a branch to
// itself. The loop starts in a page or ends in the next one, in flash or in RAM.
TEST_F(TranslateTest, TranslatedRandomCodeMatchesTheInterpreter) {
    struct State {
        const char* name;
        bool thumb;
        uint32_t seed;
        uint32_t (*instruction)(std::mt19937&);
        uint32_t (*branch)(std::mt19937&, uint32_t at, uint32_t to);
        uint32_t countDown;               // subs r12, r12, #1 / subs r7, #1
        uint32_t (*branchBack)(int32_t);  // bne with the offset field given
        uint32_t toSelf;                  // b .
    };
    const State states[] = {
        {"arm", false, 20261211, RandomInstruction, BranchTo, 0xE25CC001,
         [](int32_t offset) { return 0x1A000000u | (offset & 0xFFFFFF); }, 0xEAFFFFFE},
        {"thumb", true, 20261212, [](std::mt19937& rng) { return uint32_t(RandomThumbInstruction(rng)); },
         ThumbBranchTo, 0x3F01, [](int32_t offset) { return 0xD100u | (offset & 0xFF); }, 0xE7FE},
    };
    for (const State& state : states) {
        std::mt19937 rng(state.seed);
        const uint32_t size = state.thumb ? 2 : 4;
        for (int round = 0; round < 100; ++round) {
            SCOPED_TRACE(::testing::Message() << state.name << " round " << round);
            std::vector<uint32_t> program;
            for (uint32_t k = 0; k < 40; ++k) {
                if (rng() % (state.thumb ? 8 : 6))
                    program.push_back(state.instruction(rng));
                else if (rng() % 4)
                    program.push_back(state.branch(rng, k, std::min<uint32_t>(41, k + 1 + rng() % 5)));
                else
                    program.push_back(state.branch(rng, k, static_cast<uint32_t>(rng() % (k + 1))));
            }
            program.push_back(state.countDown);
            program.push_back(state.branchBack(-(static_cast<int32_t>(program.size()) + 2)));
            program.push_back(state.toSelf);
            const uint32_t page = kCodePlaces[round / 2 % 2];
            const uint32_t at = round % 2 ? page : page + 0x400 - size * (1 + rng() % 42);
            ExpectTranslatedMatches(program, state.thumb, at, rng());
            if (HasFailure()) return;
        }
    }
}

// A store over the next instruction but one, in the block that runs it: the rewritten instruction
// runs, translated or not, from flash and from RAM.
TEST_F(TranslateTest, AStoreAheadInItsOwnBlockRunsTheRewrittenInstruction) {
    struct State {
        bool thumb;
        std::vector<uint32_t> program;
        uint32_t newWord;  // of the first add
    };
    const State states[] = {
        {false,
         {
             0xE3A00000,  // mov r0, #0
             0xE5821000,  // str r1, [r2]      (over the first add)
             0xE2800001,  // add r0, r0, #1    -> add r0, r0, #5
             0xE2833001,  // add r3, r3, #1
             0xEAFFFFFE,  // b .
         },
         0xE2800005},
        {true,
         {
             0x2000,  // movs r0, #0
             0x8011,  // strh r1, [r2]     (over the first add)
             0x3001,  // adds r0, #1       -> adds r0, #5
             0x3301,  // adds r3, #1
             0xE7FE,  // b .
         },
         0x3005},
    };
    for (const State& state : states)
        for (const uint32_t at : kCodePlaces) {
            const uint32_t size = state.thumb ? 2 : 4;
            for (const bool translate : {true, false}) {
                SCOPED_TRACE(::testing::Message()
                             << (state.thumb ? "thumb " : "arm ")
                             << (translate ? "translated at " : "interpreted at ") << std::hex << at);
                CpuSetTranslation(translate);
                WriteProgram(state.program, state.thumb, at);
                tb::StartAt(at, kModeSupervisor, state.thumb);
                gCpu.r[1] = state.newWord;
                gCpu.r[2] = at + 2 * size;
                gCpu.r[3] = 0;
                CpuRunFor(20);
                EXPECT_EQ(gCpu.r[0], 5u);
                EXPECT_EQ(gCpu.r[3], 1u);
                EXPECT_EQ(gCpu.cur, at + 4 * size);
            }
        }
}

// A loop whose branch goes on into a block that the loop's third pass rewrites (its first word,
// then on the fourth pass a word inside it): each pass from then on runs the new instruction.
TEST_F(TranslateTest, ARewrittenBranchTargetRunsAsWritten) {
    for (const uint32_t at : kCodePlaces) {
        tb::WriteWords(at, {
                               0xE3A00000,  // mov r0, #0
                               0xE3A03000,  // mov r3, #0
                               0xE2833001,  // loop: add r3, r3, #1
                               0xE3530003,  // cmp r3, #3
                               0x05821000,  // streq r1, [r2]   (over the target's add r0)
                               0xE3530004,  // cmp r3, #4
                               0x05845000,  // streq r5, [r4]   (over the target's add r6)
                               0xEA000001,  // b target
                               0xE3A00063,  // mov r0, #99      (never runs)
                               0xE3A00063,  // mov r0, #99      (never runs)
                               0xE2800001,  // target: add r0, r0, #1 -> add r0, r0, #16
                               0xE2866001,  // add r6, r6, #1 -> add r6, r6, #16
                               0xE3530006,  // cmp r3, #6
                               0x1AFFFFF3,  // bne loop
                               0xEAFFFFFE,  // b .
                           });
        for (const bool translate : {true, false}) {
            SCOPED_TRACE(::testing::Message()
                         << (translate ? "translated at " : "interpreted at ") << std::hex << at);
            CpuSetTranslation(translate);
            tb::Write32(at + 40, 0xE2800001);
            tb::Write32(at + 44, 0xE2866001);
            tb::StartAt(at);
            gCpu.r[1] = 0xE2800010;
            gCpu.r[2] = at + 40;
            gCpu.r[4] = at + 44;
            gCpu.r[5] = 0xE2866010;
            gCpu.r[6] = 0;
            CpuRunFor(2 + 6 * 10 + 5);
            EXPECT_EQ(gCpu.r[0], 2u + 4 * 16);
            EXPECT_EQ(gCpu.r[6], 3u + 3 * 16);
            EXPECT_EQ(gCpu.cur, at + 56);
        }
    }
}

// A loop that goes back into its own block rewrites that block's first word on its second pass
// (the first pass's store into the page has filled the write cache, so this one takes the fast
// path).
TEST_F(TranslateTest, ALoopRewritingItsOwnFirstWordRunsTheNewWord) {
    for (const uint32_t at : kCodePlaces) {
        tb::WriteWords(at, {
                               0xE2800001,  // loop: add r0, r0, #1 -> add r0, r0, #16
                               0xE5823040,  // str r3, [r2, #64]
                               0xE3500002,  // cmp r0, #2
                               0x04821008,  // streq r1, [r2], #8
                               0xE2533001,  // subs r3, r3, #1
                               0x1AFFFFF9,  // bne loop
                               0xEAFFFFFE,  // b .
            });
        for (const bool translate : {true, false}) {
            SCOPED_TRACE(::testing::Message()
                         << (translate ? "translated at " : "interpreted at ") << std::hex << at);
            CpuSetTranslation(translate);
            tb::Write32(at, 0xE2800001);
            tb::StartAt(at);
            gCpu.r[0] = 0;
            gCpu.r[1] = 0xE2800010;
            gCpu.r[2] = at;
            gCpu.r[3] = 5;
            CpuRunFor(5 * 6 + 3);
            EXPECT_EQ(gCpu.r[0], 2u + 3 * 16);
            EXPECT_EQ(gCpu.r[2], at + 8);
            EXPECT_EQ(gCpu.cur, at + 24);
        }
    }
}

// Each result is read by the next instruction (a block hands it over in a host register): after a
// compare, a load, an instruction skipped by its condition and a multiply.
TEST_F(TranslateTest, ResultsPassToTheNextInstruction) {
    tb::WriteWords(kCode, {
                              0xE3A00064,  // mov r0, #100
                              0xE3510005,  // cmp r1, #5       (result 2, not r0)
                              0xE2802001,  // add r2, r0, #1
                              0xE5983000,  // ldr r3, [r8]
                              0xE0834003,  // add r4, r3, r3
                              0xE3B05004,  // movs r5, #4
                              0xB2815007,  // addlt r5, r1, #7 (skipped)
                              0xE2856001,  // add r6, r5, #1
                              0xE0070296,  // mul r7, r6, r2
                              0xE0879087,  // add r9, r7, r7, lsl #1
                              0xEAFFFFFE,  // b .
                          });
    for (const bool translate : {true, false}) {
        SCOPED_TRACE(translate ? "translated" : "interpreted");
        CpuSetTranslation(translate);
        tb::Write32(kData, 0x1234);
        tb::StartAt(kCode);
        gCpu.r[1] = 7;
        gCpu.r[8] = kData;
        CpuRunFor(15);
        EXPECT_EQ(gCpu.r[2], 101u);
        EXPECT_EQ(gCpu.r[4], 0x2468u);
        EXPECT_EQ(gCpu.r[6], 5u);
        EXPECT_EQ(gCpu.r[7], 505u);
        EXPECT_EQ(gCpu.r[9], 1515u);
    }
}

// Conditions tested right after an instruction that sets the flags, one that moves with S and one
// skipped by its own condition: each adds its own bit to r2.
TEST_F(TranslateTest, ConditionsRightAfterTheFlagsChange) {
    tb::WriteWords(kCode, {
                              0xE1500000,  // cmp r0, r0         Z
                              0xE3B01001,  // movs r1, #1        not Z, not N
                              0x02822001,  // addeq r2, r2, #1
                              0x42822002,  // addmi r2, r2, #2
                              0x12822004,  // addne r2, r2, #4
                              0xE3B01102,  // movs r1, #0x80000000   N
                              0x52822008,  // addpl r2, r2, #8
                              0x42822010,  // addmi r2, r2, #16
                              0xE3500006,  // cmp r0, #6         not Z, not C
                              0x22503001,  // subscs r3, r0, #1  (skipped)
                              0x12822020,  // addne r2, r2, #32
                              0xE2533001,  // subs r3, r3, #1    r3 = 0: Z
                              0x02822040,  // addeq r2, r2, #64
                              0xEAFFFFFE,  // b .
                          });
    for (const bool translate : {true, false}) {
        SCOPED_TRACE(translate ? "translated" : "interpreted");
        CpuSetTranslation(translate);
        tb::StartAt(kCode);
        gCpu.r[0] = 5;
        gCpu.r[2] = 0;
        gCpu.r[3] = 1;
        CpuRunFor(20);
        EXPECT_EQ(gCpu.r[2], 4u + 16 + 32 + 64);
    }
}

// A loop chained into itself stops exactly where its batch ends, and ARM's BL leaves its return
// address.
TEST_F(TranslateTest, AChainedLoopStopsAtTheEndOfItsRun) {
    for (const bool thumb : {false, true}) {
        if (thumb)
            tb::WriteHalves(kCode, {
                                       0x3001,  // loop: adds r0, #1
                                       0x3901,  // subs r1, #1
                                       0xD1FC,  // bne loop
                                       0xE7FE,  // b .
                                   });
        else
            tb::WriteWords(kCode, {
                                      0xE2800001,  // loop: add r0, r0, #1
                                      0xE2511001,  // subs r1, r1, #1
                                      0x1BFFFFFC,  // blne loop
                                      0xEAFFFFFE,  // b .
                                  });
        const uint32_t size = thumb ? 2 : 4;
        for (const uint64_t steps : {uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(299), uint64_t(300),
                                     uint64_t(301), uint64_t(5000)}) {
            SCOPED_TRACE(::testing::Message() << (thumb ? "thumb, " : "arm, ") << steps << " steps");
            tb::StartAt(kCode, kModeSupervisor, thumb);
            gCpu.r[0] = 0;
            gCpu.r[1] = 1000;
            gCpu.r[14] = 0;
            const uint64_t start = ExecutedInstructions;
            CpuRunFor(steps);
            EXPECT_EQ(ExecutedInstructions - start, steps);
            EXPECT_EQ(gCpu.r[0], std::min<uint64_t>(1000, (steps + 2) / 3));
            EXPECT_EQ(gCpu.r[1], 1000 - std::min<uint64_t>(1000, (steps + 1) / 3));
            if (!thumb) {
                EXPECT_EQ(gCpu.r[14], steps >= 3 ? kCode + 12 : 0u);
            }
            const uint32_t place = steps > 3000 ? 3 * size : static_cast<uint32_t>(steps % 3) * size;
            EXPECT_EQ(gCpu.cur, kCode + place);
        }
    }
}

// Whether translation is on under a file-size limit of 1 MB, with SIGXFSZ's default action.
bool TranslationUnderAFileSizeLimit() {
    signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    return tamsk::CpuTranslationOn();
}

TEST(TranslateBuffer, AHostThatRefusesTheBufferLeavesTheCoreInterpretedWithoutASignal) {
    // A file-size limit below the buffer's size refuses the memory object's size with SIGXFSZ,
    // whose default action ends the process: the core runs interpreted instead, and says why.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the buffer is made once
    EXPECT_EXIT(std::exit(TranslationUnderAFileSizeLimit() ? 1 : 0), ::testing::ExitedWithCode(0),
        "no code buffer for the translator \\(ftruncate: File too large\\); instructions run interpreted");
}

}  // namespace
}  // namespace cputest
