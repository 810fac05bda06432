// Translation of straight-line Thumb code (see CpuTranslate.h). Most Thumb instructions are ARM
// instructions with a shorter encoding: each one the translator takes is rewritten as the ARM word
// of exactly the same operation, flags included, and the ARM translator makes the block from those
// words, checking the halfwords in memory. The rewriting keeps the Thumb flag rules: the
// data-processing forms set the flags (a move of a register or of an immediate sets N and Z only,
// as an ARM MOVS with no shift or rotation does), the high-register forms set none, and the shifts
// by an immediate keep their encoding, where 0 means 32 for LSR and ASR as it does in ARM. A
// branch (B, or B under a condition) becomes an ARM B whose offset counts instructions, as the
// translator reads it for either size.
#include <cstdint>

#include "tamsk/cpu/CpuTranslate.h"

namespace tamsk {
namespace {

constexpr uint32_t kAl = 0xE0000000u;
constexpr uint32_t kNoWord = 0xF0000000u;  // a word the translator never takes
constexpr uint32_t kS = 1u << 20, kImm = 1u << 25;

// An ARM data-processing word.
constexpr uint32_t Dp(uint32_t op, uint32_t flags, uint32_t rn, uint32_t rd, uint32_t operand) {
    return kAl | op << 21 | flags | rn << 16 | rd << 12 | operand;
}
enum : uint32_t { kAnd, kEor, kSub, kRsb, kAdd, kAdc, kSbc, kRsc, kTst, kTeq, kCmp, kCmn, kOrr, kMov, kBic, kMvn };

// The ARM word of the Thumb instruction h at byte `place` of its page, or kNoWord for one without
// an equivalent the translator handles. The translator reads r15 as the instruction's address
// plus two instructions (4), as Thumb does outside the word-aligned forms.
uint32_t ArmWordOf(uint32_t h, uint32_t place) {
    const uint32_t down = place & 2;  // what word alignment of the r15 value takes off
    const uint32_t lo = h & 7, mid = (h >> 3) & 7, hi = (h >> 6) & 7, imm5 = (h >> 6) & 31;
    const uint32_t rd8 = (h >> 8) & 7, imm8 = h & 0xFF;
    switch (h >> 11) {
        case 0: case 1: case 2:  // LSL, LSR, ASR Rd, Rm, #imm5
            return Dp(kMov, kS, 0, lo, imm5 << 7 | (h >> 11) << 5 | mid);
        case 3: {  // ADD, SUB Rd, Rn, Rm or #imm3
            const uint32_t op = (h & (1u << 9)) ? kSub : kAdd;
            return Dp(op, kS | ((h & (1u << 10)) ? kImm : 0), mid, lo, hi);
        }
        case 4: return Dp(kMov, kS | kImm, 0, rd8, imm8);
        case 5: return Dp(kCmp, kS | kImm, rd8, 0, imm8);
        case 6: return Dp(kAdd, kS | kImm, rd8, rd8, imm8);
        case 7: return Dp(kSub, kS | kImm, rd8, rd8, imm8);
        case 8:
            if (!(h & 0x400)) {  // ALU operations on Rd and Rm
                static constexpr uint8_t kOps[16] = {kAnd, kEor, 0, 0, 0, kAdc, kSbc, 0,
                                                     kTst, kRsb, kCmp, kCmn, kOrr, 0, kBic, kMvn};
                const uint32_t op = (h >> 6) & 15;
                switch (op) {
                    case 2: case 3: case 4: case 7: return kNoWord;  // shifts by a register
                    case 9: return Dp(kRsb, kS | kImm, mid, lo, 0);     // NEG: RSBS Rd, Rm, #0
                    case 13: return kAl | kS | lo << 16 | lo << 8 | 0x90 | mid;  // MULS Rd, Rm, Rd
                    case 8: case 10: case 11: return Dp(kOps[op], kS, lo, 0, mid);
                    case 15: return Dp(kMvn, kS, 0, lo, mid);
                    default: return Dp(kOps[op], kS, lo, lo, mid);
                }
            }
            {  // high-register ADD, CMP, MOV (the translator refuses a write of r15)
                const uint32_t rd = ((h >> 4) & 8) | lo, rm = (h >> 3) & 15;
                switch ((h >> 8) & 3) {
                    case 0: return Dp(kAdd, 0, rd, rd, rm);
                    case 1: return Dp(kCmp, kS, rd, 0, rm);
                    case 2: return Dp(kMov, 0, 0, rd, rm);
                    default: return kNoWord;  // BX, BLX
                }
            }
        case 9: {  // LDR Rd, [r15 word-aligned, #offset × 4]
            const uint32_t off = imm8 * 4 - down;
            return off == 0xFFFFFFFEu ? 0xE51F0002u | rd8 << 12 : 0xE59F0000u | rd8 << 12 | off;
        }
        case 10: case 11: {  // STR, STRH, STRB, LDRSB, LDR, LDRH, LDRB, LDRSH at Rn + Rm
            static constexpr uint32_t kForms[8] = {0xE7800000, 0xE18000B0, 0xE7C00000, 0xE19000D0,
                                                   0xE7900000, 0xE19000B0, 0xE7D00000, 0xE19000F0};
            return kForms[(h >> 9) & 7] | mid << 16 | lo << 12 | hi;
        }
        case 12: case 13: case 14: case 15: {  // STR, LDR (offset × 4), STRB, LDRB at Rn + offset
            const bool byte = h & (1u << 12);
            return 0xE5800000u | (byte ? 1u << 22 : 0) | ((h >> 11) & 1) << 20 | mid << 16 | lo << 12 |
                   (byte ? imm5 : imm5 * 4);
        }
        case 16: case 17: {  // STRH, LDRH at Rn + offset × 2
            const uint32_t off = imm5 * 2;
            return 0xE1C000B0u | ((h >> 11) & 1) << 20 | mid << 16 | lo << 12 | (off & 0xF0) << 4 | (off & 0xF);
        }
        case 18: case 19:  // STR, LDR at r13 + offset × 4
            return 0xE5800000u | ((h >> 11) & 1) << 20 | 13u << 16 | rd8 << 12 | imm8 * 4;
        case 20:  // ADD Rd, r15 word-aligned, #offset × 4, where no alignment is needed
            return down ? kNoWord : Dp(kAdd, kImm, 15, rd8, 0xF00 | imm8);
        case 21:  // ADD Rd, r13, #offset × 4 (the immediate 8 bits rotated right by 30)
            return Dp(kAdd, kImm, 13, rd8, 0xF00 | imm8);
        case 22: case 23:
            if ((h & 0xF00) == 0) {  // ADD, SUB r13, #offset × 4
                return Dp((h & 0x80) ? kSub : kAdd, kImm, 13, 13, 0xF00 | (h & 0x7F));
            }
            if ((h & 0x600) == 0x400) {  // PUSH {list, r14}: STMDB r13!; POP {list} (r15 not): LDMIA r13!
                const bool pop = h & (1u << 11);
                if (pop && (h & 0x100)) return kNoWord;
                const uint32_t list = imm8 | ((h & 0x100) ? 1u << 14 : 0);
                return list ? (pop ? 0xE8BD0000u : 0xE92D0000u) | list : kNoWord;
            }
            return kNoWord;
        case 24: case 25:  // STMIA, LDMIA Rn!, {list}, Rn not listed (Thumb writes it otherwise)
            if (!imm8 || (imm8 >> rd8) & 1) return kNoWord;
            return (h & (1u << 11) ? 0xE8B00000u : 0xE8A00000u) | rd8 << 16 | imm8;
        case 26: case 27:  // B<cond>, condition 14 branching too (15 is SWI)
            if (((h >> 8) & 15) == 15) return kNoWord;
            return ((h >> 8) & 15) << 28 | 0x0A000000u | (static_cast<uint32_t>(static_cast<int8_t>(imm8)) & 0xFFFFFF);
        case 28:  // B
            return kAl | 0x0A000000u | (static_cast<uint32_t>(static_cast<int32_t>(h << 21) >> 21) & 0xFFFFFF);
        default: return kNoWord;  // BL, BX and the rest
    }
}

}  // namespace

namespace {

constexpr uint32_t kMaxWords = 64;  // at least the most instructions of a block

// The ARM words of up to kMaxWords of the n halfwords from halves on (the first at byte place of
// its page); returns how many.
uint32_t ArmWordsOf(const uint16_t* halves, uint32_t n, uint32_t place, uint32_t (&words)[kMaxWords]) {
    n = n < kMaxWords ? n : kMaxWords;
    for (uint32_t k = 0; k < n; ++k) words[k] = ArmWordOf(halves[k], place + 2 * k);
    return n;
}

}  // namespace

uint32_t CpuTranslatableThumbRun(const uint16_t* halves, uint32_t count, uint32_t place) {
    uint32_t words[kMaxWords];
    return CpuTranslatableRun(words, ArmWordsOf(halves, count < CpuMaxBlock() ? count : CpuMaxBlock(), place, words));
}

void* CpuTranslateThumb(const uint16_t* halves, uint32_t n, const CpuBlockTargets& t) {
    uint32_t words[kMaxWords];
    if (n > CpuMaxBlock() || ArmWordsOf(halves, n, t.place, words) != n) return nullptr;
    return CpuTranslateWords(words, halves, 2, n, t);
}

}  // namespace tamsk
