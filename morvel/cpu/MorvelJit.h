// Translation of hot 68K code to host machine code (i386 or x86-64), run from the interpreter's loop.
#pragma once

#include <cstdint>

namespace morvel {

// The interpreter's working state as translated code reads and writes it: the registers, PC and
// the condition codes in the interpreter's own form (see Cpu in MorvelCpu.cpp).
struct JitFrame {
    uint32_t R[16];  // D0-D7, A0-A7
    uint32_t pc;
    uint32_t res;  // N and Z: the last result, sign in bit 31, 0 when Z is set
    uint32_t vc;   // C in bit 0, V in bit 1, N in bit 3 where res cannot hold it
    uint32_t x;    // 0 or 1
    uint32_t stackLimit;  // the context's: a call that would take A7 below it is the interpreter's
    // Filled by JitRun: the run's number (see MorvelJit.cpp), the run number at which each block
    // last found its words unchanged, and one byte per 4 KiB page, not 0 where translated code lies.
    uint32_t epoch;
    uint32_t* checked;
    const uint8_t* codePages;
    // Counted down at every block entry and every jump back into a block, and by the interpreter
    // at every change of flow: at 0 translated code hands over, and the loop looks for a stop
    // request (MorvelCpu.cpp) before it goes on.
    int32_t budget;
};

#if defined(__i386__) || defined(__x86_64__)
#define MORVEL_JIT 1

// Runs translated code from f->pc for as long as there is some, translating code that has become
// hot on the way; returns with the state at the first instruction left to the interpreter.
void JitRun(JitFrame* f);

// How many visits make code hot (0: never translate). Tests use 1.
constexpr uint32_t kDefaultJitThreshold = 8;
void MorvelSetJitThreshold(uint32_t visits);

// Translates the block at pc on the calling thread without running it (the fuzz target's entry):
// true when a block was made. Only the 68K words of the block are read.
bool JitTranslate(uint32_t pc);

// The calling thread interprets from now on. For threads of the OS that are no tasks (a sound
// stream's): the translation cache is a thread-local object with a destructor, which keeps the
// module loaded for as long as its thread lives, and those threads outlive the module's unload.
void JitInterpretOnlyOnThisThread();
#else
inline void JitInterpretOnlyOnThisThread() {}
#endif

}  // namespace morvel
