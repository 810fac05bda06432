// Translation of hot 68K code to host machine code (i386, or x86-64 in the benchmark's build).
//
// The interpreter calls JitRun where control moves (taken branches, calls, returns, the start of a
// run). JitRun counts visits per address on the calling thread; an address visited often enough
// becomes the start of a block: the run of instructions from it that this translator knows, up to a
// call, return or jump or the end of its page, following a BRA to code near it. The block's code
// keeps every 68K register and condition code in the JitFrame (EBP points at it) and leaves it
// exact at every exit, so the interpreter resumes at any instruction the translator does not know.
// Conditional branches inside a block leave it, or jump within it when their target is one of its
// instructions.
//
// Condition codes are stored only where a later reader may see them: an instruction whose flags
// are set again before any path reads them stores none, and a branch out of the block right after
// the instruction that set them stores them on its taken path only. Byte and word arithmetic runs
// on operands shifted to the top of the host register, so that the host's flags are the 68K's and
// the shifted result is the interpreter's N/Z word.
//
// Rewritten code: JitRun numbers runs of translated code; a new run starts whenever the
// interpreter ran and after a translated store on a page that holds translated code (such a store
// returns to JitRun after the storing instruction). A block compares its 68K words with the ones
// it was made from when it is first entered in a run, and is dropped and made again when they
// differ. Nothing in a block calls out, raises or faults differently from the interpreter: traps,
// exceptions and everything that needs native code stay with the interpreter.
//
// Each thread has its own blocks and counters. The code lives in one memory object mapped twice,
// writable at one address and executable at the other, never both.
#include "morvel/cpu/MorvelJit.h"

#ifdef MORVEL_JIT

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "morvel/cpu/EmulState.h"
#include "morvel/cpu/HostAddress.h"
#include "morvel/cpu/MorvelCpu.h"

namespace morvel {

namespace {

std::atomic<uint32_t> gThreshold{kDefaultJitThreshold};

// ---- frame offsets ----
constexpr int kOffR = offsetof(JitFrame, R);
constexpr int kOffPc = offsetof(JitFrame, pc);
constexpr int kOffRes = offsetof(JitFrame, res);
constexpr int kOffVc = offsetof(JitFrame, vc);
constexpr int kOffX = offsetof(JitFrame, x);
constexpr int kOffEpoch = offsetof(JitFrame, epoch);
constexpr int kOffStackLimit = offsetof(JitFrame, stackLimit);
constexpr int kOffChecked = offsetof(JitFrame, checked);
constexpr int kOffCodePages = offsetof(JitFrame, codePages);
constexpr int kOffBudget = offsetof(JitFrame, budget);
constexpr int SlotD(uint32_t n) { return kOffR + 4 * static_cast<int>(n); }
constexpr int SlotA(uint32_t n) { return kOffR + 32 + 4 * static_cast<int>(n); }

// ---- host registers and condition codes ----
enum : uint8_t { EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI };
enum : uint8_t { kO, kNO, kB, kAE, kE, kNE, kBE, kA, kS, kNS, kL = 0xC, kGE, kLE, kG };
// Host arithmetic group numbers (the /n of 81 and 83, and the register forms' opcodes).
enum : uint8_t { kAdd = 0, kOr = 1, kAnd = 4, kSub = 5, kXor = 6, kCmp = 7 };
enum : uint8_t { kShl = 4, kShr = 5, kSar = 7, kRol = 0 };

// ---- code emission ----

class Asm {
public:
    Asm(uint8_t* at, size_t room) : p_(at), start_(at), end_(at + room) {}
    bool Full() const { return full_; }
    size_t Size() const { return static_cast<size_t>(p_ - start_); }
    size_t Here() const { return Size(); }

    void B(uint32_t v) {
        if (p_ < end_)
            *p_++ = static_cast<uint8_t>(v);
        else
            full_ = true;
    }
    void D(uint32_t v) {
        for (int i = 0; i < 4; ++i) B(v >> (8 * i));
    }
    void W(uint32_t v) {
        B(v);
        B(v >> 8);
    }
    // ModRM with [EBP + disp8] or a register.
    void Slot(uint8_t r, int off) {
        B(0x45 | r << 3);
        B(static_cast<uint32_t>(off));
    }
    void Rr(uint8_t r, uint8_t rm) { B(0xC0 | r << 3 | rm); }
    void Ind(uint8_t r, uint8_t base, int32_t disp) {  // [base + disp32]; base is never ESP or EBP
        if (disp == 0) {
            B(r << 3 | base);
        } else {
            B(0x80 | r << 3 | base);
            D(static_cast<uint32_t>(disp));
        }
    }

    void LoadSlot(uint8_t r, int off) { B(0x8B), Slot(r, off); }
    void StoreSlot(int off, uint8_t r) { B(0x89), Slot(r, off); }
    void LoadPtrSlot(uint8_t r, int off) {
#ifdef __x86_64__
        B(0x48);
#endif
        LoadSlot(r, off);
    }
    void StoreSlot16(int off, uint8_t r) { B(0x66), B(0x89), Slot(r, off); }
    void StoreSlot8(int off, uint8_t r) { B(0x88), Slot(r, off); }
    void MovzxSlot(uint8_t r, int off, int size) { B(0x0F), B(size == 1 ? 0xB6 : 0xB7), Slot(r, off); }
    void MovsxSlot(uint8_t r, int off, int size) { B(0x0F), B(size == 1 ? 0xBE : 0xBF), Slot(r, off); }
    void MovSlotImm(int off, uint32_t v) { B(0xC7), Slot(0, off), D(v); }
    void MovSlotImm8(int off, uint32_t v) { B(0xC6), Slot(0, off), B(v); }
    void AluSlotImm(uint8_t n, int off, uint32_t v) { B(0x81), Slot(n, off), D(v); }
    void AluSlotR(uint8_t n, int off, uint8_t r) { B(n * 8 + 1), Slot(r, off); }
    void SubSlot16One(int off) { B(0x66), B(0x83), Slot(kSub, off), B(1); }
    void MovRI(uint8_t r, uint32_t v) { B(0xB8 + r), D(v); }
    void MovRR(uint8_t dst, uint8_t src) { B(0x89), Rr(src, dst); }
    void AluRR(uint8_t n, uint8_t dst, uint8_t src) { B(n * 8 + 1), Rr(src, dst); }
    void AluRI(uint8_t n, uint8_t r, uint32_t v) { B(0x81), Rr(n, r), D(v); }
    void ShiftRI(uint8_t n, uint8_t r, uint32_t c) { B(0xC1), Rr(n, r), B(c); }
    void ShiftRCl(uint8_t n, uint8_t r) { B(0xD3), Rr(n, r); }
    void Rol16By8(uint8_t r) { B(0x66), B(0xC1), Rr(kRol, r), B(8); }
    void Neg(uint8_t r) { B(0xF7), Rr(3, r); }
    void Test(uint8_t r) { B(0x85), Rr(r, r); }
    void Bswap(uint8_t r) { B(0x0F), B(0xC8 + r); }
    void Setcc(uint8_t cc, uint8_t r8) { B(0x0F), B(0x90 + cc), Rr(0, r8); }
    void SetccSlot(uint8_t cc, int off) { B(0x0F), B(0x90 + cc), Slot(0, off); }
    void Movzx8(uint8_t dst, uint8_t src8) { B(0x0F), B(0xB6), Rr(dst, src8); }
    void Movsx8(uint8_t dst, uint8_t src8) { B(0x0F), B(0xBE), Rr(dst, src8); }
    void Movsx16(uint8_t dst, uint8_t src) { B(0x0F), B(0xBF), Rr(dst, src); }
    void Load32(uint8_t r, uint8_t base, int32_t d = 0) { B(0x8B), Ind(r, base, d); }
    void Load16(uint8_t r, uint8_t base, int32_t d = 0) { B(0x0F), B(0xB7), Ind(r, base, d); }
    void Load8(uint8_t r, uint8_t base, int32_t d = 0) { B(0x0F), B(0xB6), Ind(r, base, d); }
    void Store32(uint8_t base, uint8_t r, int32_t d = 0) { B(0x89), Ind(r, base, d); }
    void Store16(uint8_t base, uint8_t r, int32_t d = 0) { B(0x66), B(0x89), Ind(r, base, d); }
    void Store8(uint8_t base, uint8_t r, int32_t d = 0) { B(0x88), Ind(r, base, d); }
    void LeaDisp(uint8_t r, uint8_t base, int32_t d) { B(0x8D), B(0x80 | r << 3 | base), D(static_cast<uint32_t>(d)); }
    // lea r, [r1 + r2*2]
    void LeaPair2(uint8_t r, uint8_t r1, uint8_t r2) { B(0x8D), B(0x04 | r << 3), B(0x40 | r2 << 3 | r1); }
    void BtRR(uint8_t base, uint8_t bit) { B(0x0F), B(0xA3), Rr(bit, base); }
    // cmp dword / word [base + disp32], imm
    void CmpIndImm(uint8_t base, int32_t d, uint32_t v) { B(0x81), B(0x80 | 7 << 3 | base), D(static_cast<uint32_t>(d)), D(v); }
    void CmpIndImm16(uint8_t base, int32_t d, uint32_t v) {
        B(0x66), B(0x81), B(0x80 | 7 << 3 | base), D(static_cast<uint32_t>(d)), W(v);
    }

    // Jumps with 32-bit displacements; the returned position is patched by Bind.
    size_t Jcc(uint8_t cc) {
        B(0x0F), B(0x80 + cc), D(0);
        return Size() - 4;
    }
    size_t Jmp() {
        B(0xE9), D(0);
        return Size() - 4;
    }
    void Bind(size_t at, size_t target) {
        if (full_) return;
        uint32_t rel = static_cast<uint32_t>(target - (at + 4));
        std::memcpy(start_ + at, &rel, 4);
    }
    void BindHere(size_t at) { Bind(at, Here()); }
    void Put(size_t at, uint32_t v) {
        if (!full_) std::memcpy(start_ + at, &v, 4);
    }

private:
    uint8_t* p_;
    uint8_t* start_;
    uint8_t* end_;
    bool full_ = false;
};

// ---- decoded instructions ----

enum class Op : uint8_t {
    Move, MoveA, Moveq, Alu, AluA, AddqA, Tst, Clr, Neg, Not, Swap, ExtW, ExtL, Lea, Pea, Shift,
    Scc, Bcc, Dbcc, Bsr, Jsr, Jmp, Rts, MovemToMem, MovemToReg,
};
// Effective-address kinds, as the interpreter numbers them.
enum : uint8_t { kEDn, kEAn, kEInd, kEPost, kEPre, kED16, kEIdx, kEAbsW, kEAbsL, kEPcD16, kEPcIdx, kEImm };

struct Operand {
    uint8_t kind = kEDn;
    uint8_t reg = 0;
    uint16_t ext = 0;    // index extension word
    uint32_t value = 0;  // displacement, absolute or PC-relative address, immediate
};

// Condition-code groups an instruction sets or reads.
constexpr uint8_t kFNZ = 1, kFVC = 2, kFX = 4, kFAll = 7;

struct Insn {
    uint32_t pc, next;
    Op op;
    uint8_t size = 4;  // operand bytes
    uint8_t alu = 0;   // host group of Alu: kAdd, kSub, kCmp, kAnd, kOr, kXor
    uint8_t cc = 0;    // condition of Bcc, DBcc, Scc; shift kind of Shift (kShl, kShr, kSar)
    uint8_t reg = 0;   // Dn or An of the instruction
    uint8_t count = 0; // shift count; 0: in data register src.reg
    uint8_t def = 0, use = 0;
    uint16_t mask = 0;  // MOVEM list
    Operand src, dst;
    uint32_t target = 0;
    uint8_t live = 0;  // condition codes read after this instruction
};

uint32_t Rd16(uint32_t a) { return static_cast<uint32_t>(Mem(a)[0]) << 8 | Mem(a)[1]; }

uint32_t Sext8(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v))); }
uint32_t Sext16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }

// Reads instructions from `pc` up to `end` and no further: a word past it makes the instruction
// unknown, whatever it is.
class Decoder {
public:
    Decoder(uint32_t pc, uint32_t end) : pc_(pc), end_(end) {}
    uint32_t pc_;

    uint32_t Fetch16() {
        if (end_ - pc_ < 2) {
            beyond_ = true;
            return 0;
        }
        uint32_t w = Rd16(pc_);
        pc_ += 2;
        return w;
    }
    // Decodes an operand of mode/reg; `allowed` is a mask of the kinds accepted.
    bool Ea(uint32_t mode, uint32_t reg, int size, uint32_t allowed, Operand& o) {
        uint8_t kind = static_cast<uint8_t>(mode < 7 ? mode : 7 + reg);
        if (kind > kEImm || !(allowed & (1u << kind))) return false;
        o.kind = kind;
        o.reg = static_cast<uint8_t>(reg);
        switch (kind) {
            case kED16: o.value = Sext16(Fetch16()); break;
            case kEIdx: o.ext = static_cast<uint16_t>(Fetch16()); break;
            case kEAbsW: o.value = Sext16(Fetch16()); break;
            case kEAbsL: o.value = Fetch16() << 16, o.value |= Fetch16(); break;
            case kEPcD16: o.value = pc_, o.value += Sext16(Fetch16()); break;
            case kEPcIdx: o.value = pc_, o.ext = static_cast<uint16_t>(Fetch16()); break;
            case kEImm:
                if (size == 4) {
                    o.value = Fetch16() << 16;
                    o.value |= Fetch16();
                } else {
                    o.value = Fetch16() & (size == 1 ? 0xFFu : 0xFFFFu);
                }
                break;
            default: break;
        }
        // the full-format index words of later processors are left to the interpreter
        if ((kind == kEIdx || kind == kEPcIdx) && (o.ext & 0x700)) return false;
        return true;
    }
    bool Decode(Insn& in);

private:
    uint32_t end_;
    bool beyond_ = false;
};

constexpr uint32_t kAll = 0xFFF, kDataK = kAll & ~2u, kAlt = 0x1FF, kDataAlt = 0x1FD, kMemAlt = 0x1FC;
constexpr uint32_t kCtrl = (1 << kEInd) | (1 << kED16) | (1 << kEIdx) | (1 << kEAbsW) | (1 << kEAbsL) |
                           (1 << kEPcD16) | (1 << kEPcIdx);

int SizeOf(uint32_t bits) { return bits == 0 ? 1 : bits == 1 ? 2 : bits == 2 ? 4 : 0; }

// Whether the instruction may lower A7 by an amount known only when it runs (MOVEA, SUBQ, and LEA,
// ADDA or SUBA but for the forms that raise it): those stay with the interpreter, which checks the
// stack's limit for each.
bool LowersSpFreely(const Insn& in) {
    if (in.reg != 7) return false;
    switch (in.op) {
        case Op::MoveA: return true;
        case Op::AddqA: return in.alu == kSub;
        case Op::AluA: {
            if (in.alu == kCmp) return false;
            if (in.src.kind != kEImm) return true;
            const int32_t v = in.size == 2 ? static_cast<int16_t>(in.src.value) : static_cast<int32_t>(in.src.value);
            return in.alu == kSub ? v > 0 : v < 0;
        }
        case Op::Lea:
            return !((in.src.kind == kEInd || in.src.kind == kED16) && in.src.reg == 7 &&
                     static_cast<int32_t>(in.src.value) >= 0);
        default: return false;
    }
}

// Bytes the instruction pushes through -(A7) and PEA; the block checks them against the stack's
// limit before the instruction changes anything.
uint32_t Pushes(const Insn& in) {
    uint32_t n = in.op == Op::Pea ? 4 : 0;
    for (const Operand* o : {&in.src, &in.dst}) {
        if (o->kind != kEPre || o->reg != 7) continue;
        if (in.op == Op::MovemToMem) n += in.size * static_cast<uint32_t>(__builtin_popcount(in.mask));
        else n += in.size == 1 ? 2 : in.size;
    }
    return n;
}

bool Decoder::Decode(Insn& in) {
    in.pc = pc_;
    uint32_t op = Fetch16();
    uint32_t mode = (op >> 3) & 7, reg = op & 7, rx = (op >> 9) & 7;
    auto setDef = [&](uint8_t def, uint8_t use = 0) {
        in.def = def;
        in.use = use;
    };
    bool ok = false;
    switch (op >> 12) {
        case 0x0: {
            // ORI, ANDI, SUBI, ADDI, EORI, CMPI to a data-alterable operand
            static const int8_t kOps[8] = {kOr, kAnd, kSub, kAdd, -1, kXor, kCmp, -1};
            int8_t g = kOps[(op >> 9) & 7];
            int size = SizeOf((op >> 6) & 3);
            if ((op & 0x100) || g < 0 || !size) return false;
            in.op = Op::Alu;
            in.size = static_cast<uint8_t>(size);
            in.alu = static_cast<uint8_t>(g);
            in.src.kind = kEImm;
            in.src.value = size == 4 ? (Fetch16() << 16) : 0;
            in.src.value |= Fetch16() & (size == 1 ? 0xFFu : 0xFFFFu);
            ok = Ea(mode, reg, size, kDataAlt, in.dst);
            setDef(g == kAdd || g == kSub ? kFAll : kFNZ | kFVC);
            break;
        }
        case 0x1:
        case 0x2:
        case 0x3: {
            int size = (op >> 12) == 1 ? 1 : (op >> 12) == 3 ? 2 : 4;
            uint32_t dmode = (op >> 6) & 7;
            if (!Ea(mode, reg, size, size == 1 ? kAll & ~2u : kAll, in.src)) return false;
            in.size = static_cast<uint8_t>(size);
            if (dmode == 1) {
                if (size == 1) return false;
                in.op = Op::MoveA;
                in.reg = static_cast<uint8_t>(rx);
                ok = true;
                break;
            }
            in.op = Op::Move;
            ok = Ea(dmode, rx, size, kDataAlt, in.dst);
            setDef(kFNZ | kFVC);
            break;
        }
        case 0x4: {
            int size = SizeOf((op >> 6) & 3);
            if ((op & 0x1C0) == 0x1C0) {  // LEA
                in.op = Op::Lea;
                in.reg = static_cast<uint8_t>(rx);
                ok = Ea(mode, reg, 4, kCtrl, in.src);
                break;
            }
            if (op & 0x100) return false;
            switch ((op >> 8) & 0xF) {
                case 0x2:
                case 0x4:
                case 0x6:
                case 0xA:
                    if (!size) return false;
                    in.op = (op & 0xF00) == 0x200 ? Op::Clr : (op & 0xF00) == 0x400 ? Op::Neg
                            : (op & 0xF00) == 0x600 ? Op::Not : Op::Tst;
                    in.size = static_cast<uint8_t>(size);
                    ok = Ea(mode, reg, size, kDataAlt, in.dst);
                    setDef(in.op == Op::Neg ? kFAll : kFNZ | kFVC);
                    break;
                case 0x8:
                    if (((op >> 6) & 3) == 1) {
                        if (mode == 0) {
                            in.op = Op::Swap, in.reg = static_cast<uint8_t>(reg), ok = true;
                            setDef(kFNZ | kFVC);
                        } else {
                            in.op = Op::Pea;
                            ok = Ea(mode, reg, 4, kCtrl, in.src);
                        }
                    } else if (((op >> 6) & 3) >= 2) {
                        in.size = ((op >> 6) & 3) == 2 ? 2 : 4;
                        if (mode == 0) {
                            in.op = in.size == 2 ? Op::ExtW : Op::ExtL;
                            in.reg = static_cast<uint8_t>(reg);
                            ok = true;
                            setDef(kFNZ | kFVC);
                        } else {
                            in.op = Op::MovemToMem;
                            in.mask = static_cast<uint16_t>(Fetch16());
                            ok = Ea(mode, reg, 4, (kCtrl & kAlt) | (1 << kEPre), in.dst);
                        }
                    }
                    break;
                case 0xC:
                    if (((op >> 6) & 3) >= 2) {
                        in.op = Op::MovemToReg;
                        in.size = ((op >> 6) & 3) == 2 ? 2 : 4;
                        in.mask = static_cast<uint16_t>(Fetch16());
                        ok = Ea(mode, reg, 4, kCtrl | (1 << kEPost), in.src);
                    }
                    break;
                case 0xE:
                    if (op == 0x4E75) {
                        in.op = Op::Rts, ok = true;
                    } else if ((op & 0xFF80) == 0x4E80) {
                        in.op = (op & 0x40) ? Op::Jmp : Op::Jsr;
                        ok = Ea(mode, reg, 4, kCtrl, in.src);
                    }
                    break;
                default: break;
            }
            break;
        }
        case 0x5: {
            int size = SizeOf((op >> 6) & 3);
            if (!size) {
                in.cc = static_cast<uint8_t>((op >> 8) & 15);
                if (mode == 1) {
                    in.op = Op::Dbcc;
                    in.reg = static_cast<uint8_t>(reg);
                    uint32_t base = pc_;
                    in.target = base + Sext16(Fetch16());
                    ok = true;
                } else if (mode == 0) {
                    in.op = Op::Scc;
                    in.reg = static_cast<uint8_t>(reg);
                    ok = true;
                }
                setDef(0, in.cc > 1 ? kFAll : 0);
                break;
            }
            uint32_t q = ((rx - 1) & 7) + 1;
            in.src.kind = kEImm;
            in.src.value = q;
            in.size = static_cast<uint8_t>(size);
            if (mode == 1) {
                if (size == 1) return false;
                in.op = Op::AddqA;
                in.reg = static_cast<uint8_t>(reg);
                in.alu = (op & 0x100) ? kSub : kAdd;
                ok = true;
                break;
            }
            in.op = Op::Alu;
            in.alu = (op & 0x100) ? kSub : kAdd;
            ok = Ea(mode, reg, size, kDataAlt, in.dst);
            setDef(kFAll);
            break;
        }
        case 0x6: {
            uint32_t base = pc_;
            uint32_t disp = (op & 0xFF) ? Sext8(op) : Sext16(Fetch16());
            in.target = base + disp;
            uint32_t cc = (op >> 8) & 15;
            if (cc == 1) {
                in.op = Op::Bsr;
            } else {
                in.op = Op::Bcc;
                in.cc = static_cast<uint8_t>(cc);
                setDef(0, cc ? kFAll : 0);
            }
            ok = true;
            break;
        }
        case 0x7:
            if (op & 0x100) return false;
            in.op = Op::Moveq;
            in.reg = static_cast<uint8_t>(rx);
            in.src.value = Sext8(op);
            setDef(kFNZ | kFVC);
            ok = true;
            break;
        case 0x8:
        case 0x9:
        case 0xB:
        case 0xC:
        case 0xD: {
            uint32_t line = op >> 12, opmode = (op >> 6) & 7;
            static const uint8_t kGroup[16] = {0, 0, 0, 0, 0, 0, 0, 0, kOr, kSub, 0, kCmp, kAnd, kAdd, 0, 0};
            uint8_t g = kGroup[line];
            if ((opmode & 3) == 3) {  // ADDA, SUBA, CMPA
                if (line != 0x9 && line != 0xB && line != 0xD) return false;
                in.op = Op::AluA;
                in.alu = g;
                in.size = opmode == 3 ? 2 : 4;
                in.reg = static_cast<uint8_t>(rx);
                ok = Ea(mode, reg, in.size, kAll, in.src);
                if (g == kCmp) setDef(kFNZ | kFVC);
                break;
            }
            int size = SizeOf(opmode & 3);
            in.op = Op::Alu;
            in.size = static_cast<uint8_t>(size);
            in.alu = g;
            bool toEa = opmode & 4;
            if (line == 0xB && toEa) {  // EOR Dn,<ea>; CMPM is left to the interpreter
                if (mode == 1) return false;
                in.alu = kXor;
            } else if (toEa && mode <= 1) {
                return false;  // ADDX, SUBX, ABCD, SBCD, EXG
            }
            if (toEa) {
                in.src.kind = kEDn;
                in.src.reg = static_cast<uint8_t>(rx);
                ok = Ea(mode, reg, size, in.alu == kXor ? kDataAlt : kMemAlt, in.dst);
            } else {
                uint32_t allowed = (g == kAnd || g == kOr) ? kDataK : (size == 1 ? kAll & ~2u : kAll);
                ok = Ea(mode, reg, size, allowed, in.src);
                in.dst.kind = kEDn;
                in.dst.reg = static_cast<uint8_t>(rx);
            }
            setDef(in.alu == kAdd || in.alu == kSub ? kFAll : kFNZ | kFVC);
            break;
        }
        case 0xE: {
            // LSL, LSR, ASR of a data register by a count in the opcode or in a data register
            int size = SizeOf((op >> 6) & 3);
            uint32_t type = (op >> 3) & 3;
            bool left = op & 0x100;
            if (!size || (type == 0 && left) || type > 1) return false;
            in.op = Op::Shift;
            in.size = static_cast<uint8_t>(size);
            in.cc = left ? kShl : type == 0 ? kSar : kShr;
            in.reg = static_cast<uint8_t>(reg);
            if (op & 0x20) {
                // count 0 (which leaves X alone) and 32 up go to the interpreter, with every flag stored
                in.count = 0;
                in.src.reg = static_cast<uint8_t>(rx);
                setDef(kFAll, kFAll);
            } else {
                in.count = static_cast<uint8_t>(((rx - 1) & 7) + 1);
                setDef(kFAll);
            }
            ok = true;
            break;
        }
        default: break;
    }
    in.next = pc_;
    return ok && !beyond_ && !LowersSpFreely(in);
}

// Whether the instruction hands itself to the interpreter, before it changes anything, when A7
// would end below the stack's limit: a push, or LEA, ADDA or SUBA to A7 (which the interpreter
// checks even where they raise A7: a callback runs with A7 in the reserve below the limit). The
// interpreter then reports the overflow with the condition codes in the frame: all of them must be
// stored before the instruction.
bool ChecksStack(const Insn& in) {
    return Pushes(in) || ((in.op == Op::Lea || (in.op == Op::AluA && in.alu != kCmp)) && in.reg == 7);
}

bool IsExit(Op op) { return op == Op::Bsr || op == Op::Jsr || op == Op::Jmp || op == Op::Rts; }
// An instruction that writes memory may leave the block after it (a store on its own words).
bool Stores(const Insn& in) {
    switch (in.op) {
        case Op::Move:
        case Op::Clr:
        case Op::Neg:
        case Op::Not: return in.dst.kind != kEDn;
        case Op::Alu: return in.alu != kCmp && in.dst.kind != kEDn;
        case Op::Pea:
        case Op::MovemToMem: return true;
        default: return false;
    }
}

// ---- translation ----

// A block's return value that hands the instruction at PC to the interpreter.
constexpr uint32_t kHandOver = 2;
// A block's return value after a store on a page that holds translated code; PC is the next
// instruction.
constexpr uint32_t kStoredOnCode = 4;
// Where a block is entered from another one: after the prologue that the first block of a chain ran.
constexpr size_t kEntryOffset = 11;

constexpr uint8_t kX86Cond[16] = {0, 0, kA, kBE, kAE, kB, kNE, kE, kNO, kO, kNS, kS, kGE, kL, kG, kLE};

class Translator {
public:
    Translator(Asm& a, std::vector<Insn>& insns, uintptr_t rx, uint32_t index)
        : a_(a), in_(insns), rx_(rx), index_(index) {}
    void Emit();

private:
    Asm& a_;
    std::vector<Insn>& in_;
    std::vector<size_t> at_;  // host offset of each instruction
    std::vector<std::pair<size_t, uint32_t>> jumps_;  // internal jumps to patch: (field, 68K target)
    uintptr_t rx_;  // where the block's code runs
    uint32_t index_;  // the block's entry in JitFrame::checked
    std::vector<size_t> toEpilogue_;  // jumps to the epilogue, which returns 0
    std::vector<size_t> toCommon_;    // jumps to its end, which returns EAX/RAX
    std::vector<size_t> links_;  // the address fields of exits through a link slot
    bool flagsInHost_ = false;  // host flags hold the 68K N, Z, V, C of the last instruction
    // Condition codes the last flag-setting instruction left in the host flags and EAX only (not
    // stored), and whether they came from a logic operation (V and C clear).
    uint8_t pend_ = 0;
    bool pendLogic_ = false;
    // Per instruction: a conditional branch out of the block right after an instruction that left
    // its flags in the host's; its taken path stores them before leaving, so the instruction stores
    // only what the fall-through path reads.
    std::vector<bool> defer_;
    // The register slot whose whole value EAX holds after the last instruction (-1: none), and
    // the same while the current instruction has not yet written EAX: a register written by one
    // instruction and read by the next is not read back from memory.
    int held_ = -1, avail_ = -1;
    bool smc_ = false;  // ESI holds the address of the last store
    uint32_t start_ = 0, end_ = 0;  // the range of 68K words the block's instructions span

    int Index(uint32_t pc) const {
        for (size_t i = 0; i < in_.size(); ++i)
            if (in_[i].pc == pc) return static_cast<int>(i);
        return -1;
    }
    // Leaves for a known 68K address through a link slot: the slot leads to the epilogue first,
    // and to the block of that address once JitRun has linked them.
    void ExitTo(uint32_t pc) {
        a_.MovSlotImm(kOffPc, pc);
        a_.B(0xFF), a_.B(0x25);  // jmp [slot]: absolute in 32-bit mode, RIP-relative in 64-bit mode
        links_.push_back(a_.Here());
        a_.D(0);
    }
    // Leaves for the interpreter at `pc`.
    void HandOver(uint32_t pc) {
        a_.MovSlotImm(kOffPc, pc);
        a_.MovRI(EAX, kHandOver);
        toCommon_.push_back(a_.Jmp());
    }
    // EAX/RAX = the address where the block's code offset `off` runs, plus `add`.
    size_t CodeAddress() {
#ifdef __x86_64__
        a_.B(0x48), a_.B(0x8D), a_.B(0x05);  // lea rax, [rip + disp32]
#else
        a_.B(0xB8);  // mov eax, imm32
#endif
        size_t field = a_.Here();
        a_.D(0);
        return field;
    }
    void PutCodeAddress(size_t field, size_t off) {
#ifdef __x86_64__
        a_.Put(field, static_cast<uint32_t>(off - (field + 4)));
#else
        a_.Put(field, static_cast<uint32_t>(rx_ + off));
#endif
    }
    // Jump to a 68K address: within the block where it is one of its instructions, else out.
    void JumpTo(uint32_t pc) {
        if (Index(pc) >= 0)
            jumps_.push_back({a_.Jmp(), pc});
        else
            ExitTo(pc);
    }
    void Addr(const Operand& o, int size);
    void Load(const Operand& o, int size, uint8_t r);
    void LoadReg(uint8_t r, int slot) {
        if (slot == avail_) {
            if (r != EAX) a_.MovRR(r, EAX);
        } else {
            a_.LoadSlot(r, slot);
        }
    }
    void StoreMem(uint8_t addr, uint8_t val, int size);
    void SetSp(uint32_t pc);
    void WriteShifted(const Operand& o, int size);
    void Flags(const Insn& in, bool logic);
    void StoreFlags(uint8_t need, bool logic);
    void CheckCodeStore(uint32_t pc);
    void Liveness(const std::vector<bool>& target);
    void CountDown(uint32_t pc);
    void StoreLogicResult(const Insn& in, int slot);
    void CondJump(uint8_t cc, bool fused, std::vector<size_t>& taken);
    void One(size_t idx, bool fused);
};

// Stores EAX, a long result with logic flags (V and C clear), in a register slot; the flags stay
// in the host's and the slot is known to hold EAX for the next instruction.
void Translator::StoreLogicResult(const Insn& in, int slot) {
    a_.StoreSlot(slot, EAX);
    a_.Test(EAX);
    Flags(in, true);
    flagsInHost_ = true;
    held_ = slot;
}

// EDX = the operand's address; (An)+ and -(An) update An. ESI is scratch.
void Translator::Addr(const Operand& o, int size) {
    uint32_t step = (size == 1 && o.reg == 7) ? 2 : static_cast<uint32_t>(size);
    // An instruction that reads An after stepping it (CMPA (An)+,An) reads the stepped value: EAX
    // no longer holds it.
    if ((o.kind == kEPost || o.kind == kEPre) && avail_ == SlotA(o.reg)) avail_ = -1;
    switch (o.kind) {
        case kEInd: a_.LoadSlot(EDX, SlotA(o.reg)); break;
        case kEPost:
            a_.LoadSlot(EDX, SlotA(o.reg));
            a_.AluSlotImm(kAdd, SlotA(o.reg), step);
            break;
        case kEPre:
            a_.LoadSlot(EDX, SlotA(o.reg));
            a_.AluRI(kSub, EDX, step);
            a_.StoreSlot(SlotA(o.reg), EDX);
            break;
        case kED16:
            a_.LoadSlot(EDX, SlotA(o.reg));
            a_.AluRI(kAdd, EDX, o.value);
            break;
        case kEIdx:
        case kEPcIdx: {
            if (o.kind == kEIdx)
                a_.LoadSlot(EDX, SlotA(o.reg));
            else
                a_.MovRI(EDX, o.value);
            int slot = kOffR + 4 * (o.ext >> 12);
            if (o.ext & 0x800)
                a_.LoadSlot(ESI, slot);
            else
                a_.MovsxSlot(ESI, slot, 2);
            a_.AluRR(kAdd, EDX, ESI);
            a_.AluRI(kAdd, EDX, Sext8(o.ext));
            break;
        }
        default: a_.MovRI(EDX, o.value); break;  // absolute and PC-relative
    }
}

// r = the operand's value, zero-extended; memory operands leave their address in EDX.
void Translator::Load(const Operand& o, int size, uint8_t r) {
    if (o.kind == kEDn || o.kind == kEAn) {
        int slot = o.kind == kEDn ? SlotD(o.reg) : SlotA(o.reg);
        if (size == 4) {
            LoadReg(r, slot);
        } else if (slot == avail_) {
            a_.B(0x0F), a_.B(size == 1 ? 0xB6 : 0xB7), a_.Rr(r, EAX);  // movzx r, al / ax
        } else {
            a_.MovzxSlot(r, slot, size);
        }
        return;
    }
    if (o.kind == kEImm) {
        a_.MovRI(r, o.value);
        return;
    }
    Addr(o, size);
    if (size == 4) {
        a_.Load32(r, EDX);
        a_.Bswap(r);
    } else if (size == 2) {
        a_.Load16(r, EDX);
        a_.Rol16By8(r);
    } else {
        a_.Load8(r, EDX);
    }
}

// A7 = EDX, unless that lies below the stack's limit: then the interpreter takes the instruction at
// `pc`, which changed nothing yet, and reports it.
void Translator::SetSp(uint32_t pc) {
    a_.AluSlotR(kCmp, kOffStackLimit, EDX);
    const size_t fits = a_.Jcc(kBE);
    HandOver(pc);
    a_.BindHere(fits);
    a_.StoreSlot(SlotA(7), EDX);
}

// Stores `val` (big-endian already, in its low bytes) at [addr]; notes the range for the check
// against the block's own words. Keeps the host flags.
void Translator::StoreMem(uint8_t addr, uint8_t val, int size) {
    if (size == 4)
        a_.Store32(addr, val);
    else if (size == 2)
        a_.Store16(addr, val);
    else
        a_.Store8(addr, val);
    a_.MovRR(ESI, addr);
    smc_ = true;
}

// After a store at ESI: when its page holds translated code, returns to JitRun with PC = `pc`
// (0: PC is set already), which has every block check its words again.
void Translator::CheckCodeStore(uint32_t pc) {
    a_.ShiftRI(kShr, ESI, 12);
    a_.B(0x80), a_.B(0x3C), a_.B(0x37), a_.B(0);  // cmp byte [edi + esi], 0 (rdi, rsi in 64-bit mode)
    size_t ok = a_.Jcc(kE);
    if (pc) a_.MovSlotImm(kOffPc, pc);
    a_.MovRI(EAX, kStoredOnCode);
    toCommon_.push_back(a_.Jmp());
    a_.BindHere(ok);
    smc_ = false;
}

// Writes EAX, the result shifted to the top of the register, to a data register or to memory at
// EDX, keeping the host flags.
void Translator::WriteShifted(const Operand& o, int size) {
    if (o.kind == kEDn) {
        if (size == 4) {
            a_.StoreSlot(SlotD(o.reg), EAX);
            held_ = SlotD(o.reg);
        } else {
            // the top byte or word to BL or BX, keeping the host flags
            a_.MovRR(EBX, EAX);
            a_.Bswap(EBX);
            if (size == 2) {
                a_.B(0x86), a_.Rr(7, EBX);  // xchg bh, bl
                a_.StoreSlot16(SlotD(o.reg), EBX);
            } else {
                a_.StoreSlot8(SlotD(o.reg), EBX);
            }
        }
        return;
    }
    a_.MovRR(EBX, EAX);
    a_.Bswap(EBX);
    StoreMem(EDX, EBX, size);
}

// Stores the condition codes the host flags hold, as far as they are live after `in`; EAX is the
// shifted result. `logic`: V and C are 0. Keeps the host flags.
void Translator::Flags(const Insn& in, bool logic) {
    uint8_t need = in.live & in.def;
    StoreFlags(need, logic);
    pend_ = static_cast<uint8_t>(in.def & ~need);
    pendLogic_ = logic;
}

// Stores the condition codes of `need` from the host flags and EAX. Keeps the host flags.
void Translator::StoreFlags(uint8_t need, bool logic) {
    if (need & kFNZ) a_.StoreSlot(kOffRes, EAX);
    if (need & kFVC) {
        if (logic) {
            a_.MovSlotImm(kOffVc, 0);
        } else {
            a_.Setcc(kB, EBX);
            a_.Setcc(kO, ECX);
            a_.Movzx8(EBX, EBX);
            a_.Movzx8(ECX, ECX);
            a_.LeaPair2(EBX, EBX, ECX);
            a_.StoreSlot(kOffVc, EBX);
        }
    }
    if (need & kFX) a_.SetccSlot(kB, kOffX);
}

// Jumps (recorded in `taken`) when the 68K condition holds. `fused`: the host flags are the 68K's.
void Translator::CondJump(uint8_t cc, bool fused, std::vector<size_t>& taken) {
    if (cc == 0) {
        taken.push_back(a_.Jmp());
        return;
    }
    if (cc == 1) return;
    if (fused) {
        taken.push_back(a_.Jcc(kX86Cond[cc]));
        return;
    }
    switch (cc) {
        case 6:
        case 7:  // NE, EQ: Z is res == 0 in every state
            a_.AluSlotImm(kCmp, kOffRes, 0);
            taken.push_back(a_.Jcc(cc == 6 ? kNE : kE));
            return;
        case 4:
        case 5:
        case 8:
        case 9:  // C, V
            a_.B(0xF6), a_.Slot(0, kOffVc), a_.B(cc < 8 ? 1 : 2);  // test byte [vc], bit
            taken.push_back(a_.Jcc((cc & 1) ? kNE : kE));
            return;
        default: break;
    }
    // EBX = N Z V C as four bits; the condition's truth table as a 16-bit mask
    uint32_t mask = 0;
    for (uint32_t f = 0; f < 16; ++f)
        if (MorvelConditionHolds(cc, f)) mask |= 1u << f;
    a_.LoadSlot(EBX, kOffVc);
    a_.AluRI(kAnd, EBX, kSrV | kSrC | kSrN);
    a_.LoadSlot(ECX, kOffRes);
    a_.Test(ECX);
    a_.Setcc(kE, EAX);
    a_.Movzx8(EAX, EAX);
    a_.ShiftRI(kShl, EAX, 2);
    a_.AluRR(kOr, EBX, EAX);
    a_.ShiftRI(kShr, ECX, 31);
    a_.ShiftRI(kShl, ECX, 3);
    a_.AluRR(kOr, EBX, ECX);
    a_.MovRI(ECX, mask);
    a_.BtRR(ECX, EBX);
    taken.push_back(a_.Jcc(kB));
}

void Translator::One(size_t idx, bool fused) {
    const Insn& in = in_[idx];
    const int size = in.size;
    const uint32_t shift = 32 - 8 * static_cast<uint32_t>(size);
    flagsInHost_ = false;
    smc_ = false;
    avail_ = held_;
    held_ = -1;
    if (const uint32_t pushed = Pushes(in)) {
        // A push below the stack's limit is left to the interpreter, which reports it.
        a_.LoadSlot(ECX, SlotA(7));
        a_.AluRI(kSub, ECX, pushed);
        a_.AluSlotR(kCmp, kOffStackLimit, ECX);
        const size_t fits = a_.Jcc(kBE);
        HandOver(in.pc);
        a_.BindHere(fits);
    }
    switch (in.op) {
        case Op::Moveq:
            a_.MovRI(EAX, in.src.value);
            StoreLogicResult(in, SlotD(in.reg));
            break;
        case Op::Move:
        case Op::Tst:
            Load(in.op == Op::Move ? in.src : in.dst, size, EAX);
            if (in.op == Op::Move && in.dst.kind != kEDn) Addr(in.dst, size);
            if (shift) a_.ShiftRI(kShl, EAX, shift);
            a_.Test(EAX);
            Flags(in, true);
            if (in.op == Op::Move) WriteShifted(in.dst, size);
            flagsInHost_ = true;
            break;
        case Op::MoveA:
            Load(in.src, size, EAX);
            if (size == 2) a_.Movsx16(EAX, EAX);
            a_.StoreSlot(SlotA(in.reg), EAX);
            held_ = SlotA(in.reg);
            break;
        case Op::Clr:
            if (in.dst.kind != kEDn) Addr(in.dst, size);
            a_.AluRR(kXor, EAX, EAX);
            Flags(in, true);
            WriteShifted(in.dst, size);
            flagsInHost_ = true;
            break;
        case Op::Alu: {
            // source first, then the destination, as the interpreter reads them
            Load(in.src, size, ECX);
            Load(in.dst, size, EAX);  // a memory destination leaves its address in EDX
            if (shift) {
                a_.ShiftRI(kShl, EAX, shift);
                a_.ShiftRI(kShl, ECX, shift);
            }
            a_.AluRR(in.alu == kCmp ? uint8_t{kSub} : in.alu, EAX, ECX);
            bool logic = in.alu == kAnd || in.alu == kOr || in.alu == kXor;
            Flags(in, logic);
            if (in.alu != kCmp) WriteShifted(in.dst, size);
            flagsInHost_ = true;
            break;
        }
        case Op::AluA:
            Load(in.src, size, ECX);
            if (size == 2) a_.Movsx16(ECX, ECX);
            if (in.alu == kCmp) {
                LoadReg(EAX, SlotA(in.reg));
                a_.AluRR(kSub, EAX, ECX);
                Flags(in, false);
                flagsInHost_ = true;
            } else if (in.reg == 7) {
                a_.LoadSlot(EDX, SlotA(7));
                a_.AluRR(in.alu, EDX, ECX);
                SetSp(in.pc);
            } else {
                a_.AluSlotR(in.alu, SlotA(in.reg), ECX);
            }
            break;
        case Op::AddqA: a_.AluSlotImm(in.alu, SlotA(in.reg), in.src.value); break;
        case Op::Neg:
        case Op::Not:
            Load(in.dst, size, EAX);
            if (shift) a_.ShiftRI(kShl, EAX, shift);
            if (in.op == Op::Neg) {
                a_.Neg(EAX);
            } else {
                a_.AluRI(kXor, EAX, ~0u << shift);  // the operand's bits only: the rest stays 0 for Z
            }
            Flags(in, in.op == Op::Not);
            WriteShifted(in.dst, size);
            flagsInHost_ = true;
            break;
        case Op::Swap:
            LoadReg(EAX, SlotD(in.reg));
            a_.ShiftRI(kRol, EAX, 16);
            StoreLogicResult(in, SlotD(in.reg));
            break;
        case Op::ExtW:
        case Op::ExtL: {
            a_.MovsxSlot(EAX, SlotD(in.reg), in.op == Op::ExtW ? 1 : 2);
            Operand d;
            d.reg = in.reg;
            if (in.op == Op::ExtW) a_.ShiftRI(kShl, EAX, 16);
            a_.Test(EAX);
            Flags(in, true);
            WriteShifted(d, in.op == Op::ExtW ? 2 : 4);
            flagsInHost_ = true;
            break;
        }
        case Op::Shift: {
            if (!in.count) {
                // ECX = the count, 1 to 31 here: the host's flags then are the 68K's
                LoadReg(ECX, SlotD(in.src.reg));
                a_.AluRI(kAnd, ECX, 63);
                size_t none = a_.Jcc(kE);
                a_.AluRI(kCmp, ECX, 31);
                size_t some = a_.Jcc(kBE);
                a_.BindHere(none);
                HandOver(in.pc);
                a_.BindHere(some);
            }
            LoadReg(EAX, SlotD(in.reg));
            if (shift) a_.ShiftRI(kShl, EAX, shift);
            if (in.cc != kShl && shift) a_.ShiftRI(in.cc, EAX, shift);  // the operand, zero- or sign-extended
            if (in.count)
                a_.ShiftRI(in.cc, EAX, in.count);
            else
                a_.ShiftRCl(in.cc, EAX);
            uint8_t need = in.live & in.def;
            if (need & kFX) a_.SetccSlot(kB, kOffX);
            if (need & kFVC) {
                a_.Setcc(kB, EBX);
                a_.Movzx8(EBX, EBX);
                a_.StoreSlot(kOffVc, EBX);
            }
            if (in.cc != kShl && shift) {
                Operand d;
                d.reg = in.reg;
                a_.ShiftRI(kShl, EAX, shift);
                WriteShifted(d, size);
            } else {
                Operand d;
                d.reg = in.reg;
                WriteShifted(d, size);
            }
            if (need & kFNZ) a_.StoreSlot(kOffRes, EAX);
            break;
        }
        case Op::Lea:
            Addr(in.src, 4);
            if (in.reg == 7)
                SetSp(in.pc);
            else
                a_.StoreSlot(SlotA(in.reg), EDX);
            break;
        case Op::Pea:
            Addr(in.src, 4);
            a_.Bswap(EDX);
            a_.LoadSlot(ECX, SlotA(7));
            a_.AluRI(kSub, ECX, 4);
            a_.StoreSlot(SlotA(7), ECX);
            StoreMem(ECX, EDX, 4);
            break;
        case Op::Scc: {
            std::vector<size_t> taken;
            a_.MovSlotImm8(SlotD(in.reg), 0xFF);
            CondJump(in.cc, fused, taken);
            a_.MovSlotImm8(SlotD(in.reg), 0);
            for (size_t t : taken) a_.BindHere(t);
            break;
        }
        case Op::Bcc: {
            if (in.cc == 0) {
                // a followed BRA: its target's code comes next
                if (idx + 1 == in_.size() || in_[idx + 1].pc != in.target) JumpTo(in.target);
                break;
            }
            std::vector<size_t> jumps;
            if (Index(in.target) >= 0) {
                CondJump(in.cc, fused, jumps);
                for (size_t j : jumps) jumps_.push_back({j, in.target});
                break;
            }
            // the exit, skipped when the condition fails (its negation is the condition ^ 1)
            CondJump(static_cast<uint8_t>(in.cc ^ 1), fused, jumps);
            if (defer_[idx]) StoreFlags(pend_, pendLogic_);
            ExitTo(in.target);
            for (size_t j : jumps) a_.BindHere(j);
            break;
        }
        case Op::Dbcc: {
            std::vector<size_t> done;
            CondJump(in.cc, fused, done);
            a_.SubSlot16One(SlotD(in.reg));  // borrows when the word was 0, which ends the loop
            if (Index(in.target) >= 0) {
                jumps_.push_back({a_.Jcc(kAE), in.target});
            } else {
                done.push_back(a_.Jcc(kB));
                ExitTo(in.target);
            }
            for (size_t t : done) a_.BindHere(t);
            break;
        }
        case Op::Bsr:
        case Op::Jsr: {
            if (in.op == Op::Jsr) {
                Addr(in.src, 4);
                a_.StoreSlot(kOffPc, EDX);
            }
            a_.LoadSlot(ECX, SlotA(7));
            a_.AluRI(kSub, ECX, 4);
            // A call below the stack's limit is left to the interpreter, which reports it.
            a_.AluSlotR(kCmp, kOffStackLimit, ECX);
            const size_t fits = a_.Jcc(kBE);
            HandOver(in.pc);
            a_.BindHere(fits);
            a_.StoreSlot(SlotA(7), ECX);
            a_.MovRI(EAX, __builtin_bswap32(in.next));
            StoreMem(ECX, EAX, 4);
            CheckCodeStore(in.op == Op::Jsr ? 0 : in.target);
            if (in.op == Op::Jsr)
                toEpilogue_.push_back(a_.Jmp());
            else
                ExitTo(in.target);
            break;
        }
        case Op::Rts:
        case Op::Jmp: {
            if (in.op == Op::Rts) {
                a_.LoadSlot(ECX, SlotA(7));
                a_.Load32(EDX, ECX);
                a_.Bswap(EDX);
            } else {
                Addr(in.src, 4);
            }
            // the return marker ends the run: the interpreter runs this instruction
            a_.AluRI(kCmp, EDX, kReturnMarker);
            size_t marker = a_.Jcc(kE);
            if (in.op == Op::Rts) a_.AluSlotImm(kAdd, SlotA(7), 4);
            a_.StoreSlot(kOffPc, EDX);
            toEpilogue_.push_back(a_.Jmp());
            a_.BindHere(marker);
            HandOver(in.pc);
            break;
        }
        case Op::MovemToMem:
        case Op::MovemToReg: {
            bool toMem = in.op == Op::MovemToMem;
            const Operand& ea = toMem ? in.dst : in.src;
            uint32_t n = static_cast<uint32_t>(__builtin_popcount(in.mask));
            uint32_t mask = in.mask;
            if (ea.kind == kEPre) {
                // the list runs from A7 down to D0; the registers go to ascending addresses from An - size*n
                uint32_t rev = 0;
                for (int i = 0; i < 16; ++i)
                    if (mask & (1u << i)) rev |= 1u << (15 - i);
                mask = rev;
                a_.LoadSlot(EDX, SlotA(ea.reg));
                a_.AluRI(kSub, EDX, size * n);
            } else if (ea.kind == kEPost) {
                a_.LoadSlot(EDX, SlotA(ea.reg));
            } else {
                Addr(ea, size);
            }
            int32_t off = 0;
            for (uint32_t r = 0; r < 16; ++r) {
                if (!(mask & (1u << r))) continue;
                int slot = kOffR + 4 * static_cast<int>(r);
                if (toMem) {
                    a_.LoadSlot(EAX, slot);
                    if (size == 4) {
                        a_.Bswap(EAX);
                        a_.Store32(EDX, EAX, off);
                    } else {
                        a_.Rol16By8(EAX);
                        a_.Store16(EDX, EAX, off);
                    }
                } else {
                    if (size == 4) {
                        a_.Load32(EAX, EDX, off);
                        a_.Bswap(EAX);
                    } else {
                        a_.Load16(EAX, EDX, off);
                        a_.Rol16By8(EAX);
                        a_.Movsx16(EAX, EAX);
                    }
                    a_.StoreSlot(slot, EAX);
                }
                off += size;
            }
            if (ea.kind == kEPre) a_.StoreSlot(SlotA(ea.reg), EDX);
            if (ea.kind == kEPost) {
                a_.LeaDisp(EDX, EDX, off);
                a_.StoreSlot(SlotA(ea.reg), EDX);
            }
            if (toMem && n) {
                // the first byte's page: pages just below code are marked too (see Translate)
                a_.MovRR(ESI, EDX);
                smc_ = true;
            }
            break;
        }
    }
    if (smc_) {
        CheckCodeStore(in.next);
        flagsInHost_ = false;
    }
}

// Whether an instruction leaves its N, Z, V and C in the host flags and its shifted result in EAX
// (see One); a store can leave the block after it, which needs them stored.
bool SetsHostFlags(const Insn& in) {
    switch (in.op) {
        case Op::Moveq:
        case Op::Move:
        case Op::Tst:
        case Op::Clr:
        case Op::Alu:
        case Op::Neg:
        case Op::Not:
        case Op::Swap:
        case Op::ExtW:
        case Op::ExtL: return !Stores(in);
        case Op::AluA: return in.alu == kCmp;
        default: return false;
    }
}

// The condition codes each instruction must store (Insn::live): those read after it on some path
// before another instruction sets them. Exits, stores, the block's end and an instruction that may
// hand itself over (ChecksStack) read all of them; a branch within the block reads what its target
// reads, found by iterating to a fixed point over loops.
void Translator::Liveness(const std::vector<bool>& target) {
    size_t n = in_.size();
    defer_.assign(n, false);
    for (size_t j = 1; j < n; ++j) {
        const Insn& b = in_[j];
        defer_[j] = b.op == Op::Bcc && b.cc > 1 && !target[j] && Index(b.target) < 0 && SetsHostFlags(in_[j - 1]);
    }
    std::vector<uint8_t> liveIn(n, 0);
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = n; i-- > 0;) {
            Insn& in = in_[i];
            uint8_t out = kFAll, use = ChecksStack(in) ? kFAll : in.use;
            if (!IsExit(in.op) && !Stores(in) && i + 1 < n) {
                out = liveIn[i + 1];
                if (in.op == Op::Bcc || in.op == Op::Dbcc) {
                    int k = Index(in.target);
                    if (k >= 0) {
                        out |= liveIn[static_cast<size_t>(k)];
                    } else if (defer_[i]) {
                        // the previous instruction's flags are stored on the taken path, the
                        // branch reads them from the host's
                        out |= static_cast<uint8_t>(kFAll & ~in_[i - 1].def);
                        use = 0;
                    } else {
                        out = kFAll;
                    }
                }
            }
            in.live = out;
            uint8_t li = static_cast<uint8_t>((out & ~in.def) | use);
            if (li != liveIn[i]) {
                liveIn[i] = li;
                changed = true;
            }
        }
    }
}

// Counts the poll budget down and hands the instruction at `pc` to the interpreter when it runs
// out, so that no chain of linked blocks and no loop inside a block runs without the loop seeing
// a stop request. Only where everything the instruction reads is in the frame: a block's entry
// and the instructions that jumps lead to. Changes the host flags.
void Translator::CountDown(uint32_t pc) {
    a_.AluSlotImm(kSub, kOffBudget, 1);
    const size_t left = a_.Jcc(kG);
    HandOver(pc);
    a_.BindHere(left);
}

void Translator::Emit() {
    start_ = in_.front().pc;
    end_ = in_.front().next;
    for (const Insn& in : in_) {
        start_ = std::min(start_, in.pc);
        end_ = std::max(end_, in.next);
    }
    // instructions that some branch of the block jumps to
    std::vector<bool> target(in_.size(), false);
    for (const Insn& in : in_)
        if (in.op == Op::Bcc || in.op == Op::Dbcc) {
            int k = Index(in.target);
            if (k >= 0) target[static_cast<size_t>(k)] = true;
        }
    Liveness(target);

    // prologue: EBP = the frame, EDI = its code pages; the caller's EBX, ESI, EDI and EBP are kept
    // (RBX and RBP in 64-bit mode, where the frame comes in RDI). Every other instruction below
    // means the same in both modes: addresses are 32-bit values, zero-extended wherever they are
    // written.
    a_.B(0x55), a_.B(0x53), a_.B(0x56), a_.B(0x57);
#ifdef __x86_64__
    a_.B(0x48), a_.B(0x89), a_.B(0xFD);  // mov rbp, rdi
#else
    a_.B(0x8B), a_.B(0x6C), a_.B(0x24), a_.B(0x14);  // mov ebp, [esp + 20]
#endif
    a_.LoadPtrSlot(EDI, kOffCodePages);
    // entry from another block: here. The 68K words must still be the ones translated: checked
    // once per run number, run by run of instructions that follow one another (a followed BRA
    // starts a new one)
    CountDown(in_.front().pc);
    a_.LoadSlot(EBX, kOffEpoch);
    a_.LoadPtrSlot(ECX, kOffChecked);
    a_.B(0x39), a_.Ind(EBX, ECX, static_cast<int32_t>(4 * index_));  // cmp [checked + 4 * index], epoch
    size_t checked = a_.Jcc(kE);
    std::vector<size_t> staleJumps;
    a_.MovRI(EAX, start_);
    for (size_t i = 0; i < in_.size();) {
        uint32_t a = in_[i].pc, runEnd = in_[i].next;
        for (++i; i < in_.size() && in_[i].pc == runEnd; ++i) runEnd = in_[i].next;
        for (; a + 4 <= runEnd; a += 4) {
            uint32_t v;
            std::memcpy(&v, Mem(a), 4);
            a_.CmpIndImm(EAX, static_cast<int32_t>(a - start_), v);
            staleJumps.push_back(a_.Jcc(kNE));
        }
        if (a < runEnd) {
            uint16_t v;
            std::memcpy(&v, Mem(a), 2);
            a_.CmpIndImm16(EAX, static_cast<int32_t>(a - start_), v);
            staleJumps.push_back(a_.Jcc(kNE));
        }
    }
    a_.Store32(ECX, EBX, static_cast<int32_t>(4 * index_));
    a_.BindHere(checked);

    for (size_t i = 0; i < in_.size(); ++i) {
        at_.push_back(a_.Here());
        bool fused = flagsInHost_ && !target[i];
        if (target[i]) {
            held_ = -1;
            CountDown(in_[i].pc);
        }
        One(i, fused);
    }
    const Insn& last = in_.back();
    if (!IsExit(last.op) && !(last.op == Op::Bcc && last.cc == 0)) JumpTo(last.next);

    // epilogue: EAX/RAX = 0 after an exit to a computed address (the caller looks PC up),
    // kHandOver, the address of an exit's link slot, or the block's address + 1 when it is stale
    size_t epilogue = a_.Here();
    a_.AluRR(kXor, EAX, EAX);
    size_t common = a_.Here();
    a_.B(0x5F), a_.B(0x5E), a_.B(0x5B), a_.B(0x5D), a_.B(0xC3);
    size_t stale = a_.Here();
    PutCodeAddress(CodeAddress(), 1);
    a_.Bind(a_.Jmp(), common);
    for (size_t j : staleJumps) a_.Bind(j, stale);
    for (size_t j : toEpilogue_) a_.Bind(j, epilogue);
    for (size_t j : toCommon_) a_.Bind(j, common);
    for (auto& [field, pc] : jumps_) a_.Bind(field, at_[static_cast<size_t>(Index(pc))]);
    // each link slot starts out leading to a stub that returns the slot's address
    std::vector<size_t> stubs, stubFields;
    for (size_t i = 0; i < links_.size(); ++i) {
        stubs.push_back(a_.Here());
        stubFields.push_back(CodeAddress());
        a_.Bind(a_.Jmp(), common);
    }
    while (a_.Here() % sizeof(uintptr_t)) a_.B(0xCC);
    for (size_t i = 0; i < links_.size(); ++i) {
        size_t slot = a_.Here();
        uint64_t v = rx_ + stubs[i];
        for (size_t k = 0; k < sizeof(uintptr_t); ++k) a_.B(static_cast<uint32_t>(v >> (8 * k)));
        PutCodeAddress(stubFields[i], slot);
#ifdef __x86_64__
        a_.Put(links_[i], static_cast<uint32_t>(slot - (links_[i] + 4)));
#else
        a_.Put(links_[i], static_cast<uint32_t>(rx_ + slot));
#endif
    }
}

// ---- per-thread cache ----

constexpr size_t kCodeBytes = 4u << 20;
constexpr uint32_t kTableSize = 4096;
constexpr size_t kMaxInsns = 64;
constexpr uint32_t kFollowRange = 512;  // bytes before or after the block's first instruction
constexpr uint32_t kMaxBlocks = 32768;
constexpr size_t kPageBytes = size_t{1} << 20;  // one byte per 4 KiB page of the 32-bit space
constexpr size_t kMetaBytes = kPageBytes + kMaxBlocks * sizeof(uint32_t);
constexpr uint32_t kLongestStore = 64;  // MOVEM of 16 long words
const uint8_t kNoBlock = 0;  // marks an address whose first instruction the translator does not know

struct Entry {
    uint32_t pc;
    const uint8_t* code;  // null: not translated yet; &kNoBlock: not translatable
};
struct Counter {
    uint32_t pc;
    uint32_t visits;
};

class Cache {
public:
    ~Cache() {
        if (rw_) munmap(rw_, kCodeBytes);
        if (rx_) munmap(rx_, kCodeBytes);
        if (meta_) munmap(meta_, kMetaBytes);
    }
    bool Ready() {
        if (rx_) return true;
        if (failed_) return false;
        failed_ = true;
        if (!meta_) {
            void* m = mmap(nullptr, kMetaBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (m == MAP_FAILED) return false;
            meta_ = static_cast<uint8_t*>(m);
        }
        int fd = memfd_create("morvel-jit", MFD_CLOEXEC);
        if (fd < 0) return false;
        if (ftruncate(fd, kCodeBytes) == 0) {
            void* rw = mmap(nullptr, kCodeBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            void* rx = mmap(nullptr, kCodeBytes, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
            if (rw != MAP_FAILED && rx != MAP_FAILED) {
                rw_ = static_cast<uint8_t*>(rw);
                rx_ = static_cast<uint8_t*>(rx);
                failed_ = false;
            } else {
                if (rw != MAP_FAILED) munmap(rw, kCodeBytes);
                if (rx != MAP_FAILED) munmap(rx, kCodeBytes);
            }
        }
        close(fd);
        return !failed_;
    }
    Entry& Find(uint32_t pc) { return entries_[(pc >> 1) & (kTableSize - 1)]; }
    // Counts a visit; true once the address is hot.
    bool Hot(uint32_t pc, uint32_t threshold) {
        Counter& c = counters_[(pc >> 1) & (kTableSize - 1)];
        if (c.pc != pc) c = {pc, 0};
        return ++c.visits >= threshold;
    }
    const uint8_t* Translate(uint32_t pc);
    // Points the link slot at `slot` (an address in the executable view) to `target`.
    void Link(uintptr_t slot, const uint8_t* target) {
        uintptr_t v = reinterpret_cast<uintptr_t>(target);
        std::memcpy(rw_ + (slot - reinterpret_cast<uintptr_t>(rx_)), &v, sizeof v);
    }
    // Numbers a run of blocks during which no code but translated code ran and no translated store
    // landed on a page of translated code: a block checks its words once per run number.
    uint32_t NextEpoch() {
        if (++epoch_ == 0) {
            std::memset(Checked(), 0, kMaxBlocks * sizeof(uint32_t));
            epoch_ = 1;
        }
        return epoch_;
    }
    void Fill(JitFrame* f) {
        f->checked = Checked();
        f->codePages = meta_;
    }
    uint32_t flushes_ = 0;

private:
    uint32_t* Checked() { return reinterpret_cast<uint32_t*>(meta_ + kPageBytes); }
    uint8_t* rw_ = nullptr;
    uint8_t* rx_ = nullptr;
    uint8_t* meta_ = nullptr;  // the code pages' bytes, then each block's checked run number
    size_t used_ = 0;
    uint32_t blocks_ = 0;
    uint32_t epoch_ = 0;
    bool failed_ = false;
    Entry entries_[kTableSize] = {};
    Counter counters_[kTableSize] = {};
};

const uint8_t* Cache::Translate(uint32_t pc) {
    std::vector<Insn> insns;
    // Only words of the first instruction's page are read: the next page may not exist for a
    // program that never runs that far, and a word that the interpreter reports from its opcode
    // alone (fields that begin as an instruction with extension words would) may end the page.
    const uint32_t end = (pc & ~4095u) + 4096;
    Decoder d(pc, end);
    auto known = [&](uint32_t a) {
        for (const Insn& in : insns)
            if (in.pc == a) return true;
        return false;
    };
    while (insns.size() < kMaxInsns) {
        if (known(d.pc_)) break;
        Insn in{};
        Decoder probe(d.pc_, end);
        if (!probe.Decode(in)) break;
        d.pc_ = probe.pc_;
        insns.push_back(in);
        if (IsExit(in.op)) break;
        if (in.op == Op::Bcc && in.cc == 0) {
            // a BRA to code on the first instruction's page and near it is followed, unless that
            // code is in the block already: a store near the block leaves it (see One)
            uint32_t t = in.target;
            if (known(t) || ((t ^ pc) & ~4095u) || t - pc + kFollowRange > 2 * kFollowRange) break;
            d.pc_ = t;
        }
    }
    if (insns.empty()) return &kNoBlock;
    for (int attempt = 0; attempt < 2; ++attempt) {
        Asm a(rw_ + used_, kCodeBytes - used_);
        if (blocks_ < kMaxBlocks) Translator(a, insns, reinterpret_cast<uintptr_t>(rx_ + used_), blocks_).Emit();
        if (blocks_ < kMaxBlocks && !a.Full()) {
            const uint8_t* code = rx_ + used_;
            used_ += (a.Size() + 15) & ~size_t{15};
            Checked()[blocks_++] = 0;
            // the pages of its words, and the one below where a store that ends on them starts
            uint32_t lo = pc, hi = pc;
            for (const Insn& in : insns) {
                lo = std::min(lo, in.pc);
                hi = std::max(hi, in.next);
            }
            lo = lo > kLongestStore ? lo - kLongestStore : 0;
            for (uint32_t page = lo >> 12; page <= (hi - 1) >> 12; ++page) meta_[page] = 1;
            return code;
        }
        // out of room: every block goes, and the translation is made again at the start
        used_ = 0;
        blocks_ = 0;
        ++flushes_;
        std::memset(entries_, 0, sizeof entries_);
    }
    return &kNoBlock;
}

thread_local std::unique_ptr<Cache> tCache;
thread_local bool tInterpretOnly = false;  // a plain value: it keeps nothing loaded

using BlockFn = uintptr_t (*)(JitFrame*);

}  // namespace

void MorvelSetJitThreshold(uint32_t visits) { gThreshold.store(visits, std::memory_order_relaxed); }

bool JitTranslate(uint32_t pc) {
    if (!tCache) tCache = std::make_unique<Cache>();
    return tCache->Ready() && tCache->Translate(pc) != &kNoBlock;
}

void JitInterpretOnlyOnThisThread() { tInterpretOnly = true; }

void JitRun(JitFrame* f) {
    uint32_t threshold = gThreshold.load(std::memory_order_relaxed);
    if (threshold == 0 || tInterpretOnly) return;
    Cache* cache = tCache.get();
    if (!cache) {
        tCache = std::make_unique<Cache>();
        cache = tCache.get();
    }
    uintptr_t pending = 0;  // the link slot of the exit that led to f->pc, while unlinked
    f->epoch = cache->NextEpoch();  // the interpreter ran: its stores may have changed any code
    for (;;) {
        uint32_t pc = f->pc;
        Entry& e = cache->Find(pc);
        if (e.pc != pc || !e.code) {
            if (!cache->Hot(pc, threshold) || !cache->Ready()) return;
            uint32_t flushes = cache->flushes_;
            const uint8_t* code = cache->Translate(pc);
            if (cache->flushes_ != flushes) pending = 0;  // its block is gone
            cache->Find(pc) = {pc, code};
            if (code == &kNoBlock) return;
            continue;
        }
        if (e.code == &kNoBlock) return;
        if (pending) cache->Link(pending, e.code + kEntryOffset);
        pending = 0;
        cache->Fill(f);
        uintptr_t r = reinterpret_cast<BlockFn>(const_cast<uint8_t*>(e.code))(f);
        if (r == kHandOver) return;
        if (r == kStoredOnCode) {
            f->epoch = cache->NextEpoch();
            continue;
        }
        if (r & 1) {
            // the words at f->pc changed since that block was made: unless a newer block took its
            // place already, make one from the words there now
            Entry& cur = cache->Find(f->pc);
            if (cur.pc == f->pc && cur.code == reinterpret_cast<const uint8_t*>(r - 1)) {
                const uint8_t* code = cache->Translate(f->pc);
                cache->Find(f->pc) = {f->pc, code};
                if (code == &kNoBlock) return;
            }
            continue;
        }
        pending = r;
    }
}

}  // namespace morvel

#endif  // MORVEL_JIT
