// Debugger packets reaching the nub while a context is stopped. Input: the packet body (up to the
// nub's 272-byte buffer). Every command is taken. Memory writes are pointed into a scratch chunk
// (a write lands wherever the debugger asks, which here would be the fuzzer's own heap), and remote
// calls name a system trap whose handler only reads its arguments, so that the parameter walk and
// the stack it pushes are what is exercised; a remote call with an odd filler byte runs with A7 at
// the address in its A0 field, as after a register write of the debugger's. Reads, finds and
// routine lookups see the stand-in's heaps.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/module/KezCalls.h"
#include "common/module/KezSlots.h"
#include "common/module/ModuleGlue.h"
#include "common/module/SystemCalls.h"
#include "common/BigEndian.h"
#include "common/DebuggerPackets.h"
#include "morvel/cpu/EmulState.h"
#include "morvel/glue/MorvelCommon.h"
#include "morvel/nub/DebuggerNub.h"
#include "morvel/traps/TrapDispatch.h"
#include "standin/os/StandinOs.h"

namespace {

vantor::KezMemoryAreas gNoAreas{0, nullptr};
vantor::KezMemoryAreas* GetAreas() { return &gNoAreas; }
uint32_t AreaSize(uint32_t address, uint32_t flag) {
    return vantor::os::HandedOutSize(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)),
                                     !(flag & 1));
}
uint8_t IsProtected() { return 1; }
void Nothing(uint32_t) {}

// Writes start at one of kScratchSize offsets and carry at most a buffer's bytes, so that the chunk
// holds every write whole (one running past it would land in the nub's own state beside it).
constexpr uint32_t kScratchSize = 300;
uint8_t* gScratch = nullptr;
constexpr uint32_t kStackSize = 4096;
uint8_t* gStack = nullptr;
uint32_t Addr(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// Every system trap of the fuzzed calls: sums the stacked words it may have been given.
void ReadArguments(morvel::EmulState* s, uint16_t) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 8; ++i) sum += morvel::GetArgPtr(s, 2 * i);
    s->D[0] = sum;
    s->A[0] = sum ^ 0xFFFF;
}

morvel::EmulState* Setup() {
    vantor::glue::SetSystemTable(vantor::os::SystemTable());
    static std::vector<vantor::ModuleProc> kez(vantor::kKezSlots, nullptr);
    kez[vantor::kezslot::HALMemoryGetAreas] = reinterpret_cast<vantor::ModuleProc>(&GetAreas);
    kez[vantor::kezslot::HALMemoryGetAreaSize] = reinterpret_cast<vantor::ModuleProc>(&AreaSize);
    kez[vantor::kezslot::HALMemoryIsProtected] = reinterpret_cast<vantor::ModuleProc>(&IsProtected);
    kez[vantor::kezslot::KALNullEntry151] = reinterpret_cast<vantor::ModuleProc>(&Nothing);
    vantor::os::RegisterTable(vantor::kKezType, vantor::kKezCreator, kez.data(), vantor::kKezSlots);
    vantor::os::CaptureOutput(true);
    static morvel::EmulState state{};
    static std::vector<uint8_t> stack(kStackSize);
    gStack = stack.data();
    vantor::os::RegisterHandedOut(stack.data(), kStackSize);
    state.global = &state;
    static std::vector<morvel::TrapHandler> traps(morvel::kTrapCount, &ReadArguments);
    state.trapTable = traps.data();
    gScratch = static_cast<uint8_t*>(vantor::sys::MemPtrNew(kScratchSize + morvel::kNubBufferSize));
    state.A[7] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stack.data() + stack.size() - 64));
    auto* code = static_cast<uint8_t*>(vantor::sys::MemPtrNew(64));
    std::memset(code, 0x4E, 64);
    state.PC = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code + 8));
    morvel::SetGlobalContext(&state);
    morvel::PrvVerifyDbgGlobals(&state);
    return &state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static morvel::EmulState* s = Setup();
    if (size == 0 || size > morvel::kNubBufferSize) return 0;
    auto* n = static_cast<morvel::NubState*>(s->nub);
    const uint32_t pc = s->PC, a7 = s->A[7];
    std::memset(n->buffer, 0, morvel::kNubBufferSize);
    std::memcpy(n->buffer, data, size);
    if (data[0] == vantor::dbgPktWriteMem && size >= 6) {
        uint32_t offset = vantor::ReadBE32(n->buffer + 2) % kScratchSize;
        vantor::WriteBE32(n->buffer + 2, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(gScratch + offset)));
    }
    if (data[0] == vantor::dbgPktRemoteCall) {
        uint16_t trap = static_cast<uint16_t>(0xA000 + vantor::ReadBE16(n->buffer + 2) % morvel::kTrapCount);
        vantor::WriteBE16(n->buffer + 2, trap);
        // A trap break would stop in the nub and wait for a debugger that is not there.
        n->trapBreakCount = 0;
        for (auto& t : n->trapBreaks) t = 0;
        // (an A7 inside the stack would let the handler read its 18 bytes past the stack's end:
        // the trap's reads of its arguments are the glue's, not the nub's)
        const uint32_t wild = vantor::ReadBE32(n->buffer + 8);
        if (size > 11 && (data[1] & 1) && wild - Addr(gStack) > kStackSize) s->A[7] = wild;
    }
    vantor::SlkPktHeaderType header{};
    header.bodySize = static_cast<uint16_t>(size);
    morvel::PrvHandleCommands68K(s, &header, n->buffer);
    s->PC = pc;  // the next input starts from the same stop
    s->A[7] = a7;
    for (auto& b : n->bp) b.installed = 0;
    vantor::os::ClearCalls();
    return 0;
}
