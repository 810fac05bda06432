#include "JitBlocks.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "common/module/SystemSlots.h"
#include "morvel/cpu/EmulState.h"
#include "morvel/cpu/MorvelCpu.h"
#include "morvel/cpu/MorvelJit.h"
#include "standin/os/StandinOs.h"

namespace morvel::jitblocks {

uint32_t ByteChoices::Next() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | (p_ < end_ ? *p_++ : 0);
    return v;
}

namespace {

constexpr uint32_t kDataCenter = kDataOffset + kDataBytes / 2;
// A0-A3 start within this of the centre, and all their steps together, loops counted, stay within
// kDriftBudget: with a 16-bit displacement or index on top, every access lies in the data area.
constexpr uint32_t kCenterSpread = 0x800;
constexpr uint32_t kDriftBudget = 0xE000;
constexpr uint32_t kStackTop = kStackOffset + kStackBytes - 0x100;
constexpr uint32_t kCodeEnd = kCodeBytes - 0x10;
constexpr uint32_t kLargestItem = 0x60;  // bytes an item other than a structure may take

enum : int { kB = 0, kW = 1, kL = 2 };  // the 2-bit size field of most instructions
uint32_t SizeBytes(int size) {
    return size == kB ? 1 : size == kW ? 2 : 4;
}
uint16_t MoveSize(int size) {
    return size == kB ? 1 : size == kW ? 3 : 2;
}
uint16_t SizeField(int size) {
    return static_cast<uint16_t>(size << 6);
}

// A MOVEM list in the other order: that of -(An) runs from A7 (bit 0) down to D0.
uint16_t Reversed(uint16_t mask) {
    uint16_t r = 0;
    for (int i = 0; i < 16; ++i)
        if (mask & (1u << i)) r |= static_cast<uint16_t>(1u << (15 - i));
    return r;
}

// An effective address: mode, register and extension words (a PC-relative one is placed where its
// word lands, so only its displacement is kept).
struct Ea {
    uint16_t mode = 0, reg = 0;
    std::vector<uint16_t> ext;
    uint16_t Field() const { return static_cast<uint16_t>(mode << 3 | reg); }
};
Ea DReg(uint32_t r) {
    return {0, static_cast<uint16_t>(r), {}};
}
Ea AReg(uint32_t r) {
    return {1, static_cast<uint16_t>(r), {}};
}
Ea Ind(uint32_t r) {
    return {2, static_cast<uint16_t>(r), {}};
}
Ea Post(uint32_t r) {
    return {3, static_cast<uint16_t>(r), {}};
}
Ea Pre(uint32_t r) {
    return {4, static_cast<uint16_t>(r), {}};
}
Ea Disp(uint32_t r, int32_t d) {
    return {5, static_cast<uint16_t>(r), {static_cast<uint16_t>(d)}};
}
Ea Index(uint32_t r, uint16_t ext) {
    return {6, static_cast<uint16_t>(r), {ext}};
}
Ea AbsL(uint32_t a) {
    return {7, 1, {static_cast<uint16_t>(a >> 16), static_cast<uint16_t>(a)}};
}
Ea PcDisp(int32_t d) {
    return {7, 2, {static_cast<uint16_t>(d)}};
}
Ea PcIndex(uint16_t ext) {
    return {7, 3, {ext}};
}
Ea Imm(int size, uint32_t v) {
    if (size == kL) return {7, 4, {static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(v)}};
    return {7, 4, {static_cast<uint16_t>(size == kB ? v & 0xFF : v & 0xFFFF)}};
}

class Gen {
  public:
    Gen(Choices& c, uint32_t base, const GenOptions& o) : c_(c), base_(base), opt_(o) {}
    Program Make();
    Program Stepped(uint32_t kind, uint32_t variant);

  private:
    // ---- choices and emission ----
    uint32_t U(uint32_t n) { return c_.U(n); }
    bool OneIn(uint32_t n) { return c_.OneIn(n); }
    uint32_t Value() {
        static const uint32_t special[] = {0,       1,      2,      0xFFFFFFFF, 0x7F,       0x80,
                                           0xFF,    0x7FFF, 0x8000, 0xFFFF,     0x7FFFFFFF, 0x80000000,
                                           0x10000, 0x99,   0x09,   0x55AA55AA};
        switch (U(4)) {
            case 0:
                return special[U(16)];
            case 1:
                return U(256);
            default:
                return c_.Next();
        }
    }
    uint32_t Here() const { return p_.codeStart + 2 * static_cast<uint32_t>(p_.code.size()); }
    bool Room(uint32_t bytes) const { return Here() + bytes <= kCodeEnd; }
    void Put(uint32_t w) { p_.code.push_back(static_cast<uint16_t>(w)); }
    void Put(uint32_t op, const Ea& a) {
        Put(op | a.Field());
        for (uint16_t w : a.ext) Put(w);
    }
    // MOVE-style: the source's words, then the destination's.
    void Put(uint32_t op, const Ea& src, const Ea& dst) {
        Put(op | src.Field() | (dst.reg << 9 | dst.mode << 6));
        for (uint16_t w : src.ext) Put(w);
        for (uint16_t w : dst.ext) Put(w);
    }
    // An instruction with an immediate before its operand's words.
    void PutImm(uint32_t op, int size, uint32_t v, const Ea& a) {
        Put(op | a.Field());
        if (size == kL) Put(v >> 16);
        Put(size == kB ? v & 0xFF : v & 0xFFFF);
        for (uint16_t w : a.ext) Put(w);
    }
    void Rewritable() { rewritable_.push_back(Here() - 2); }

    // ---- registers and operands ----
    uint32_t Base() { return U(4); }       // A0-A3: point into the data area
    uint32_t FreeD() { return U(6); }      // D0-D5: any value
    uint32_t FreeA() { return 4 + U(3); }  // A4-A6: any value, never dereferenced
    uint32_t AnyD() { return U(8); }       // D6 and D7 are read only outside loops
    // Where A0-A3 start or start again: mostly at a long's address, as pointers are.
    uint32_t Center() {
        const uint32_t off = U(2 * kCenterSpread);
        return base_ + kDataCenter - kCenterSpread + (OneIn(4) ? off : off & ~3u);
    }
    // Accounts a step of A0-A3 that runs as often as the code being made; false when the budget
    // is spent (the caller chooses something else).
    bool Step(uint32_t bytes) {
        const uint64_t d = uint64_t{bytes} * mult_;
        if (drift_ + d > kDriftBudget) return false;
        drift_ += static_cast<uint32_t>(d);
        return true;
    }
    uint16_t IndexExt(bool pcRelative) {
        const uint16_t d8 = static_cast<uint16_t>(U(256));
        if (pcRelative || OneIn(3)) return static_cast<uint16_t>((6 + U(2)) << 12 | U(2) << 11 | d8);
        return static_cast<uint16_t>(U(16) << 12 | d8);  // .W: any register, at most 32 KB away
    }
    int32_t Disp16() { return static_cast<int32_t>(U(0x10000)) - 0x8000; }
    uint32_t DataAddr() { return base_ + kDataCenter - 0x8000 + U(0x10000); }
    // A memory operand through A0-A3 or an absolute address; `step`: (An)+ and -(An) allowed.
    Ea MemEa(int size, bool step) {
        for (;;) {
            const uint32_t b = Base();
            switch (U(7)) {
                case 0:
                    return Ind(b);
                case 1:
                    if (!step || !Step(SizeBytes(size))) continue;
                    return Post(b);
                case 2:
                    if (!step || !Step(SizeBytes(size))) continue;
                    return Pre(b);
                case 3:
                    return Disp(b, Disp16());
                case 4:
                    return Index(b, IndexExt(false));
                default:
                    return AbsL(DataAddr());
            }
        }
    }
    // Any operand that is only read: registers, memory, the stack above A7, code, an immediate.
    Ea ReadEa(int size, bool an = true, bool imm = true, bool pc = true) {
        for (;;) {
            switch (U(14)) {
                case 0:
                case 1:
                case 2:
                    return DReg(AnyD());
                case 3:
                    if (!an || size == kB) continue;
                    return AReg(U(8));
                case 4:
                    return U(2) ? Ind(7) : Disp(7, static_cast<int32_t>(U(0x20)) * 2);
                case 5:
                    if (!pc) continue;
                    return PcDisp(static_cast<int32_t>(U(0x800)) - 0x400);
                case 6:
                    if (!pc) continue;
                    return PcIndex(IndexExt(true));
                case 7:
                case 8:
                    if (!imm) continue;
                    return Imm(size, Value());
                default:
                    return MemEa(size, true);
            }
        }
    }
    // A data-alterable operand: a free data register or memory.
    Ea WriteEa(int size, bool d = true) { return d && U(3) == 0 ? DReg(FreeD()) : MemEa(size, true); }
    // A control operand (LEA, PEA, JMP and JSR take its address only): any address register.
    Ea ControlEa() {
        switch (U(6)) {
            case 0:
                return Ind(U(8));
            case 1:
                return Disp(U(8), Disp16());
            case 2:
                return Index(U(8), IndexExt(false));
            case 3:
                return AbsL(DataAddr());
            case 4:
                return PcDisp(Disp16());
            default:
                return PcIndex(IndexExt(true));
        }
    }
    uint16_t Cond() { return static_cast<uint16_t>(2 + U(14)); }
    // The operand of a MOVEM of `bytes` through a base: -(An) to memory or (An)+ from it while the
    // budget lasts, else a control operand (PC-relative ones only to read).
    Ea MovemEa(uint32_t bytes, bool toMemory) {
        if (OneIn(2) && Step(bytes)) return toMemory ? Pre(Base()) : Post(Base());
        switch (U(toMemory ? 4 : 5)) {
            case 0:
                return Ind(Base());
            case 1:
                return Disp(Base(), Disp16());
            case 2:
                return Index(Base(), IndexExt(false));
            case 3:
                return AbsL(DataAddr());
            default:
                return PcDisp(static_cast<int32_t>(U(0x800)) - 0x400);
        }
    }
    void PutMovem(uint32_t op, uint16_t mask, const Ea& ea) {
        Put(op | ea.Field());
        Put(mask);
        for (uint16_t w : ea.ext) Put(w);
    }

    // ---- items ----
    void Items(uint32_t n);
    void Item();
    void Simple();
    void Handover();
    void OneWord();  // one word of no consequence for the stack or the base registers
    void Observer();
    void SteppedItem();
    void SteppedPattern(uint32_t kind, uint32_t variant);
    void StackPattern();
    void Call();
    void If();
    void Loop();
    void Rewrite();
    void Report();
    void Sub();
    // Forward branches: the branch is made short with the next word of the code as its first
    // instruction where the target turns out near enough, else long.
    struct Forward {
        size_t at;
        bool shortForm;
    };
    Forward Branch(uint16_t cc) {
        Forward f{p_.code.size(), U(2) == 0};
        Put(0x6000 | cc << 8);
        if (f.shortForm)
            OneWord();
        else
            Put(0);
        return f;
    }
    void Bind(const Forward& f) {
        const int32_t d = static_cast<int32_t>(Here() - (p_.codeStart + 2 * static_cast<uint32_t>(f.at) + 2));
        if (f.shortForm && d >= 2 && d <= 127)
            p_.code[f.at] = static_cast<uint16_t>(p_.code[f.at] | d);
        else
            p_.code[f.at + 1] = static_cast<uint16_t>(d);
    }
    // A backward branch (or DBcc, whose displacement is always a word) to `target`.
    void BranchBack(uint16_t cc, uint32_t target) {
        const int32_t d = static_cast<int32_t>(target - (Here() + 2));
        if (d >= -128 && d < -2) {
            Put(0x6000 | cc << 8 | (d & 0xFF));
        } else {
            Put(0x6000 | cc << 8);
            Put(static_cast<uint32_t>(d));
        }
    }
    // The value of An (or another register) where the end of the run shows it.
    void Spill(uint32_t d, uint32_t reg) { Put(0x2000 | d << 9 | reg); }
    // MOVEA.L to a base from another base, or from an address near the centre.
    void SetBase(uint32_t n, uint32_t m, bool absolute) {
        if (absolute || m == n) {
            Put(0x207C | n << 9);
            const uint32_t a = Center();
            Put(a >> 16);
            Put(a);
        } else {
            Put(0x2048 | n << 9 | m);
        }
    }
    void ResetBase(uint32_t n) { SetBase(n, Base(), OneIn(3)); }

    Choices& c_;
    uint32_t base_;
    GenOptions opt_;
    Program p_;
    uint32_t mult_ = 1;   // how often the code being made runs at most, per run of the program
    uint32_t drift_ = 0;  // the bound on how far A0-A3 have moved, loops counted
    int depth_ = 0;       // nested structures
    int loops_ = 0;       // nested loops
    bool inSub_ = false;
    std::vector<uint32_t> subs_, subDrift_;
    std::vector<uint32_t> rewritable_;  // code words a store may replace by any other
    std::vector<uint32_t> moveqs_;      // MOVEQ words to a free register
};

void Gen::Items(uint32_t n) {
    for (uint32_t i = 0; i < n && Room(kLargestItem); ++i) Item();
}

void Gen::Item() {
    switch (U(24)) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
            return Simple();
        case 8:
        case 9:
            return Handover();
        case 10:
        case 11:
        case 12:
            return SteppedItem();
        case 13:
        case 14:
            return StackPattern();
        case 15:
        case 16:
            return Call();
        case 17:
        case 18:
            return If();
        case 19:
        case 20:
            return Loop();
        case 21:
            return Rewrite();
        case 22:
            return Observer();
        default:
            if (opt_.reports && OneIn(24)) return Report();
            return Simple();
    }
}

// Instructions that the translator knows.
void Gen::Simple() {
    const int size = static_cast<int>(U(3));
    const int wl = 1 + static_cast<int>(U(2));  // word or long
    switch (U(20)) {
        case 0:
        case 1: {  // MOVE
            Ea src = ReadEa(size);
            Ea dst = WriteEa(size);
            Put(MoveSize(size) << 12, src, dst);
            // an immediate's last word, which a later store may change
            if (src.mode == 7 && src.reg == 4 && dst.mode == 0) Rewritable();
            return;
        }
        case 2: {  // MOVEA to a free address register, or between the bases
            if (OneIn(3)) {
                const uint32_t n = Base(), m = Base();
                if (n != m) return Put(0x2048 | n << 9 | m);
            }
            Ea src = ReadEa(wl);
            return Put(MoveSize(wl) << 12 | FreeA() << 9 | 1 << 6, src);
        }
        case 3: {
            const uint32_t d = FreeD();
            Put(0x7000 | d << 9 | U(256));
            moveqs_.push_back(Here() - 2);
            return;
        }
        case 4:
        case 5: {  // OR, SUB, CMP, AND, ADD <ea>,Dn
            static const uint16_t lines[] = {0x8000, 0x9000, 0xB000, 0xC000, 0xD000};
            const uint16_t line = lines[U(5)];
            const bool logic = line == 0x8000 || line == 0xC000;
            Ea src = ReadEa(size, !logic);
            const uint32_t dn = line == 0xB000 ? AnyD() : FreeD();
            return Put(line | dn << 9 | SizeField(size), src);
        }
        case 6: {  // OR, SUB, AND, ADD Dn,<mem>; EOR Dn,<data alterable>
            static const uint16_t lines[] = {0x8100, 0x9100, 0xC100, 0xD100, 0xB100};
            const uint16_t line = lines[U(5)];
            Ea dst = line == 0xB100 ? WriteEa(size) : MemEa(size, true);
            return Put(line | AnyD() << 9 | SizeField(size), dst);
        }
        case 7: {  // ORI, ANDI, SUBI, ADDI, EORI, CMPI
            static const uint16_t ops[] = {0x0000, 0x0200, 0x0400, 0x0600, 0x0A00, 0x0C00};
            const uint16_t op = ops[U(6)];
            Ea dst = op == 0x0C00 && OneIn(2) ? DReg(AnyD()) : WriteEa(size);
            PutImm(op | SizeField(size), size, Value(), dst);
            if (dst.mode == 0) Rewritable();
            return;
        }
        case 8: {  // ADDQ, SUBQ
            const uint32_t q = 1 + U(8);
            const uint32_t op = 0x5000 | (q & 7) << 9 | U(2) << 8;
            switch (U(4)) {
                case 0:
                    return Put(op | SizeField(wl), AReg(FreeA()));
                case 1:
                    if (Step(q)) return Put(op | SizeField(wl), AReg(Base()));
                    [[fallthrough]];
                default: {
                    Ea dst = WriteEa(size);
                    return Put(op | SizeField(size), dst);
                }
            }
        }
        case 9: {  // ADDA, SUBA, CMPA
            const uint32_t opmode = wl == kW ? 3 : 7;
            switch (U(3)) {
                case 0: {
                    Ea src = ReadEa(wl);
                    return Put(0xB000 | U(8) << 9 | opmode << 6, src);
                }
                case 1: {
                    Ea src = ReadEa(wl);
                    return Put((U(2) ? 0xD000 : 0x9000) | FreeA() << 9 | opmode << 6, src);
                }
                default: {
                    const int32_t v = static_cast<int32_t>(U(0x80)) - 0x40;
                    if (!Step(static_cast<uint32_t>(v < 0 ? -v : v))) return;
                    return Put((U(2) ? 0xD000 : 0x9000) | Base() << 9 | opmode << 6,
                               Imm(wl, static_cast<uint32_t>(v)));
                }
            }
        }
        case 10: {  // TST, CLR, NEG, NOT
            static const uint16_t ops[] = {0x4A00, 0x4200, 0x4400, 0x4600};
            const uint16_t op = ops[U(4)];
            Ea dst = op == 0x4A00 && OneIn(2) ? DReg(AnyD()) : WriteEa(size);
            return Put(op | SizeField(size), dst);
        }
        case 11: {  // SWAP, EXT
            static const uint16_t ops[] = {0x4840, 0x4880, 0x48C0};
            return Put(ops[U(3)] | FreeD());
        }
        case 12:
        case 13: {  // LSL, LSR, ASR (and the other shifts and rotates, which hand over) of a register
            const uint32_t type = U(3) ? 1 : U(4);
            const uint32_t left = U(2);
            const bool byReg = U(2);
            const uint32_t count = byReg ? AnyD() : U(8);
            return Put(0xE000 | count << 9 | left << 8 | SizeField(size) | (byReg ? 0x20 : 0) | type << 3 |
                       FreeD());
        }
        case 14: {  // LEA to a free register, or a short step of a base
            if (OneIn(3)) {
                const int32_t d = static_cast<int32_t>(U(0x80)) - 0x40;
                if (Step(static_cast<uint32_t>(d < 0 ? -d : d))) {
                    const uint32_t n = Base();
                    return Put(0x41C0 | n << 9, Disp(Base(), d));
                }
            }
            Ea src = ControlEa();
            return Put(0x41C0 | FreeA() << 9, src);
        }
        case 15:
            return Put(0x50C0 | U(16) << 8 | FreeD());  // Scc Dn
        case 16: {                                      // MOVEM to memory through a base
            const uint16_t mask = static_cast<uint16_t>(c_.Next());
            const uint32_t n = static_cast<uint32_t>(__builtin_popcount(mask));
            const bool lng = U(2);
            if (n > 8) return;
            const Ea dst = MovemEa(n * (lng ? 4 : 2), true);
            // the list of -(An) runs from A7 down to D0
            return PutMovem(0x4880 | (lng ? 0x40 : 0), dst.mode == 4 ? Reversed(mask) : mask, dst);
        }
        case 17: {  // MOVEM to the free registers
            const uint16_t mask = static_cast<uint16_t>(c_.Next() & 0x703F);
            const uint32_t n = static_cast<uint32_t>(__builtin_popcount(mask));
            const bool lng = U(2);
            return PutMovem(0x4C80 | (lng ? 0x40 : 0), mask, MovemEa(n * (lng ? 4 : 2), false));
        }
        case 18: {  // MOVE.L #imm,Dn: its low word may be rewritten
            Put(0x2000 | FreeD() << 9, Imm(kL, Value()));
            return Rewritable();
        }
        default:
            return OneWord();
    }
}

// One word of no consequence for the stack or the bases: it may begin a short branch's body.
void Gen::OneWord() {
    const uint32_t d = FreeD();
    switch (U(8)) {
        case 0:
            return Put(0x7000 | d << 9 | U(256));
        case 1:
            return Put(0x4840 | d);
        case 2:
            return Put(0x5080 | (U(8) << 9) | U(2) << 8 | d);
        case 3:
            return Put(0x4680 | d);
        case 4:
            return Put(0x4A80 | AnyD());
        case 5:
            return Put(0xE188 | (U(8) << 9) | d);  // LSL.L #q
        case 6:
            return Put(0xD080 | d << 9 | AnyD());
        default:
            return Put(0x50C0 | U(16) << 8 | d);
    }
}

// Instructions that the translator leaves to the interpreter.
void Gen::Handover() {
    const int size = static_cast<int>(U(3));
    switch (U(16)) {
        case 0: {  // ADDX, SUBX
            const uint32_t op = U(2) ? 0xD100 : 0x9100;
            if (U(2)) return Put(op | FreeD() << 9 | SizeField(size) | AnyD());
            if (!Step(2 * SizeBytes(size))) return;
            return Put(op | Base() << 9 | SizeField(size) | 8 | Base());
        }
        case 1:  // CMPM
            if (!Step(2 * SizeBytes(size))) return;
            return Put(0xB108 | Base() << 9 | SizeField(size) | Base());
        case 2: {  // ABCD, SBCD
            const uint32_t op = U(2) ? 0xC100 : 0x8100;
            if (U(2)) return Put(op | FreeD() << 9 | AnyD());
            if (!Step(2)) return;
            return Put(op | Base() << 9 | 8 | Base());
        }
        case 3: {  // NEGX, NBCD, TAS
            static const uint16_t ops[] = {0x4000, 0x4800, 0x4AC0};
            const uint16_t op = ops[U(3)];
            Ea dst = WriteEa(op == 0x4000 ? size : kB);
            return Put(op == 0x4000 ? op | SizeField(size) : op, dst);
        }
        case 4: {  // MULU, MULS
            Ea src = ReadEa(kW, false);
            return Put((U(2) ? 0xC0C0 : 0xC1C0) | FreeD() << 9, src);
        }
        case 5: {  // DIVU, DIVS by a constant that is not 0
            uint32_t v = Value() & 0xFFFF;
            if (v == 0) v = 7;
            return Put((U(2) ? 0x80C0 : 0x81C0) | FreeD() << 9, Imm(kW, v));
        }
        case 6: {  // shifts and rotates of memory
            Ea dst = MemEa(kW, true);
            return Put(0xE0C0 | U(4) << 9 | U(2) << 8, dst);
        }
        case 7: {  // BTST, BCHG, BCLR, BSET
            const uint32_t kind = U(4);
            const bool reg = U(2);
            Ea ea = kind == 0 ? (reg ? DReg(AnyD()) : ReadEa(kB, false, false)) : WriteEa(kB);
            if (U(2)) return Put(0x0100 | AnyD() << 9 | kind << 6, ea);
            Put(0x0800 | kind << 6 | ea.Field());
            Put(U(64));
            for (uint16_t w : ea.ext) Put(w);
            return;
        }
        case 8: {  // EXG
            switch (U(3)) {
                case 0:
                    return Put(0xC140 | FreeD() << 9 | FreeD());
                case 1:
                    return Put(0xC148 | FreeA() << 9 | FreeA());
                default:
                    return Put(0xC188 | FreeD() << 9 | FreeA());
            }
        }
        case 9: {  // MOVE to CCR, MOVE from SR, ANDI, ORI, EORI to CCR
            switch (U(3)) {
                case 0: {
                    Ea src = ReadEa(kW, false);
                    return Put(0x44C0, src);
                }
                case 1: {
                    Ea dst = WriteEa(kW);
                    return Put(0x40C0, dst);
                }
                default: {
                    static const uint16_t ops[] = {0x023C, 0x003C, 0x0A3C};
                    Put(ops[U(3)]);
                    return Put(U(256));
                }
            }
        }
        case 10: {  // MOVEP
            const uint32_t opmode = 4 + U(4);
            Put(0x0108 | (opmode < 6 ? FreeD() : AnyD()) << 9 | opmode << 6 | Base());
            return Put(static_cast<uint32_t>(Disp16()) & 0xFFF0);
        }
        case 11: {  // Scc to memory
            Ea dst = MemEa(kB, true);
            return Put(0x50C0 | U(16) << 8, dst);
        }
        case 12: {  // CHK within its bound (the bound is the register's word or more)
            const uint32_t d = FreeD();
            Put(0x0280 | d);  // ANDI.L #0x3FFF,Dn
            Put(0);
            Put(0x3FFF);
            return Put(0x4180 | d << 9, Imm(kW, 0x3FFF + U(0x4000)));
        }
        case 13:
            return Put(0x4E71);  // NOP
        case 14: {               // MOVE from CCR (a later processor's word, which the interpreter serves)
            Ea dst = WriteEa(kW);
            return Put(0x42C0, dst);
        }
        default: {  // rotates and arithmetic shifts left of a register
            const uint32_t type = U(2) ? 3 : 2;
            return Put(0xE000 | U(8) << 9 | U(2) << 8 | SizeField(size) | U(2) << 5 | type << 3 | FreeD());
        }
    }
}

// Something that reads the condition codes the code before left.
void Gen::Observer() {
    switch (U(4)) {
        case 0:
            return Put(0x40C0 | FreeD());  // MOVE SR,Dn
        case 1:
            return Put(0x50C0 | U(16) << 8 | FreeD());  // Scc
        case 2: {                                       // a forward branch over one word
            Forward f = Branch(Cond());
            OneWord();
            return Bind(f);
        }
        default:
            return Put(0x4A80 | AnyD());  // TST.L Dn: flags of its own, the ones before unread
    }
}

uint32_t SteppedKindCount() {
    return 34;
}

// An instruction that reads an operand through (An)+ or -(An) and reads or writes An too, right
// after a MOVEA to An, so that the translator holds An from the instruction before.
void Gen::SteppedPattern(uint32_t kind, uint32_t variant) {
    const uint32_t n = variant & 3;  // a base
    const uint32_t m = (n + 1 + ((variant >> 2) % 3)) & 3;
    const int size = static_cast<int>((variant >> 4) % 3);
    const int wl = 1 + static_cast<int>((variant >> 6) & 1);
    const uint32_t k = (variant >> 7) % 4;  // D0-D3: where the pattern leaves what it read
    const uint32_t post = 0x18 | n, pre = 0x20 | n;
    bool wild = false;
    if (kind < 25) {
        SetBase(n, m, (variant >> 10) & 1);
    } else {
        Put(0x4FD7);  // LEA (A7),A7
    }
    const uint32_t opmodeA = wl == kW ? 3 : 7;
    switch (kind) {
        case 0:
            Put(0xB000 | n << 9 | opmodeA << 6 | post);
            break;  // CMPA (An)+,An
        case 1:
            Put(0xB000 | n << 9 | opmodeA << 6 | pre);
            break;  // CMPA -(An),An
        case 2:
            Put(0xB000 | n << 9 | 7 << 6 | post);
            break;  // CMPA.L (An)+,An
        case 3:
            Put(0xB000 | n << 9 | 7 << 6 | pre);
            break;  // CMPA.L -(An),An
        case 4:
            Put(0xD000 | n << 9 | opmodeA << 6 | post), wild = true;
            break;  // ADDA (An)+,An
        case 5:
            Put(0xD000 | n << 9 | opmodeA << 6 | pre), wild = true;
            break;
        case 6:
            Put(0x9000 | n << 9 | opmodeA << 6 | post), wild = true;
            break;  // SUBA
        case 7:
            Put(0x9000 | n << 9 | opmodeA << 6 | pre), wild = true;
            break;
        case 8:
            Put(MoveSize(wl) << 12 | n << 9 | 1 << 6 | post), wild = true;
            break;  // MOVEA (An)+,An
        case 9:
            Put(MoveSize(wl) << 12 | n << 9 | 1 << 6 | pre), wild = true;
            break;
        case 10:
            Put(MoveSize(wl) << 12 | n << 9 | 3 << 6 | 8 | n);
            break;  // MOVE An,(An)+
        case 11:
            Put(MoveSize(wl) << 12 | n << 9 | 4 << 6 | 8 | n);
            break;  // MOVE An,-(An)
        case 12:
            Put(MoveSize(size) << 12 | n << 9 | 3 << 6 | post);
            break;  // MOVE (An)+,(An)+
        case 13:
            Put(MoveSize(size) << 12 | n << 9 | 4 << 6 | pre);
            break;  // MOVE -(An),-(An)
        case 14:
            Put(MoveSize(size) << 12 | n << 9 | 4 << 6 | post);
            break;  // MOVE (An)+,-(An)
        case 15:    // MOVE -(An),d16(An)
            Put(MoveSize(size) << 12 | n << 9 | 5 << 6 | pre);
            Put(static_cast<uint32_t>(static_cast<int32_t>((variant >> 12) & 0x3F) - 0x20));
            break;
        case 16:
            Put(0xB108 | n << 9 | SizeField(size) | n);
            break;  // CMPM (An)+,(An)+
        case 17:
            Put(0xD108 | n << 9 | SizeField(size) | n);
            break;  // ADDX -(An),-(An)
        case 18:
            Put(0x9108 | n << 9 | SizeField(size) | n);
            break;  // SUBX -(An),-(An)
        case 19:    // SBCD, ABCD
            Put((variant & 0x800 ? 0x8108 : 0xC108) | n << 9 | n);
            break;
        case 20: {  // MOVEM list with An,-(An): An is stored as it was before the instruction
            Put(0x48A0 | (wl == kL ? 0x40 : 0) | n);
            Put(Reversed(static_cast<uint16_t>((variant >> 12) | 1u << (8 + n))));
            break;
        }
        case 21:    // MOVEM (An)+,list with An: An ends past the list
        case 22: {  // MOVEM d16(An),list with An: An is loaded
            const uint16_t mask = static_cast<uint16_t>(((variant >> 12) & 0x703F) | 1u << (8 + n));
            if (kind == 21) {
                Put(0x4C98 | (wl == kL ? 0x40 : 0) | n);
                Put(mask);
            } else {
                Put(0x4CE8 | n);
                Put(mask);
                Put(static_cast<uint32_t>(static_cast<int32_t>((variant >> 12) & 0xFE) - 0x80));
                wild = true;
            }
            break;
        }
        case 23:  // LEA d16(An),An
            Put(0x41E8 | n << 9 | n);
            Put(static_cast<uint32_t>(static_cast<int32_t>((variant >> 12) & 0x7E) - 0x40));
            break;
        case 24:  // LEA (d8,An,An.W),An
            Put(0x41F0 | n << 9 | n);
            Put((8 + n) << 12 | ((variant >> 12) & 0xFF));
            wild = true;
            break;
        // A7: each pattern leaves the stack as it found it.
        case 25:
            Put(0x2F0F);
            Put(0x201F | k << 9);
            break;  // MOVE.L A7,-(A7); MOVE.L (A7)+,Dk
        case 26:
            Put(0x3F0F);
            Put(0x301F | k << 9);
            break;  // MOVE.W A7,-(A7); MOVE.W (A7)+,Dk
        case 27:
            Put(0x4857);
            Put(0x201F | k << 9);
            break;  // PEA (A7)
        case 28:    // PEA d16(A7)
            Put(0x486F);
            Put(((variant >> 12) & 0x1E));
            Put(0x201F | k << 9);
            break;
        case 29:  // MOVEM.L A7/Dk,-(A7); MOVEM.L (A7)+,Dk/D(k+1)
            Put(0x48E7);
            Put(1u | 1u << (15 - k));
            Put(0x4CDF);
            Put(3u << (k < 5 ? k : 4));
            break;
        case 30:
            Put(0x2F1F);
            break;  // MOVE.L (A7)+,-(A7)
        case 31:
            Put(0xBFDF);
            Put(0x598F);
            break;  // CMPA.L (A7)+,A7; SUBQ.L #4,A7
        case 32:
            Put(0xBFE7);
            Put(0x588F);
            break;  // CMPA.L -(A7),A7; ADDQ.L #4,A7
        default:    // MOVEM.L Dk/Dj,-(A7); MOVEM.L (A7)+,Dk/A7: A7 ends past the list
            Put(0x48E7);
            Put(0xC000);  // D0/D1
            Put(0x4CDF);
            Put(0x8000 | 1u << k);
            break;
    }
    if (wild) {
        Spill(k, 8 + n);
        ResetBase(n);
    } else if (kind < 25 && OneIn(2)) {
        Spill(k, 8 + n);
    }
}

// The steps of A0-A3 a stepped pattern takes, when it is made in the program at random.
uint32_t SteppedDrift(uint32_t kind, uint32_t variant) {
    const uint32_t size = SizeBytes(static_cast<int>((variant >> 4) % 3));
    const uint32_t wl = ((variant >> 6) & 1) ? 4 : 2;
    switch (kind) {
        case 0:
        case 1:
        case 10:
        case 11:
            return wl;
        case 2:
        case 3:
            return 4;
        case 12:
        case 13:
        case 14:
        case 16:
        case 17:
        case 18:
            return 2 * size;
        case 15:
            return size;
        case 19:
            return 2;
        case 20:
        case 21:
            return 17 * wl;
        case 23:
            return 0x40;
        default:
            return 0;
    }
}

void Gen::SteppedItem() {
    const uint32_t kind = U(SteppedKindCount());
    const uint32_t variant = c_.Next();
    if (!Step(SteppedDrift(kind, variant))) return Simple();
    SteppedPattern(kind, variant);
    if (!OneIn(4)) Observer();
}

// Pushes and pops, frames, returns by hand: each leaves A7 where it found it.
void Gen::StackPattern() {
    const int size = static_cast<int>(U(3));
    switch (U(8)) {
        case 0: {  // MOVE <ea>,-(A7); ...; MOVE (A7)+,<ea>
            Ea src = ReadEa(size);
            Put(MoveSize(size) << 12, src, Pre(7));
            for (uint32_t i = U(3); i > 0; --i) Simple();
            Ea dst = WriteEa(size);
            return Put(MoveSize(size) << 12, Post(7), dst);
        }
        case 1: {  // PEA; ...; pop
            Ea ea = ControlEa();
            Put(0x4840, ea);
            for (uint32_t i = U(2); i > 0; --i) Simple();
            if (U(2)) return Put(0x201F | FreeD() << 9);
            return Put(0x588F);  // ADDQ.L #4,A7
        }
        case 2: {  // MOVEM list,-(A7); ...; MOVEM (A7)+,free registers or a LEA past them
            const uint16_t mask = static_cast<uint16_t>(c_.Next() | 1);
            const bool lng = U(2);
            const uint32_t n = static_cast<uint32_t>(__builtin_popcount(mask));
            Put(0x48A7 | (lng ? 0x40 : 0));
            Put(mask);
            if (U(2)) Simple();
            if (n <= 9 && U(2)) {
                uint16_t load = 0;
                static const uint8_t free[] = {0, 1, 2, 3, 4, 5, 12, 13, 14};
                for (uint32_t i = 0, start = U(9); i < n; ++i)
                    load |= static_cast<uint16_t>(1u << free[(start + i) % 9]);
                Put(0x4C9F | (lng ? 0x40 : 0));
                return Put(load);
            }
            Put(0x4FEF);  // LEA d16(A7),A7
            return Put(n * (lng ? 4 : 2));
        }
        case 3: {  // a frame below A7 (each way of making one), written and read, then given back
            const uint32_t bytes = 4 * (1 + U(8));
            switch (U(3)) {
                case 0:
                    Put(0x4FEF);
                    Put(static_cast<uint32_t>(-static_cast<int32_t>(bytes)));
                    break;
                case 1:
                    Put(0x9EFC);
                    Put(bytes);
                    break;  // SUBA.W #bytes,A7
                default:
                    if (bytes <= 8) {
                        Put(0x518F | (bytes & 7) << 9);  // SUBQ.L #bytes,A7
                    } else {
                        Put(0x4FEF);
                        Put(static_cast<uint32_t>(-static_cast<int32_t>(bytes)));
                    }
                    break;
            }
            Ea src = ReadEa(kL);
            Put(0x2000, src, Disp(7, static_cast<int32_t>(U(bytes / 4)) * 4));
            if (U(2)) Simple();
            Put(0x2000 | FreeD() << 9 | 5 << 3 | 7);  // MOVE.L d16(A7),Dn
            Put(U(bytes / 4) * 4);
            if (U(2)) {  // ADDA.W #bytes,A7
                Put(0xDEFC);
                return Put(bytes);
            }
            {
                Put(0x4FEF);
                return Put(bytes);
            }
        }
        case 4: {  // LINK A4; writes and reads through the frame; UNLK A4
            const uint32_t bytes = 4 * (1 + U(4));
            Put(0x4E54);
            Put(static_cast<uint32_t>(-static_cast<int32_t>(bytes)));
            Put(0x2940 | AnyD());  // MOVE.L Dn,d16(A4)
            Put(static_cast<uint32_t>(-static_cast<int32_t>(4 * (1 + U(bytes / 4)))));
            Put(0x202C | FreeD() << 9);  // MOVE.L d16(A4),Dn
            Put(static_cast<uint32_t>(-static_cast<int32_t>(4 * (1 + U(bytes / 4)))));
            return Put(0x4E5C);
        }
        case 5:  // PEA ret(PC); MOVE.W #ccr,-(A7); RTR; ret:
            Put(0x487A);
            Put(8);
            Put(0x3F3C);
            Put(U(0x10000));
            return Put(0x4E77);
        case 6:  // PEA ret(PC); RTS; ret:
            Put(0x487A);
            Put(4);
            return Put(0x4E75);
        default: {  // JMP over words that never run
            const uint32_t skip = U(4);
            if (U(2)) {
                Put(0x4EFA);  // JMP d16(PC)
                Put(2 + 2 * skip);
            } else {
                Put(0x4BFA);  // LEA d16(PC),A5; JMP (A5)
                Put(4 + 2 * skip);
                Put(0x4ED5);
            }
            for (uint32_t i = 0; i < skip; ++i) Put(c_.Next());
            return;
        }
    }
}

void Gen::Call() {
    if (subs_.empty()) return Simple();
    const size_t i = U(static_cast<uint32_t>(subs_.size()));
    if (!Step(subDrift_[i])) return Simple();
    const uint32_t sub = subs_[i];
    const int32_t fromNext = static_cast<int32_t>(sub - (Here() + 2));
    switch (U(5)) {
        case 0:
            if (fromNext >= -128 && fromNext < -2) return Put(0x6100 | (fromNext & 0xFF));  // BSR.S
            [[fallthrough]];
        case 1: {  // BSR.W
            Put(0x6100);
            return Put(static_cast<uint32_t>(fromNext));
        }
        case 2: {  // JSR d16(PC)
            Put(0x4EBA);
            return Put(static_cast<uint32_t>(fromNext));
        }
        case 3: {  // JSR abs.L
            Put(0x4EB9);
            Put((base_ + sub) >> 16);
            return Put(base_ + sub);
        }
        default:  // LEA sub(PC),A4; JSR (A4)
            Put(0x49FA);
            Put(static_cast<uint32_t>(fromNext));
            return Put(0x4E94);
    }
}

void Gen::If() {
    if (depth_ >= 3 || !Room(kLargestItem * 4)) return Simple();
    ++depth_;
    if (OneIn(3)) Simple();  // something to set the flags the branch reads
    Forward skip = Branch(Cond());
    Items(1 + U(3));
    if (OneIn(3)) {
        Forward end = Branch(0);
        Bind(skip);
        Items(1 + U(3));
        Bind(end);
    } else {
        Bind(skip);
    }
    --depth_;
}

// Counted loops: D7 counts the outer ones, D6 the inner ones, and nothing else writes them.
void Gen::Loop() {
    if (inSub_ || loops_ >= 2 || depth_ >= 3 || !Room(kLargestItem * 4)) return Simple();
    ++depth_;
    const uint32_t counter = loops_ == 0 ? 7 : 6;
    ++loops_;
    const uint32_t k = U(8);
    const uint32_t runs = k + 2;
    const uint32_t kind = U(3);
    Put(0x7000 | counter << 9 | (kind == 2 ? 0 : k + (kind == 1)));  // MOVEQ
    const uint32_t top = Here();
    mult_ *= runs;
    Items(1 + U(4));
    mult_ /= runs;
    switch (kind) {
        case 0: {  // DBcc
            Put(0x50C8 | (U(3) ? 1 : U(16)) << 8 | counter);
            Put(static_cast<uint32_t>(static_cast<int32_t>(top - Here())));
            break;
        }
        case 1: {                                                   // SUBQ.W #1; Bcc while the count lasts
            static const uint16_t conds[] = {6, 14, 10, 4, 12, 2};  // NE GT PL CC GE HI
            Put(0x5340 | counter);
            BranchBack(conds[U(6)], top);
            break;
        }
        default: {                                       // ADDQ.W #1; CMPI.W #k+1; Bcc while below
            static const uint16_t conds[] = {6, 13, 5};  // NE LT CS
            Put(0x5240 | counter);
            Put(0x0C40 | counter);
            Put(k + 1);
            BranchBack(conds[U(3)], top);
            break;
        }
    }
    --loops_;
    --depth_;
}

// A store over a word of the code: a MOVEQ made earlier (another MOVEQ), an immediate or the next
// instruction, which then runs as written.
void Gen::Rewrite() {
    const uint32_t what = U(3);
    if (what == 0 || (what == 1 && moveqs_.empty()) || (what == 2 && rewritable_.empty())) {
        Put(0x49FA);
        Put(6);  // LEA next(PC),A4
        Put(0x38BC);
        Put(0x7000 | FreeD() << 9 | U(256));  // MOVE.W #moveq,(A4)
        Put(0x7000 | FreeD() << 9 | U(256));
        moveqs_.push_back(Here() - 2);
        return;
    }
    const uint32_t at = what == 1 ? moveqs_[U(static_cast<uint32_t>(moveqs_.size()))]
                                  : rewritable_[U(static_cast<uint32_t>(rewritable_.size()))];
    Put(0x49FA);
    Put(static_cast<uint32_t>(static_cast<int32_t>(at - Here())));
    Put(0x38BC);
    Put(what == 1 ? 0x7000 | FreeD() << 9 | U(256) : c_.Next());
}

// An instruction that ends the run with a report.
void Gen::Report() {
    switch (U(9)) {
        case 0:
            return Put(0x4AFC);  // ILLEGAL
        case 1:
            return Put(0xA000 | U(0x1000));  // line 1010
        case 2:
            return Put(0xF000 | U(0x1000));  // line 1111
        case 3:
            return Put(0x4E41 + U(7));  // TRAP #1-#7
        case 4: {                       // DIVU by a register holding 0
            const uint32_t d = FreeD();
            Put(0x7000 | d << 9);
            return Put(0x80C0 | FreeD() << 9 | d);
        }
        case 5:
            return Put(0x4E76);  // TRAPV
        case 6: {                // no valid destination
            Put(0x39E8);
            return Put(U(0x10000));
        }
        case 7:
            return Put(0x9FFC, Imm(kL, 0x20000));  // SUBA.L #0x20000,A7: below the stack
        default:
            return Put(0x4180 | FreeD() << 9, DReg(AnyD()));  // CHK
    }
}

void Gen::Sub() {
    inSub_ = true;
    const uint32_t start = Here();
    const uint32_t saved = drift_;
    drift_ = 0;
    Items(1 + U(5));
    Put(0x4E75);
    subs_.push_back(start);
    subDrift_.push_back(drift_);
    drift_ = saved;
    inSub_ = false;
}

Program Gen::Make() {
    // The code often runs over a page end: blocks end there.
    // (PC-relative operands reach 0x400 bytes back)
    p_.codeStart = OneIn(4) ? 0x400 + 2 * U(0x200) : 0x1000 - 2 * U(0x300);
    for (int i = 0; i < 6; ++i) p_.regs[i] = Value();
    // the counters: as index words they stay between -1 (where a DBRA leaves them) and 0x7FFF
    p_.regs[6] = U(0x8000);
    p_.regs[7] = U(0x8000);
    for (int i = 8; i < 12; ++i) p_.regs[i] = Center();
    for (int i = 12; i < 15; ++i) p_.regs[i] = Value();
    p_.regs[15] = base_ + kStackTop;
    p_.ccr = static_cast<uint16_t>(U(32));
    p_.stackLimit = base_ + kStackOffset;
    if (opt_.reports && OneIn(8)) p_.stackLimit = p_.regs[15] - U(0x80);
    for (uint32_t i = U(4); i > 0 && Room(0x400); --i) Sub();
    p_.entry = Here();
    Items(8 + U(40));
    Put(0x4E75);
    return p_;
}

Program Gen::Stepped(uint32_t kind, uint32_t variant) {
    p_.codeStart = 0x800;
    p_.entry = p_.codeStart;
    for (int i = 0; i < 6; ++i) p_.regs[i] = Value();
    for (int i = 8; i < 12; ++i) p_.regs[i] = base_ + kDataCenter + 0x100 * static_cast<uint32_t>(i);
    for (int i = 12; i < 15; ++i) p_.regs[i] = Value();
    p_.regs[15] = base_ + kStackTop;
    p_.stackLimit = base_ + kStackOffset;
    p_.selfPointers = true;
    Put(0x7E03);  // MOVEQ #3,D7
    const uint32_t top = Here();
    SteppedPattern(kind, variant);
    Put(0x57C0 | 6);  // SEQ D6: Z as the pattern left it, read in the block
    Put(0x55C0 | 5);  // SCS D5
    Put(0x40C0 | 4);  // MOVE SR,D4: every flag, read by the interpreter
    Put(0x51CF);      // DBRA D7,top
    Put(static_cast<uint32_t>(static_cast<int32_t>(top - Here())));
    Put(0x4E75);
    return p_;
}

// The data and stack areas as each run finds them: random longs, half of them an address at or
// just past their own, as pointers through memory are (or all of them the address past their own).
void FillData(uint8_t* image, uint32_t base, bool selfPointers) {
    uint64_t x = 0x9E3779B97F4A7C15u;
    for (uint32_t off = kDataOffset; off < kRegionBytes; off += 4) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        uint32_t v = base + off + 4;
        if (!selfPointers)
            v = (x & 0x100) ? base + off + 4 * (static_cast<uint32_t>(x >> 40) % 3)
                            : static_cast<uint32_t>(x >> 20);
        v = __builtin_bswap32(v);
        std::memcpy(image + off, &v, 4);
    }
}

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

}  // namespace

Program MakeProgram(Choices& choices, uint32_t base, const GenOptions& options) {
    return Gen(choices, base, options).Make();
}

uint32_t SteppedKinds() {
    return SteppedKindCount();
}

Program SteppedProgram(uint32_t kind, uint32_t variant, uint32_t base) {
    SeededChoices c(variant);
    return Gen(c, base, {}).Stepped(kind, variant);
}

Machine::Machine() {
    void* p = mmap(nullptr, kRegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) region_ = static_cast<uint8_t*>(p);
    // The runs have no context: their reports go straight to the OS display, where they are taken
    // here (the stand-in would keep every one).
    vantor::os::OnCall(
        vantor::os::Library::System, vantor::sysslot::ErrDisplayFileLineMsg,
        [this](const vantor::os::SlotCall& c) -> uint32_t {
            const auto* file = reinterpret_cast<const char*>(static_cast<uintptr_t>(c.args[0]));
            const auto* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(c.args[2]));
            reports_.push_back(std::string(file ? file : "") + ":" + std::to_string(c.args[1] & 0xFFFF) +
                               ":" + (text ? text : ""));
            return 0;
        });
}

Machine::~Machine() {
    if (region_) munmap(region_, kRegionBytes);
}

uint32_t Machine::Base() const {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(region_));
}

void Machine::Load(const Program& p) {
    program_ = p;
    std::vector<uint8_t>& image = images_[p.selfPointers];
    if (image.empty()) {
        image.resize(kRegionBytes);
        FillData(image.data(), Base(), p.selfPointers);
    }
    std::memset(image.data(), 0, kDataOffset);
    for (size_t i = 0; i < p.code.size(); ++i) {
        image[p.codeStart + 2 * i] = static_cast<uint8_t>(p.code[i] >> 8);
        image[p.codeStart + 2 * i + 1] = static_cast<uint8_t>(p.code[i]);
    }
}

void Machine::Run(uint32_t threshold, Outcome* out) {
    const Program& p = program_;
    MorvelSetJitThreshold(threshold);
    std::thread([&] {
        std::memcpy(region_, images_[p.selfPointers].data(), kRegionBytes);
        reports_.clear();
        EmulState s{};
        std::memcpy(s.D, p.regs, sizeof p.regs);
        s.SR = p.ccr;
        s.global = &s;
        s.stackLimit = p.stackLimit;
        out->result = Call68KCode(&s, Base() + p.entry, 0);
        std::memcpy(out->regs, s.D, sizeof out->regs);
        out->sr = s.SR;
        out->pc = s.PC;
        out->reports = reports_;
        if (!reports_.empty()) vantor::os::ClearCalls();  // the stand-in logs the calls it hands on
        out->memory.assign(region_, region_ + kRegionBytes);
    }).join();
    MorvelSetJitThreshold(kDefaultJitThreshold);
}

std::string Difference(const Outcome& want, const Outcome& got, uint32_t base) {
    std::string d;
    if (want.result != got.result)
        d += "result " + Hex(want.result) + " interpreted, " + Hex(got.result) + " translated\n";
    static const char* const names[] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7",
                                        "A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7"};
    for (int i = 0; i < 16; ++i)
        if (want.regs[i] != got.regs[i])
            d += std::string(names[i]) + " " + Hex(want.regs[i]) + " interpreted, " + Hex(got.regs[i]) +
                 " translated\n";
    if (want.sr != got.sr) d += "SR " + Hex(want.sr) + " interpreted, " + Hex(got.sr) + " translated\n";
    if (want.pc != got.pc) d += "PC " + Hex(want.pc) + " interpreted, " + Hex(got.pc) + " translated\n";
    if (want.reports != got.reports) {
        d += "reports interpreted:\n";
        for (const std::string& r : want.reports) d += "  " + r + "\n";
        d += "reports translated:\n";
        for (const std::string& r : got.reports) d += "  " + r + "\n";
    }
    if (want.memory != got.memory) {
        size_t i = 0;
        while (i < want.memory.size() && i < got.memory.size() && want.memory[i] == got.memory[i]) ++i;
        d += "memory from " + Hex(base + static_cast<uint32_t>(i)) + "\n";
    }
    return d;
}

std::string Listing(const Program& p) {
    std::string s = "entry " + Hex(p.entry) + ", code from " + Hex(p.codeStart) + ":";
    for (size_t i = 0; i < p.code.size(); ++i) {
        if (i % 16 == 0) s += "\n" + Hex(p.codeStart + 2 * static_cast<uint32_t>(i)).substr(3) + ":";
        char w[8];
        std::snprintf(w, sizeof w, " %04x", p.code[i]);
        s += w;
    }
    s += "\nregisters:";
    for (uint32_t r : p.regs) s += " " + Hex(r);
    s += "\nCCR " + Hex(p.ccr) + ", stack limit " + Hex(p.stackLimit) + "\n";
    return s;
}

}  // namespace morvel::jitblocks
