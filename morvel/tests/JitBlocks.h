// Random 68K code blocks, run by the interpreter alone and with the translator, for the differential
// test (JitDiffTest.cpp) and the translator's fuzz target (fuzz/morvel/jit_translate.cpp).
//
// A program is straight code, forward branches, counted loops (two levels), calls of subroutines,
// pushes and pops, frames, code that rewrites its own words, and now and then an instruction that
// ends the run with a report; most instructions are those the translator knows, the rest hand over
// to the interpreter. Every memory access stays inside one mapping by construction: A0-A3 point
// into the data area and move only by bounded steps (their sum is bounded for the whole program,
// loops counted), A4-A6 are never dereferenced but inside patterns that set them first, D6 and D7
// are the loop counters and long index registers (never above 0xFFFF), A7 moves only in balanced
// patterns, and absolute and PC-relative operands name the mapping. The operand register is often
// the address register an operand steps through ((An)+, -(An)) right after a MOVEA to it.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace morvel::jitblocks {

// The mapping: code, the data that A0-A3 point into, and the stack.
constexpr uint32_t kCodeOffset = 0, kCodeBytes = 0x4000;
constexpr uint32_t kDataOffset = 0x10000, kDataBytes = 0x40000;
constexpr uint32_t kStackOffset = 0x50000, kStackBytes = 0x10000;
constexpr uint32_t kRegionBytes = 0x60000;

// Where the generator's choices come from: a seeded generator, or the bytes of a fuzz input (0
// once they run out).
class Choices {
  public:
    virtual ~Choices() = default;
    virtual uint32_t Next() = 0;
    // 0 .. n-1
    uint32_t U(uint32_t n) { return n ? Next() % n : 0; }
    bool OneIn(uint32_t n) { return U(n) == 0; }
};
class SeededChoices : public Choices {
  public:
    explicit SeededChoices(uint32_t seed) : rng_(seed) {}
    uint32_t Next() override { return static_cast<uint32_t>(rng_()); }

  private:
    std::mt19937 rng_;
};
class ByteChoices : public Choices {
  public:
    ByteChoices(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    uint32_t Next() override;

  private:
    const uint8_t* p_;
    const uint8_t* end_;
};

struct Program {
    uint32_t entry = 0;      // offset in the mapping of the first instruction
    uint32_t codeStart = 0;  // offset of code[0]
    std::vector<uint16_t> code;
    uint32_t regs[16] = {};  // D0-D7, A0-A7 (addresses absolute)
    uint16_t ccr = 0;
    uint32_t stackLimit = 0;    // absolute
    bool selfPointers = false;  // every long of the data holds the address past it
};

struct GenOptions {
    bool reports = true;  // instructions that end the run with a report, and stacks near their limit
};

// A random program for the mapping at `base`.
Program MakeProgram(Choices& choices, uint32_t base, const GenOptions& options = {});

// The instruction classes that read an operand through a stepped address register and also read
// or write that register; each pattern leaves the register's value where the end of the run shows
// it. SteppedProgram runs pattern `kind` (variant picks sizes and neighbours) four times in a loop,
// right after a MOVEA to the register.
uint32_t SteppedKinds();
Program SteppedProgram(uint32_t kind, uint32_t variant, uint32_t base);

struct Outcome {
    uint16_t result = 0;
    uint32_t regs[16] = {};
    uint32_t sr = 0, pc = 0;
    std::vector<std::string> reports;
    std::vector<uint8_t> memory;  // the whole mapping
};

// The mapping and runs in it: each run starts from the program's state, on a thread of its own
// (so that no translation or visit count of an earlier run is left).
class Machine {
  public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    bool Ready() const { return region_ != nullptr; }
    uint32_t Base() const;
    // The program that the runs run.
    void Load(const Program& p);
    // A run with translation threshold `threshold` (0: the interpreter alone).
    void Run(uint32_t threshold, Outcome* out);

  private:
    uint8_t* region_ = nullptr;
    Program program_;
    std::vector<uint8_t> images_[2];    // the mapping as each run starts, by Program::selfPointers
    std::vector<std::string> reports_;  // the reports of the run in progress
};

// "" when the two outcomes agree, else what differs.
std::string Difference(const Outcome& want, const Outcome& got, uint32_t base);

// The program's words as text ("offset: word word ..."), for a failure message.
std::string Listing(const Program& p);

}  // namespace morvel::jitblocks
