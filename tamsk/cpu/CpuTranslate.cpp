// Translation of ARM code into x86-64 code (see CpuTranslate.h). Thumb code comes here as the ARM
// words of the same operations (CpuTranslateThumb.cpp), with its own instruction size for the
// checks of the code in memory, the branches' offsets and the exits' steps.
//
// A block covers a run of instructions of one decoded page that the translator handles: data
// processing with an immediate or a register shifted by an immediate, MUL and MLA, single and
// doubleword loads and stores with an immediate or register offset, and LDM and STM without the S
// bit, none writing r15 or naming it other than as the address read (r15 as a base: literal
// loads), under any condition but NV; a B or BL may end it. At run time the registers are: rdi
// the entry, esi the address, edx the batch's count and rcx the host address of the first
// instruction (all four kept for the exits); eax, r8..r11 are scratch. Guest registers and flags
// live in memory; each instruction loads and stores what it uses, and an instruction under a
// condition tests the flag words and is jumped over when the condition fails.
//
// Exactness: the block runs only when the batch has more instructions left than the block holds,
// so it never passes the batch's end. On entry it compares the words after the first in memory
// with the ones it was translated from (the entry has checked the first): on a difference the
// first instruction runs interpreted and the next ones from their own entries. While it runs, only
// its own stores can change them: a store into the block's words leaves after its instruction, so
// that the rest is decoded again. A memory access that misses the data caches' fast path leaves
// before the instruction, which then runs in its slow form. Every exit adjusts the entry, address,
// count and host address by the instructions done.
//
// Chaining: a block goes on to an address in its own page (after its last instruction, or a
// branch's target) the way the interpreter goes on from one entry to the next: it compares the
// word in memory with the word of that address's entry and jumps to the entry's form, which may be
// another block. The jump is looked up in the entry each time, never patched into the code, so
// dropping blocks (which resets their entries) leaves no jump into dead code. A branch back to the
// block's own start jumps straight to its first instruction. Every block checks the batch's count
// on entry and before going round again, so a chained loop still ends with its batch. Another
// page's address goes through its page's entry (the mapping may have changed).
#include "tamsk/cpu/CpuTranslate.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "tamsk/cpu/CpuInternal.h"

#if defined(__x86_64__) && defined(__linux__)
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#define TAMSK_TRANSLATE 1
#endif

namespace tamsk {

#if TAMSK_TRANSLATE
namespace {

static_assert(sizeof(CpuTlbEntry) == 32 && offsetof(CpuTlbEntry, fastKey) == 4 &&
                  offsetof(CpuTlbEntry, addend) == 24,
              "the generated cache lookup knows the entry layout");

constexpr uint32_t kMaxBlock = 24;  // instructions per block
constexpr size_t kBufferSize = size_t(32) << 20;

// The code buffer: one memory object mapped twice, writable and executable, never both in one view.
struct CodeBuffer {
    uint8_t* write = nullptr;
    const uint8_t* exec = nullptr;
    size_t used = 0;
    bool tried = false;
    bool on = true;
} gCode;

// Sizes the memory object. A file-size limit below the buffer's size refuses it with SIGXFSZ,
// whose default action would end the program: the signal is held back on this thread for the call
// and dropped, so that the refusal comes back as an error.
bool SizeBuffer(int fd) {
    sigset_t xfsz, old;
    sigemptyset(&xfsz);
    sigaddset(&xfsz, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &xfsz, &old);
    const bool sized = ftruncate(fd, static_cast<off_t>(kBufferSize)) == 0;
    const int error = errno;
    if (!sized) {
        const timespec now{};
        while (sigtimedwait(&xfsz, nullptr, &now) == SIGXFSZ) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return sized;
}

// Makes the buffer once. When the host refuses it (a file-size or address-space limit, no memory
// objects), the processor runs interpreted, as it does without translation; standard error says so.
bool MapBuffer() {
    if (gCode.tried) return gCode.write != nullptr;
    gCode.tried = true;
    const char* step = "memfd_create";
    const int fd = memfd_create("tamsk-code", MFD_CLOEXEC);
    void* w = MAP_FAILED;
    void* x = MAP_FAILED;
    if (fd >= 0) {
        step = "ftruncate";
        if (SizeBuffer(fd)) {
            step = "mmap";
            w = mmap(nullptr, kBufferSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            x = w == MAP_FAILED ? MAP_FAILED : mmap(nullptr, kBufferSize, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
        }
    }
    const int error = errno;
    if (fd >= 0) close(fd);
    if (w == MAP_FAILED || x == MAP_FAILED) {
        if (w != MAP_FAILED) munmap(w, kBufferSize);
        std::fprintf(stderr, "tamsk: no code buffer for the translator (%s: %s); instructions run interpreted\n",
                     step, std::strerror(error));
        return false;
    }
    gCode.write = static_cast<uint8_t*>(w);
    gCode.exec = static_cast<const uint8_t*>(x);
    return true;
}

// Host registers.
enum : int { RAX = 0, RCX = 1, RDX = 2, RSI = 6, RDI = 7, R8 = 8, R9 = 9, R10 = 10, R11 = 11 };

// A register or a memory operand [base + index + disp32].
struct Operand {
    bool mem;
    int reg;  // the register, or the base
    int index;
    int32_t disp;
};
Operand Reg(int r) { return {false, r, -1, 0}; }
Operand Mem(int base, int32_t disp, int index = -1) { return {true, base, index, disp}; }

class Emitter {
public:
    std::vector<uint8_t> code;

    void Byte(uint32_t b) { code.push_back(static_cast<uint8_t>(b)); }
    void Bytes(std::initializer_list<uint8_t> b) { code.insert(code.end(), b); }
    void Imm32(uint32_t v) {
        for (int k = 0; k < 4; ++k) Byte(v >> (8 * k));
    }
    void Imm64(uint64_t v) {
        for (int k = 0; k < 8; ++k) Byte(static_cast<uint32_t>(v >> (8 * k)));
    }
    // An instruction with a ModRM operand: opcode bytes, reg field (a register or an opcode digit).
    // byteRegs: a byte register in reg or rm needs the REX prefix for the low byte of r4..r7.
    void Op(std::initializer_list<uint8_t> opcode, int reg, Operand rm, bool wide = false, bool byteRegs = false) {
        uint32_t rex = (wide ? 8u : 0u) | ((reg >> 3) & 1) << 2;
        if (rm.mem && rm.index >= 0) rex |= ((rm.index >> 3) & 1) << 1;
        rex |= (rm.reg >> 3) & 1;
        // Two-byte opcodes beginning with 0x66 keep the operand-size prefix in front of REX.
        auto it = opcode.begin();
        if (*it == 0x66) {
            Byte(0x66);
            ++it;
        }
        if (rex || (byteRegs && ((reg & 7) >= 4 || (!rm.mem && (rm.reg & 7) >= 4)))) Byte(0x40 | rex);
        for (; it != opcode.end(); ++it) Byte(*it);
        if (!rm.mem) {
            Byte(0xC0 | (reg & 7) << 3 | (rm.reg & 7));
            return;
        }
        if (rm.index >= 0 || (rm.reg & 7) == 4) {
            Byte(0x80 | (reg & 7) << 3 | 4);
            Byte((rm.index >= 0 ? (rm.index & 7) : 4) << 3 | (rm.reg & 7));
        } else {
            Byte(0x80 | (reg & 7) << 3 | (rm.reg & 7));
        }
        Imm32(static_cast<uint32_t>(rm.disp));
    }
    void MovRegImm(int r, uint32_t v) {
        if (r >= 8) Byte(0x41);
        Byte(0xB8 + (r & 7));
        Imm32(v);
    }
    // A 32-bit ALU operation with an immediate: digit 0 add, 4 and, 5 sub, 7 cmp (81 /digit).
    void AluImm(int digit, Operand rm, uint32_t v, bool wide = false) {
        Op({0x81}, digit, rm, wide);
        Imm32(v);
    }
    void Shift(int digit, int r, uint32_t n) {
        Op({0xC1}, digit, Reg(r));
        Byte(n);
    }
    // jcc rel32 to a label fixed up later; returns the place of the displacement.
    size_t Jcc(uint8_t cc) {
        Bytes({0x0F, static_cast<uint8_t>(0x80 | cc)});
        Imm32(0);
        return code.size() - 4;
    }
    void Bind(size_t at, size_t target) {
        const int32_t rel = static_cast<int32_t>(target - (at + 4));
        std::memcpy(&code[at], &rel, 4);
    }
    void JumpAbs(const void* p) {
        Bytes({0x48, 0xB8});
        Imm64(reinterpret_cast<uintptr_t>(p));
        Bytes({0xFF, 0xE0});  // jmp rax
    }
};

constexpr uint8_t kCcO = 0x0, kCcB = 0x2, kCcAe = 0x3, kCcE = 0x4, kCcNe = 0x5, kCcBe = 0x6, kCcS = 0x8,
                  kCcNs = 0x9;

enum { kAnd, kEor, kSub, kRsb, kAdd, kAdc, kSbc, kRsc, kTst, kTeq, kCmp, kCmn, kOrr, kMov, kBic, kMvn };
constexpr bool IsLogical(uint32_t op) { return op <= kEor || op == kTst || op == kTeq || op >= kOrr; }
constexpr bool IsCompare(uint32_t op) { return op >= kTst && op <= kCmn; }

enum Kind { kNone, kDp, kMul, kSingle, kExtra, kMultiple, kBranch };

// What kind of instruction w is, when the translator handles it.
Kind Classify(uint32_t w) {
    if ((w >> 28) == 15) return kNone;
    if ((w & 0x0E000000u) == 0x0A000000u) return kBranch;  // B, BL
    const uint32_t rn = (w >> 16) & 15, rd = (w >> 12) & 15, rs = (w >> 8) & 15, rm = w & 15;
    if ((w & 0x0FC000F0u) == 0x00000090u) {  // MUL, MLA
        return rn == 15 || rd == 15 || rs == 15 || rm == 15 ? kNone : kMul;
    }
    if ((w & 0x0E000090u) == 0x00000090u) {  // halfword and signed transfers
        const uint32_t sh = (w >> 5) & 3;
        const bool load = w & (1u << 20), pre = w & (1u << 24), writeBack = w & (1u << 21);
        const bool dual = !load && sh != 1;  // LDRD, STRD: an even pair below r14
        if (sh == 0 || rd == 15 || (dual && (rd & 1 || rd == 14)) || (!pre && writeBack)) return kNone;
        if ((rn == 15 && (!pre || writeBack)) || (!(w & (1u << 22)) && rm == 15)) return kNone;
        return kExtra;
    }
    if ((w & 0x0C000000u) == 0) {
        const uint32_t op = (w >> 21) & 15;
        const bool s = w & (1u << 20);
        if (IsCompare(op) && !s) return kNone;  // status register transfers and others
        if (!(w & (1u << 25))) {
            const uint32_t type = (w >> 5) & 3, n = (w >> 7) & 31;
            if ((w & 0x10) || (n == 0 && type != 0)) return kNone;
        }
        if (!IsCompare(op) && rd == 15) return kNone;
        return kDp;
    }
    if ((w & 0x0C000000u) == 0x04000000u) {
        const bool reg = w & (1u << 25), pre = w & (1u << 24), writeBack = w & (1u << 21);
        if (rd == 15 || (!pre && writeBack) || (rn == 15 && (!pre || writeBack))) return kNone;
        if (reg && ((w & 0x10) || rm == 15 || ((w >> 5) & 3) != 0)) return kNone;
        return kSingle;
    }
    if ((w & 0x0E000000u) == 0x08000000u) {  // LDM, STM
        const uint32_t list = w & 0xFFFF;
        if (rn == 15 || (w & (1u << 22)) || !list || (list & 0x8000)) return kNone;
        return kMultiple;
    }
    return kNone;
}

class Translator {
public:
    // size: bytes per instruction (4 ARM, 2 Thumb).
    Translator(const CpuBlockTargets& t, uint32_t size) : t_(t), size_(size) {}

    bool Fits() const {
        for (const void* p : {t_.regs, t_.nz, t_.c, t_.v, t_.tlbRead, t_.tlbWrite}) {
            const intptr_t d = Rel(p);
            if (d < INT32_MIN / 2 || d > INT32_MAX / 2) return false;
        }
        return true;
    }

    // words: the instructions as ARM words; memory: the instructions as they lie in memory
    // (instructions of size_ bytes), compared on entry after the first.
    void Block(const uint32_t* words, const void* memory, uint32_t n) {
        n_ = n;
        e_.Op({0x81}, 7, Reg(RDX));  // cmp edx, n
        e_.Imm32(n);
        exits_.push_back({e_.Jcc(kCcBe), 0, t_.fallback});
        // The instructions after the first (the entry's own) as translated, eight bytes at a time.
        const uint8_t* bytes = static_cast<const uint8_t*>(memory);
        for (uint32_t at = size_, end = size_ * n; at < end;) {
            const Operand there = Mem(RCX, static_cast<int32_t>(at));
            if (end - at >= 8) {
                uint64_t v;
                std::memcpy(&v, bytes + at, 8);
                e_.Bytes({0x48, 0xB8});  // mov rax, imm64
                e_.Imm64(v);
                e_.Op({0x39}, RAX, there, true);
                at += 8;
            } else if (end - at >= 4) {
                uint32_t v;
                std::memcpy(&v, bytes + at, 4);
                e_.AluImm(7, there, v);
                at += 4;
            } else {
                e_.Op({0x66, 0x81}, 7, there);  // cmp word [rcx + at], imm16
                e_.Byte(bytes[at]);
                e_.Byte(bytes[at + 1]);
                at += 2;
            }
            exits_.push_back({e_.Jcc(kCcNe), 0, t_.fallback});
        }
        body_ = e_.code.size();
        int held = -1;
        bool nzInHost = false;
        for (uint32_t k = 0; k < n; ++k) {
            k_ = k;
            const uint32_t w = words[k];
            // A condition's test uses eax.
            inEax_ = (w >> 28) == 14 ? held : -1;
            held = LeftInEax(w);
            const std::vector<size_t> skip = Unless(w >> 28, nzInHost);
            nzInHost = SetsHostNz(w);
            switch (Classify(w)) {
                case kDp: DataProcessing(w); break;
                case kMul: Multiply(w); break;
                case kSingle: Single(w); break;
                case kMultiple: Multiple(w); break;
                case kBranch: Branch(w); break;
                default: Extra(w); break;
            }
            for (size_t at : skip) e_.Bind(at, e_.code.size());
        }
        GoOn(static_cast<int32_t>(size_ * n), n);
        for (const Exit& x : exits_) {
            e_.Bind(x.at, e_.code.size());
            ExitTo(x.k, x.target);
        }
    }
    const std::vector<uint8_t>& Code() const { return e_.code; }

private:
    struct Exit {
        size_t at;
        uint32_t k;
        const void* target;
    };
    const CpuBlockTargets& t_;
    const uint32_t size_;
    Emitter e_;
    std::vector<Exit> exits_;
    uint32_t k_ = 0;
    uint32_t n_ = 0;
    int inEax_ = -1;  // the guest register eax still holds from the instruction before, or -1
    size_t body_ = 0;  // where the first instruction's code begins

    intptr_t Rel(const void* p) const {
        return reinterpret_cast<intptr_t>(p) - reinterpret_cast<intptr_t>(t_.entry);
    }
    Operand Field(const void* p, int32_t extra = 0) const {
        return Mem(RDI, static_cast<int32_t>(Rel(p)) + extra);
    }
    Operand R(uint32_t n) const { return Field(t_.regs, static_cast<int32_t>(4 * n)); }
    // Guest register `guest` into `host`; r15 reads as the instruction's address + two instructions.
    // The instruction before may have left it in eax: every use of that comes before the first
    // write of eax, which a load into eax begins.
    void Load(int host, uint32_t guest) {
        if (guest == 15) e_.Op({0x8D}, host, Mem(RSI, static_cast<int32_t>(size_ * (k_ + 2))));  // lea
        else if (static_cast<int>(guest) != inEax_) e_.Op({0x8B}, host, R(guest));
        else if (host != RAX) e_.Op({0x89}, RAX, Reg(host));
        if (host == RAX) inEax_ = -1;
    }
    // Whether w's code ends with the host's ZF and SF set from its result (an unconditional data
    // processing with S whose last flag-setting host operation makes the result; moves set none).
    static bool SetsHostNz(uint32_t w) {
        const uint32_t op = (w >> 21) & 15;
        return (w >> 28) == 14 && Classify(w) == kDp && (w & (1u << 20)) && op != kMov && op != kMvn;
    }
    // The guest register that eax holds after w's code (whose last write is that register's, from
    // eax), or -1. An instruction under a condition may be skipped: -1.
    static int LeftInEax(uint32_t w) {
        const uint32_t rn = (w >> 16) & 15, rd = (w >> 12) & 15;
        const bool load = w & (1u << 20), writeBack = !(w & (1u << 24)) || (w & (1u << 21));
        if ((w >> 28) != 14) return -1;
        switch (Classify(w)) {
            case kDp: return IsCompare((w >> 21) & 15) ? -1 : static_cast<int>(rd);
            case kMul: return static_cast<int>(rn);
            case kSingle:
            case kExtra: return load && !(writeBack && rn == rd) ? static_cast<int>(rd) : -1;
            default: return -1;
        }
    }
    void Store(uint32_t guest, int host) { e_.Op({0x89}, host, R(guest)); }
    void SetCc(uint8_t cc, const void* flag) { e_.Op({0x0F, static_cast<uint8_t>(0x90 | cc)}, 0, Field(flag)); }
    // N and Z from eax.
    void SetNz() {
        e_.Op({0x63}, RAX, Reg(RAX), true);  // movsxd rax, eax
        e_.Op({0x89}, RAX, Field(t_.nz), true);
    }
    // The host's carry from the guest's C (bt dword [c], 0): the C byte's neighbours are not read.
    void CarryIn(bool invert) {
        e_.Op({0x0F, 0xBA}, 4, Field(t_.c));
        e_.Byte(0);
        if (invert) e_.Byte(0xF5);  // cmc
    }

    // Moves the entry, address and host address `bytes` on from the first instruction and counts
    // `done` instructions off the batch.
    void Advance(int32_t bytes, uint32_t done) {
        if (bytes) {
            const int32_t entries = bytes / static_cast<int32_t>(size_);
            e_.AluImm(0, Reg(RDI), static_cast<uint32_t>(entries * static_cast<int32_t>(t_.entrySize)), true);
            e_.AluImm(0, Reg(RSI), static_cast<uint32_t>(bytes));
            e_.AluImm(0, Reg(RCX), static_cast<uint32_t>(bytes), true);
        }
        if (done) e_.AluImm(5, Reg(RDX), done);
    }
    // Leaves the block before instruction k (after k instructions) for target.
    void ExitTo(uint32_t k, const void* target) {
        Advance(static_cast<int32_t>(size_ * k), k);
        e_.JumpAbs(target);
    }
    // Leaves the block after `done` instructions for the instruction `bytes` from the first one: in
    // the page, straight into its entry's form when the entry holds the word in memory.
    void GoOn(int32_t bytes, uint32_t done) {
        const int32_t place = static_cast<int32_t>(t_.place) + bytes;
        Advance(bytes, done);
        if (place < 0 || place >= 0x400) return e_.JumpAbs(t_.enter);
        if (bytes == 0) {
            // Back to the block's own start: its entry still runs this block (nothing in a block
            // changes entries) and its words are still the ones checked on entry (a store into
            // them leaves the block), so only the batch's count is checked.
            e_.AluImm(7, Reg(RDX), n_);
            exits_.push_back({e_.Jcc(kCcBe), 0, t_.fallback});
            e_.Byte(0xE9);  // jmp rel32
            e_.Imm32(static_cast<uint32_t>(static_cast<int32_t>(body_) - static_cast<int32_t>(e_.code.size() + 4)));
            return;
        }
        if (size_ == 4) e_.Op({0x8B}, RAX, Mem(RCX, 0));                      // mov eax, [rcx]
        else e_.Op({0x0F, 0xB7}, RAX, Mem(RCX, 0));                            // movzx eax, word [rcx]
        e_.Op({0x3B}, RAX, Mem(RDI, static_cast<int32_t>(t_.insnOffset)));     // cmp eax, entry's word
        const size_t stale = e_.Jcc(kCcNe);
        e_.Op({0xFF}, 4, Mem(RDI, 0));                                          // jmp entry's form
        e_.Bind(stale, e_.code.size());
        e_.JumpAbs(t_.next);
    }

    // The tests of the flag words.
    void TestZ() { e_.AluImm(7, Field(t_.nz), 0); }        // ZF: Z
    void TestN() { e_.AluImm(7, Field(t_.nz), 0, true); }  // SF: N
    void TestByte(const void* flag) {                      // ZF: the flag is clear
        e_.Op({0x80}, 7, Field(flag));
        e_.Byte(0);
    }
    void TestNv() {  // ZF: N equals V
        e_.Op({0x8B}, RAX, Field(t_.nz), true);
        e_.Op({0xC1}, 5, Reg(RAX), true);  // shr rax, 63
        e_.Byte(63);
        e_.Op({0x3A}, RAX, Field(t_.v));  // cmp al, v
    }
    // Tests condition cond (14: always) on the flag words; the returned jumps are taken when it
    // fails.
    // nzInHost: the host's ZF and SF still hold Z and N.
    std::vector<size_t> Unless(uint32_t cond, bool nzInHost) {
        std::vector<size_t> skip;
        const bool inverse = cond & 1;
        switch (cond >> 1) {
            case 0:  // EQ, NE
                if (!nzInHost) TestZ();
                skip.push_back(e_.Jcc(inverse ? kCcE : kCcNe));
                break;
            case 1: TestByte(t_.c); skip.push_back(e_.Jcc(inverse ? kCcNe : kCcE)); break;       // CS, CC
            case 2:  // MI, PL
                if (!nzInHost) TestN();
                skip.push_back(e_.Jcc(inverse ? kCcS : kCcNs));
                break;
            case 3: TestByte(t_.v); skip.push_back(e_.Jcc(inverse ? kCcNe : kCcE)); break;       // VS, VC
            case 5: TestNv(); skip.push_back(e_.Jcc(inverse ? kCcE : kCcNe)); break;             // GE, LT
            case 4:    // HI: C and not Z; LS: not C or Z
            case 6: {  // GT: not Z and N = V; LE: Z or N != V
                const bool hi = cond < 10;
                if (hi) TestByte(t_.c); else TestZ();
                // C clear fails HI and passes LS; Z fails GT and passes LE.
                const size_t first = e_.Jcc(kCcE);
                if (hi) TestZ(); else TestNv();
                skip.push_back(e_.Jcc(hi != inverse ? kCcE : kCcNe));
                if (inverse) e_.Bind(first, e_.code.size());
                else skip.push_back(first);
                break;
            }
            default: break;  // AL
        }
        return skip;
    }

    // B or BL, the block's last instruction: the taken way (a failed condition falls through). The
    // offset counts instructions from two past the branch (a Thumb branch comes as the same word).
    void Branch(uint32_t w) {
        const int32_t size = static_cast<int32_t>(size_);
        if (w & (1u << 24)) {
            e_.Op({0x8D}, RAX, Mem(RSI, size * static_cast<int32_t>(k_ + 1)));  // lea eax, [rsi + ...]
            Store(14, RAX);
        }
        GoOn(size * static_cast<int32_t>(k_ + 2) + (static_cast<int32_t>(w << 8) >> 8) * size, k_ + 1);
    }

    void DataProcessing(uint32_t w) {
        const uint32_t op = (w >> 21) & 15, rn = (w >> 16) & 15, rd = (w >> 12) & 15;
        const bool s = w & (1u << 20);
        const bool shifterCarry = s && IsLogical(op);
        // An immediate that the host operation takes itself (digit of 81 /digit; 8: a move).
        static constexpr int kDirect[16] = {4, 6, 5, -1, 0, -1, -1, -1, 4, 6, 5, 0, 1, 8, 4, 8};
        const bool direct = (w & (1u << 25)) && kDirect[op] >= 0;
        uint32_t imm = 0;
        // The second operand in r8d.
        if (w & (1u << 25)) {
            const uint32_t rot = ((w >> 8) & 15) * 2;
            imm = rot ? ((w & 0xFF) >> rot) | ((w & 0xFF) << (32 - rot)) : (w & 0xFF);
            if (op == kBic || op == kMvn) imm = ~imm;
            if (!direct) e_.MovRegImm(R8, imm);
            if (shifterCarry && rot) {
                e_.Op({0xC6}, 0, Field(t_.c));
                e_.Byte((op == kBic || op == kMvn ? ~imm : imm) >> 31);
            }
        } else {
            static constexpr int kDigit[4] = {4, 5, 7, 1};  // shl, shr, sar, ror
            const uint32_t n = (w >> 7) & 31;
            Load(R8, w & 15);
            if (n) {
                e_.Shift(kDigit[(w >> 5) & 3], R8, n);
                if (shifterCarry) SetCc(kCcB, t_.c);
            }
        }
        if (op != kMov && op != kMvn) Load(RAX, rn);
        bool arith = false;
        uint8_t carry = kCcB;  // C is the host's carry (additions) or its inverse (subtractions)
        if (direct) {
            if (kDirect[op] == 8) e_.MovRegImm(RAX, imm);
            else e_.AluImm(kDirect[op], Reg(RAX), imm);
            arith = op == kAdd || op == kCmn || op == kSub || op == kCmp;
            if (op == kSub || op == kCmp) carry = kCcAe;
        } else switch (op) {
            case kAnd: case kTst: e_.Op({0x21}, R8, Reg(RAX)); break;
            case kEor: case kTeq: e_.Op({0x31}, R8, Reg(RAX)); break;
            case kOrr: e_.Op({0x09}, R8, Reg(RAX)); break;
            case kMov: e_.Op({0x89}, R8, Reg(RAX)); break;
            case kBic:
                e_.Op({0xF7}, 2, Reg(R8));  // not r8d
                e_.Op({0x21}, R8, Reg(RAX));
                break;
            case kMvn:
                e_.Op({0x89}, R8, Reg(RAX));
                e_.Op({0xF7}, 2, Reg(RAX));
                break;
            case kAdd: case kCmn: e_.Op({0x01}, R8, Reg(RAX)); arith = true; break;
            case kSub: case kCmp: e_.Op({0x29}, R8, Reg(RAX)); arith = true; carry = kCcAe; break;
            case kRsb:
                e_.Op({0x29}, RAX, Reg(R8));
                e_.Op({0x89}, R8, Reg(RAX));  // mov keeps the host's flags
                arith = true;
                carry = kCcAe;
                break;
            case kAdc:
                CarryIn(false);
                e_.Op({0x11}, R8, Reg(RAX));
                arith = true;
                break;
            case kSbc:
                CarryIn(true);
                e_.Op({0x19}, R8, Reg(RAX));
                arith = true;
                carry = kCcAe;
                break;
            default:  // RSC
                CarryIn(true);
                e_.Op({0x19}, RAX, Reg(R8));
                e_.Op({0x89}, R8, Reg(RAX));
                arith = true;
                carry = kCcAe;
                break;
        }
        if (s) {
            if (arith) {
                SetCc(carry, t_.c);
                SetCc(kCcO, t_.v);
            }
            SetNz();
        }
        if (!IsCompare(op)) Store(rd, RAX);
    }

    void Multiply(uint32_t w) {
        Load(RAX, w & 15);
        e_.Op({0x0F, 0xAF}, RAX, R((w >> 8) & 15));          // imul eax, Rs
        if (w & (1u << 21)) e_.Op({0x03}, RAX, R((w >> 12) & 15));  // add eax, Rn
        if (w & (1u << 20)) SetNz();
        Store((w >> 16) & 15, RAX);
    }

    // Base in eax, offset in r8d (or the immediate): the updated base in r11d, the address in eax.
    // Without write-back only the address is made.
    void Address(uint32_t w, bool regOffset, uint32_t imm) {
        const bool up = w & (1u << 23), pre = w & (1u << 24);
        const int updated = pre && !(w & (1u << 21)) ? RAX : R11;
        Load(RAX, (w >> 16) & 15);
        if (updated != RAX) e_.Op({0x89}, RAX, Reg(R11));
        if (regOffset) e_.Op({static_cast<uint8_t>(up ? 0x01 : 0x29)}, R8, Reg(updated));
        else if (imm) e_.AluImm(up ? 0 : 5, Reg(updated), imm);
        if (pre && updated != RAX) e_.Op({0x89}, R11, Reg(RAX));
    }
    // The host address of the access at eax into r9, or leave before the instruction.
    void Host(bool write, uint32_t align) {
        const void* cache = write ? t_.tlbWrite : t_.tlbRead;
        e_.Op({0x89}, RAX, Reg(R8));
        e_.Shift(5, R8, 5);
        e_.AluImm(4, Reg(R8), (kTlbEntries - 1) << 5);
        e_.Op({0x89}, RAX, Reg(R9));
        e_.AluImm(4, Reg(R9), kPageMask | align);
        e_.Op({0x3B}, R9, Mem(RDI, static_cast<int32_t>(Rel(cache)) + 4, R8));  // cmp r9d, fastKey
        exits_.push_back({e_.Jcc(kCcNe), k_, t_.slow});
        e_.Op({0x8B}, R9, Mem(RDI, static_cast<int32_t>(Rel(cache)) + 24, R8), true);  // mov r9, addend
        e_.Op({0x01}, RAX, Reg(R9), true);                                              // add r9, rax
    }
    void WriteBack(uint32_t w) {
        if (!(w & (1u << 24)) || (w & (1u << 21))) Store((w >> 16) & 15, R11);
    }
    // The load or store of size bytes (signed: sign-extended) at the address in eax.
    void Access(uint32_t w, int size, bool sign) {
        const bool load = w & (1u << 20);
        const uint32_t rd = (w >> 12) & 15;
        if (load) {
            Host(false, size - 1);
            const Operand at = Mem(R9, 0);
            if (size == 4) e_.Op({0x8B}, RAX, at);
            else if (size == 2) e_.Op({0x0F, static_cast<uint8_t>(sign ? 0xBF : 0xB7)}, RAX, at);
            else e_.Op({0x0F, static_cast<uint8_t>(sign ? 0xBE : 0xB6)}, RAX, at);
            Store(rd, RAX);
        } else {
            Load(R10, rd);
            Host(true, size - 1);
            const Operand at = Mem(R9, 0);
            if (size == 4) e_.Op({0x89}, R10, at);
            else if (size == 2) e_.Op({0x66, 0x89}, R10, at);
            else e_.Op({0x88}, R10, at, false, true);
        }
        WriteBack(w);
        if (!load) Written(size);
    }
    // After a store of `size` bytes at r9 (the instruction done): when it wrote into the block's
    // own words, leaves after the instruction (the words were checked only on entry).
    void Written(uint32_t size) {
        e_.Op({0x8D}, RAX, Mem(R9, static_cast<int32_t>(size - 1)), true);  // lea rax, the last byte
        e_.Op({0x29}, RCX, Reg(RAX), true);                               // sub rax, rcx
        e_.AluImm(7, Reg(RAX), size_ * n_ + size - 2, true);
        exits_.push_back({e_.Jcc(kCcBe), k_ + 1, t_.next});
    }

    void Single(uint32_t w) {
        const bool reg = w & (1u << 25);
        if (reg) {
            Load(R8, w & 15);
            const uint32_t n = (w >> 7) & 31;
            if (n) e_.Shift(4, R8, n);
        }
        Address(w, reg, w & 0xFFF);
        Access(w, (w & (1u << 22)) ? 1 : 4, false);
    }

    void Extra(uint32_t w) {
        const bool imm = w & (1u << 22);
        if (!imm) Load(R8, w & 15);
        Address(w, !imm, ((w >> 4) & 0xF0) | (w & 0xF));
        const uint32_t sh = (w >> 5) & 3;
        if (!(w & (1u << 20)) && sh != 1) return Dual(w, sh == 2);
        Access(w, sh == 2 ? 1 : 2, sh != 1);
    }
    // LDRD, STRD at the address in eax: both words lie in one page (the address is 8-aligned).
    void Dual(uint32_t w, bool load) {
        const uint32_t rd = (w >> 12) & 15;
        Host(!load, 7);
        if (load) {
            e_.Op({0x8B}, RAX, Mem(R9, 0));
            e_.Op({0x8B}, R10, Mem(R9, 4));
            Store(rd, RAX);
            Store(rd + 1, R10);
        } else {
            Load(RAX, rd);
            Load(R10, rd + 1);
            e_.Op({0x89}, RAX, Mem(R9, 0));
            e_.Op({0x89}, R10, Mem(R9, 4));
        }
        WriteBack(w);
        if (!load) Written(8);
    }

    // LDM, STM of words that lie in one page; the base is written back after the transfers.
    void Multiple(uint32_t w) {
        const uint32_t list = w & 0xFFFF, rn = (w >> 16) & 15;
        const uint32_t bytes = 4 * static_cast<uint32_t>(__builtin_popcount(list));
        const bool up = w & (1u << 23), pre = w & (1u << 24), load = w & (1u << 20);
        Load(RAX, rn);
        e_.Op({0x89}, RAX, Reg(R11));
        e_.AluImm(up ? 0 : 5, Reg(R11), bytes);  // the final base
        const uint32_t first = up ? (pre ? 4 : 0) : (pre ? -bytes : 4 - bytes);
        if (first) e_.AluImm(0, Reg(RAX), first);
        e_.Op({0x8D}, R8, Mem(RAX, static_cast<int32_t>(bytes - 4)));  // lea r8d, the last word
        e_.Op({0x31}, RAX, Reg(R8));
        e_.Op({0xF7}, 0, Reg(R8));  // test r8d, the page bits
        e_.Imm32(kPageMask);
        exits_.push_back({e_.Jcc(kCcNe), k_, t_.slow});
        Host(!load, 3);
        int32_t at = 0;
        for (uint32_t m = list; m; m &= m - 1, at += 4) {
            const uint32_t n = static_cast<uint32_t>(__builtin_ctz(m));
            if (load) {
                e_.Op({0x8B}, R10, Mem(R9, at));
                Store(n, R10);
            } else {
                Load(R10, n);
                e_.Op({0x89}, R10, Mem(R9, at));
            }
        }
        if (w & (1u << 21)) Store(rn, R11);
        if (!load) Written(bytes);
    }
};

}  // namespace

bool CpuTranslationOn() { return gCode.on && MapBuffer(); }
void CpuSetTranslationOn(bool on) { gCode.on = on; }

uint32_t CpuTranslatableRun(const uint32_t* words, uint32_t count) {
    uint32_t n = 0;
    while (n < count && n < kMaxBlock) {
        const Kind kind = Classify(words[n]);
        if (kind == kNone) break;
        ++n;
        if (kind == kBranch) break;  // a block ends with its branch
    }
    return n;
}

uint32_t CpuMaxBlock() { return kMaxBlock; }

void* CpuTranslateArm(const uint32_t* words, uint32_t n, const CpuBlockTargets& t) {
    return CpuTranslateWords(words, words, 4, n, t);
}

void* CpuTranslateWords(const uint32_t* words, const void* memory, uint32_t size, uint32_t n,
                        const CpuBlockTargets& t) {
    Translator tr(t, size);
    if (!MapBuffer() || !tr.Fits()) return nullptr;
    tr.Block(words, memory, n);
    const std::vector<uint8_t>& code = tr.Code();
    const size_t start = (gCode.used + 15) & ~size_t(15);
    if (start + code.size() > kBufferSize) return nullptr;
    std::memcpy(gCode.write + start, code.data(), code.size());
    gCode.used = start + code.size();
    return const_cast<uint8_t*>(gCode.exec + start);
}

bool CpuIsBlock(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return gCode.exec && b >= gCode.exec && b < gCode.exec + kBufferSize;
}

void CpuEmptyCodeBuffer() { gCode.used = 0; }

#else

bool CpuTranslationOn() { return false; }
void CpuSetTranslationOn(bool) {}
uint32_t CpuTranslatableRun(const uint32_t*, uint32_t) { return 0; }
uint32_t CpuMaxBlock() { return 0; }
void* CpuTranslateArm(const uint32_t*, uint32_t, const CpuBlockTargets&) { return nullptr; }
void* CpuTranslateWords(const uint32_t*, const void*, uint32_t, uint32_t, const CpuBlockTargets&) { return nullptr; }
bool CpuIsBlock(const void*) { return false; }
void CpuEmptyCodeBuffer() {}

#endif

}  // namespace tamsk
