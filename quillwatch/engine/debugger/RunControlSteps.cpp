// Run control: resuming, stepping, the breakpoint table, A-trap breaks, trap addresses, stack walks
// and the device's memory ranges.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/BigEndian.h"
#include "common/DebuggerPackets.h"
#include "quillwatch/engine/debugger/DebuggerContext.h"
#include "quillwatch/engine/debugger/HandlerSupport.h"
#include "quillwatch/engine/debugger/RemoteCommands.h"
#include "quillwatch/engine/debugger/RunControl.h"
#include "quillwatch/engine/debugger/SymbolFiles.h"
#include "quillwatch/engine/disasm/Disassembler.h"
#include "quillwatch/engine/lang/FunctionTable.h"
#include "quillwatch/link/ErrorMgr.h"
#include "quillwatch/link/RemoteMemory.h"
#include "quillwatch/link/RemoteStubs.h"
#include "quillwatch/link/SerialLinkMgr.h"

namespace quillwatch {

// Value-initialized, so every hook starts null; each caller checks its hook before calling it.
DbgSourceHooks gDbgSourceHooks{};

namespace {

// Zero-based index into ctx->breakpoints; step into a system call, step over and CmdGoTill all
// overwrite this one entry, so each replaces the previous temporary stop.
constexpr int kTempBreakpoint = 5;  // entry 6: gt and the steps
constexpr uint32_t kLowMemTrapTable = 290;
constexpr uint32_t kLowMemTrapTableId = 317;
constexpr uint32_t kLowMemTrapCount = 318;
constexpr uint32_t kLowMemLibraryTable = 320;
// Thrown for a reply that is wrong in form rather than a link error, matching the 0xFFFFFFFF the
// header names for trap-break requests.
constexpr uint32_t kThrowQuiet = 0xFFFFFFFF;
// A trap index is masked to 12 bits (trap & 0xFFF), so no lookup can reach past 4096 entries; a
// larger count from the device is cut to this.
constexpr uint16_t kMaxTraps = 0x1000;

uint16_t Word(const uint8_t* p) {
    return vantor::ReadBE16(p);
}

// Reads a big-endian value of device memory through the debugger's read windows.
bool PrvReadLong(DbgContextType* ctx, uint32_t address, uint32_t* value) {
    uint8_t bytes[4];
    // Any nonzero read status fails the read and leaves *value untouched.
    if (CmdReadRemoteMemCached(ctx, bytes, address, 4, true) != 0) return false;
    *value = vantor::ReadBE32(bytes);
    return true;
}
bool PrvReadWord(DbgContextType* ctx, uint32_t address, uint16_t* value) {
    uint8_t bytes[2];
    if (CmdReadRemoteMemCached(ctx, bytes, address, 2, true) != 0) return false;
    *value = Word(bytes);
    return true;
}

// The instruction words at an address: the held ones at the stop address, else read.
bool PrvInstructionWords(DbgContextType* ctx, uint32_t address, std::vector<uint16_t>* words) {
    // The held words are only valid at instructionWordsAddress; any other address costs a fresh
    // 30-byte read, which is 15 instruction words.
    if (address == ctx->instructionWordsAddress) {
        words->assign(std::begin(ctx->instructionWords), std::end(ctx->instructionWords));
        return true;
    }
    uint8_t bytes[30];
    if (CmdReadRemoteMem(address, bytes, ctx, sizeof bytes) != 0) {
        DbgPrint(ctx, "Could not read instruction words\n");
        return false;
    }
    *words = DisasmWordsFromBytes(bytes);
    return true;
}

void PrvSourceClear() {
    if (gDbgSourceHooks.clearLine) gDbgSourceHooks.clearLine();
}

// One trap-words request (16/17/20/21) and its reply.
void PrvTrapWords(DbgContextType* ctx, uint8_t command, uint16_t words[5], bool isRead, bool conditions) {
    vantor::DbgTrapWordsBodyType body{command, 0, {}};
    if (!isRead) {
        for (int i = 0; i < 5; ++i) vantor::WriteBE16(&body.traps[i], words[i]);
    }
    SlkPktHeaderType header{};
    header.dest = header.src = vantor::slkSocketDebugger;
    SlkBodyPart parts[] = {{isRead ? uint16_t{2} : uint16_t{sizeof body}, &body}, {0, nullptr}};
    if (Status err = SlkSendPacket(&header, parts)) ErrThrow(err);
    uint8_t reply[272] = {};
    SlkPktHeaderType replyHeader{};
    Status err = CmdReceiveReply(vantor::slkSocketDebugger, header.transId, &replyHeader, reply,
                                 isRead ? uint16_t{sizeof reply} : uint16_t{2}, 2000);
    // A timeout is tolerated only for the condition requests: the flag makes CmdGetTrapBreaks and
    // CmdSetTrapBreaks skip them from then on, and a read leaves the caller's words as they were.
    if (err == vantor::slkErrTimeout && conditions) {
        ctx->noTrapConditions = 1;  // a device without trap conditions; never asked again
        return;
    }
    if (err == vantor::slkErrTransId) ErrThrow(kThrowQuiet);
    if (err) ErrThrow(err);
    // The reply must carry the request's command with the reply flag set and the same transaction
    // id; anything else is thrown quietly.
    if (replyHeader.bodySize < 1 || reply[0] != (command | vantor::dbgReplyFlag) ||
        replyHeader.transId != header.transId)
        ErrThrow(kThrowQuiet);
    if (isRead) {
        // A read reply shorter than the body is rejected; the five words are taken big-endian from
        // reply bytes 2 to 11.
        if (replyHeader.bodySize < sizeof body) ErrThrow(kThrowQuiet);
        for (int i = 0; i < 5; ++i) words[i] = Word(reply + 2 + 2 * i);
    }
}

}  // namespace

uint16_t CmdSendAllBreakpoints(DbgContextType* ctx) {
    static constexpr RequestTexts kTexts{"CmdSendAllBreakpoints: error in SlkSendPacket = ",
                                         "CmdSendAllBreakpoints: error in SlkReceivePacket = ",
                                         "CmdSendAllBreakpoints error:  invalid response command.",
                                         "CmdSendAllBreakpoints error:  invalid response transaction id."};
    // The whole table is sent each time, built from the context's entries, with addresses in
    // big-endian order and the flags as single bytes.
    vantor::DbgBreakpointsBodyType body{vantor::dbgPktSetBreakpoints, 0, {}};
    for (int i = 0; i < vantor::dbgBreakpointCount; ++i) {
        vantor::WriteBE32(&body.bp[i].address, ctx->breakpoints[i].address);
        body.bp[i].enabled = ctx->breakpoints[i].enabled;
        body.bp[i].installed = ctx->breakpoints[i].installed;
    }
    SlkBodyPart parts[] = {{sizeof body, &body}, {0, nullptr}};
    // When the held state is not from the current connection, nothing is sent and 1 is returned;
    // CmdStateIsCurrent has already forgotten the state.
    if (!CmdStateIsCurrent(ctx)) return 1;
    uint8_t reply[272];
    uint16_t status = CmdRequest(ctx, kTexts, parts, reply, sizeof reply, 2000);
    // The Source window is told after the request whether or not it succeeded.
    if (gDbgSourceHooks.breakpointsChanged) gDbgSourceHooks.breakpointsChanged();
    return status;
}

uint16_t CmdContinue(DbgContextType* ctx, uint32_t newPC, bool drain) {
    // The connection check comes first, so a refused continue changes neither the Attached flag
    // nor the registers.
    if (!CmdStateIsCurrent(ctx)) return 1;
    DbgSetAttached(ctx, false);
    PrvSourceClear();
    // Zero means keep the held PC, so this call cannot set the PC to address 0.
    if (newPC) ctx->regs.pc = newPC;
    SlkFlushSocket(vantor::slkSocketDebugger, 0);
    vantor::DbgContinueRequestType body{};
    body.command = vantor::dbgPktContinue;
    DbgRegistersToWire(ctx->regs, &body.regs);
    body.stepSpy = ctx->stepSpy;
    body.stepSpyAddr = ctx->stepSpyAddress;
    body.stepSpyCount = ctx->stepSpyCount;
    body.stepSpyChecksum = ctx->stepSpyChecksum;
    // Every field must be set in host order before this call, which swaps the finished body to
    // wire order.
    vantor::SwapContinueRequest(&body);
    SlkPktHeaderType header{};
    header.dest = header.src = vantor::slkSocketDebugger;
    SlkBodyPart parts[] = {{sizeof body, &body}, {0, nullptr}};
    // On a send failure the debugger is already marked not attached and the source line cleared;
    // only the 1 reports it.
    if (Status err = SlkSendPacket(&header, parts)) {
        DbgPrintf(ctx, "CmdContinue: error in DbgSendPacket = %s\n", LinkErrorText(err));
        return 1;
    }
    // A single step (trace bit set by CmdStepInto) skips the register-window refresh; a plain
    // continue refreshes it.
    if (!(ctx->regs.sr & kSRTrace)) CmdRefreshRegisterWindow(ctx);
    if (drain) DbgDrainMessages(ctx, 250);
    return 0;
}

uint16_t CmdStepInto(DbgContextType* ctx, bool drain) {
    std::vector<uint16_t> words;
    if (!PrvInstructionWords(ctx, ctx->regs.pc, &words)) return 1;
    if (words[0] == 0x4E4F) {
        // A system call: stop at the routine when the trap tables give it.
        const uint16_t trap = words[1];
        // refNum stays 0 for other traps; for a library trap (bit 0x800) the reference number is
        // the word at the supervisor stack pointer.
        uint16_t refNum = 0;
        if ((trap & 0x800) && !PrvReadWord(ctx, ctx->regs.ssp, &refNum)) return 1;
        // A routine of 0 (unknown or unreadable) falls through to an ordinary traced step.
        if (uint32_t routine = CmdTrapAddress(ctx, trap, refNum, nullptr)) {
            ctx->breakpoints[kTempBreakpoint] = {routine, 1, 0};
            uint16_t status = CmdSendAllBreakpoints(ctx);
            // Both calls always run: the continue is sent even when the breakpoint table failed,
            // and a failure in either makes the result nonzero.
            return status | CmdContinue(ctx, 0, drain);
        }
    }
    // The trace bit is set only for the continue and then cleared in the held SR, so later
    // continues run freely.
    ctx->regs.sr |= kSRTrace;
    uint16_t status = CmdContinue(ctx, 0, drain);
    ctx->regs.sr &= static_cast<uint16_t>(~kSRTrace);
    return status;
}

uint16_t CmdStepOver(DbgContextType* ctx, bool drain) {
    const uint32_t pc = ctx->regs.pc;
    std::vector<uint16_t> words;
    if (!PrvInstructionWords(ctx, pc, &words)) return 1;
    DisasmContext dc;
    dc.pc = pc;
    DisasmResult line = DisassembleLine(dc, pc, words);
    const uint16_t w = words[0];
    uint32_t target = 0;
    if (w == 0x4E75) {
        // The RTS of a computed call (PEA, PEA, ADDI.L #n,(A7), RTS) returns behind itself.
        uint8_t before[16];
        // Reads 16 bytes from pc-14, so before[14..15] is the RTS itself and words 0, 4 and 8 sit
        // at pc-14, pc-10 and pc-6; pc >= 14 keeps pc-14 from wrapping. A match breaks at pc+2.
        if (pc >= 14 && CmdReadRemoteMem(pc - 14, before, ctx, sizeof before) == 0 && Word(before) == 0x487A &&
            Word(before + 4) == 0x487A && Word(before + 8) == 0x0697)
            target = pc + 2;
    } else if ((w & 0xFFC0) == 0x4E80 || (w & 0xFF00) == 0x6100 || (w & 0xF0F8) == 0x50C8 ||
               (w & 0xF000) == 0xA000 || (w & 0xF0FB) == 0x50FB || (w & 0xFFF0) == 0x4E40) {
        target = line.nextAddress;
    }
    // Any other instruction is stepped into instead.
    if (!target) return CmdStepInto(ctx, drain);
    ctx->stepOverTarget = target;
    ctx->breakpoints[kTempBreakpoint] = {target, 1, 0};
    uint16_t status = CmdSendAllBreakpoints(ctx);
    // Unlike CmdStepInto and CmdGoTill, a failed breakpoint send here stops before the continue.
    if (status) return status;
    return CmdContinue(ctx, 0, drain);
}

uint16_t CmdGoTill(DbgContextType* ctx, uint32_t address) {
    // An odd address is refused before the temporary breakpoint or the routine changes.
    if (address & 1) {
        DbgPrint(ctx, "Error: illegal address.\n");
        return 1;
    }
    CmdClearRoutine(ctx);
    ctx->breakpoints[kTempBreakpoint] = {address, 1, 0};
    uint16_t status = CmdSendAllBreakpoints(ctx);
    return status | CmdContinue(ctx, 0, true);
}

void CmdGetTrapBreaks(DbgContextType* ctx, uint16_t traps[5], uint16_t conditions[5], uint16_t selectors[5]) {
    PrvTrapWords(ctx, vantor::dbgPktGetTrapBreaks, traps, true, false);
    // A device may keep only the trap's index (its low 12 bits): read back as the A-trap word it
    // was set as, so that clearing and listing find it.
    for (int i = 0; i < 5; ++i) {
        // For example a slot read as 0x0123 becomes 0xA123; a zero slot is empty and stays 0.
        if (traps[i] && (traps[i] & 0xF000) == 0) traps[i] |= 0xA000;
    }
    // Zeroed first, so a device without conditions, or one whose condition read times out, reports
    // all conditions as 0.
    for (int i = 0; i < 5; ++i) conditions[i] = 0;
    if (!ctx->noTrapConditions) PrvTrapWords(ctx, vantor::dbgPktGetTrapConditions, conditions, true, true);
    // The device keeps no selectors, so all five always read as 0xFFFF.
    for (int i = 0; i < 5; ++i) selectors[i] = 0xFFFF;
}

void CmdSetTrapBreaks(DbgContextType* ctx, const uint16_t traps[5], const uint16_t conditions[5],
                      const uint16_t* /*selectors: the device keeps none*/) {
    // Copied because PrvTrapWords takes writable arrays, while the caller's stay const.
    uint16_t t[5], c[5];
    std::memcpy(t, traps, sizeof t);
    std::memcpy(c, conditions, sizeof c);
    PrvTrapWords(ctx, vantor::dbgPktSetTrapBreaks, t, false, false);
    if (!ctx->noTrapConditions) PrvTrapWords(ctx, vantor::dbgPktSetTrapConditions, c, false, true);
}

uint32_t CmdTrapAddress(DbgContextType* ctx, uint16_t trap, uint16_t refNum, std::string* name) {
    uint32_t routine = 0;
    if (name) name->clear();
    // Only A-trap words have a routine; anything else gives 0.
    if ((trap & 0xF000) != 0xA000) return 0;
    if (trap & 0x800) {
        // Library trap: the library's dispatch table holds a word offset per routine.
        uint32_t table, dispatch;
        uint16_t offset;
        const uint32_t index = trap & 0x7FF;
        // Each library's entry in the table is 16 bytes long with its dispatch pointer first, so
        // refNum 3 reads table+48; a null dispatch pointer or any failed read gives 0.
        if (!PrvReadLong(ctx, kLowMemLibraryTable, &table) || !PrvReadLong(ctx, table + refNum * 16u, &dispatch) ||
            !dispatch || !PrvReadWord(ctx, dispatch + 2 * index, &offset))
            return 0;
        routine = dispatch + offset;
        uint16_t first, displacement;
        // When the routine starts with the word 0x4EFA, it is moved by the signed displacement
        // that follows, counted from routine+2: routine 0x1000 with displacement 0xFFF0 (-16)
        // gives 0x1002 - 16 = 0x0FF2.
        if (PrvReadWord(ctx, routine, &first) && first == 0x4EFA && PrvReadWord(ctx, routine + 2, &displacement))
            routine = routine + 2 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(displacement)));
        if (name) {
            const char* found = FuncNameByTrap(ctx, trap & 0xFFF, nullptr, 0xFFFF);
            *name = found ? found : "<User Library>";
        }
        return routine;
    }
    // The trap table is read once and later calls use the cache; any failed read or a zero count
    // returns 0 without caching, so the next call tries again.
    if (!ctx->trapTableCached) {
        uint16_t count;
        uint32_t table;
        uint8_t id;
        if (!PrvReadWord(ctx, kLowMemTrapCount, &count) || !PrvReadLong(ctx, kLowMemTrapTable, &table) ||
            CmdReadRemoteMemCached(ctx, &id, kLowMemTrapTableId, 1, true) != 0 || count == 0)
            return 0;
        if (count > kMaxTraps) count = kMaxTraps;  // trap words index at most 4096 entries
        std::vector<uint8_t> bytes(count * 4u);
        if (CmdReadRemoteMem(table, bytes.data(), ctx, static_cast<uint32_t>(bytes.size())) != 0) return 0;
        // Laid out as count+1 longs, count first; a failed allocation returns 0 and keeps the old
        // cache, which is freed only once its replacement exists.
        auto* cache = static_cast<uint32_t*>(DbgAllocBuffer(sizeof(uint32_t) * (count + 1u)));
        if (!cache) return 0;
        cache[0] = count;  // the entry count, then the entries
        for (uint32_t i = 0; i < count; ++i) cache[i + 1] = vantor::ReadBE32(&bytes[i * 4]);
        DbgFreeBuffer(ctx->trapTableCache);
        ctx->trapTableCache = cache;
        ctx->trapTableCached = 1;
        ctx->trapTableId = id;
    }
    // The trap index is checked against the table's own entry count.
    const uint32_t index = trap & 0xFFF;
    // An index at or past the cached count gives 0: with 0x300 entries, trap 0xA3FF (index 0x3FF)
    // is rejected.
    if (!ctx->trapTableCache || index >= ctx->trapTableCache[0]) return 0;
    routine = ctx->trapTableCache[index + 1];
    if (name) {
        const char* found = FuncNameByTrap(ctx, static_cast<uint16_t>(index), nullptr, 0xFFFF);
        // An unknown name leaves *name empty, as cleared on entry.
        if (found) *name = found;
    }
    return routine;
}

int64_t CmdIsReturnAddress(DbgContextType* ctx, uint32_t value) {
    // Below 10 there are not 10 bytes before the value to inspect, and an address outside the
    // device's ranges cannot be a return address.
    if (value < 10 || !CmdIsValidAddress(ctx, value)) return 0;
    uint8_t before[10];
    if (CmdReadRemoteMemCached(ctx, before, value - 10, sizeof before, true) != 0) {
        DbgPrint(ctx, "Could not read instruction words.\n");
        return -1;
    }
    auto at = [&](uint32_t back) { return Word(before + 10 - back); };  // the word at value - back
    // Checked from the longest candidate form down; the first match gives the call address, the
    // value minus the length of the call.
    if ((at(2) & 0xF000) == 0xA000 || (at(2) & 0xFFF0) == 0x4E40) return value - 2;
    if (at(6) == 0x61FF) return value - 6;
    if (at(4) == 0x6100) return value - 4;
    if ((at(2) & 0xFF00) == 0x6100) return value - 2;
    // At each distance where the word matches the 0xFFC0 mask, the words up to the value are
    // disassembled; the line counts only if complete and ending exactly at value, so for back 6
    // nextAddress must equal value.
    for (uint32_t back = 2; back <= 10; back += 2) {
        if ((at(back) & 0xFFC0) != 0x4E80) continue;
        std::vector<uint16_t> words = DisasmWordsFromBytes(std::span<const uint8_t>(before + 10 - back, back));
        DisasmContext dc;
        DisasmResult r = DisassembleLine(dc, value - back, words);
        if (r.complete && r.nextAddress == value) return value - back;
    }
    return 0;
}

bool CmdIsValidAddress(DbgContextType* ctx, uint32_t address) {
    // Fetched once; on failure the message is printed and memRangesKnown stays clear, so the next
    // call asks the device again.
    if (!ctx->memRangesKnown) {
        uint32_t ranges[4][2];
        uint32_t thrown = ErrTry([&] {
            const uint32_t which[2] = {0xFFFFFFFF, 0xFFFFFFFE};
            for (int i = 0; i < 2; ++i) {
                // Each range runs from the start a selector gives to start plus the size asked for
                // at that start: two writable ranges, then two readable ones.
                uint32_t start = HwrMemWritable(which[i]);
                ranges[i][0] = start;
                ranges[i][1] = start + HwrMemWritable(start);
                start = HwrMemReadable(which[i]);
                ranges[2 + i][0] = start;
                ranges[2 + i][1] = start + HwrMemReadable(start);
            }
        });
        if (thrown) {
            DbgPrint(ctx, "Could not get Memory Range info from target\n");
        } else {
            std::memcpy(ctx->memRanges, ranges, sizeof ranges);
            ctx->memRangesKnown = 1;
        }
    }
    for (const auto& r : ctx->memRanges) {
        // Half-open ranges: the end address itself is outside.
        if (address >= r[0] && address < r[1]) return true;
    }
    return false;
}

void CmdShowAppStack(DbgContextType* ctx) {
    uint8_t info[60];
    uint32_t thrown = ErrTry([&] {
        uint32_t infoP = SysGetAppInfo(nullptr, nullptr);
        if (RemoteReadCached(info, infoP, sizeof info) != 0) ErrThrow(kThrowQuiet);
        vantor::SwapAppInfo(info);
    });
    if (thrown) return;
    uint32_t first, last;
    // The longs at offsets 20 and 44 of the swapped info bound the stack inclusively, so its size
    // is last - first + 1.
    std::memcpy(&first, info + 20, 4);
    std::memcpy(&last, info + 44, 4);
    // A reversed pair or more than 1 MiB means no stack of its own, and nothing is printed.
    if (last < first || last - first > 0x100000) return;  // no stack of its own
    std::vector<uint8_t> stack(last - first + 1);
    if (CmdReadRemoteMem(first, stack.data(), ctx, static_cast<uint32_t>(stack.size())) != 0) return;
    // The first stack byte must still hold the 0xFE fill; otherwise only the warning is shown.
    if (stack[0] != 0xFE) {
        DbgPrint(ctx,
                 "*********************************************\n"
                 "* WARNING: Current app stack may be corrupt *\n"
                 "*********************************************\n");
        return;
    }
    DbgPrintf(ctx, "Current UI App stack: size = #%lu", static_cast<unsigned long>(stack.size()));
    size_t unused = 0;
    while (unused + 4 <= stack.size() && vantor::ReadBE32(&stack[unused]) == 0xFEFEFEFE) unused += 4;
    while (unused < stack.size() && stack[unused] == 0xFE && unused % 4 != 3) ++unused;
    // Fewer than two fill bytes prints no unused amount.
    if (unused >= 2) DbgPrintf(ctx, ", amount never used = #%lu", static_cast<unsigned long>(unused));
    DbgPrint(ctx, "\n");
}

std::string CmdRoutineLabel(DbgContextType* ctx, uint32_t address) {
    uint32_t start = 0, end = 0;
    char name[32] = {};
    // Empty when the device gives no name, an empty name, or a start above the address.
    if (CmdGetRemoteRtnName(ctx, address, &start, &end, name) != 0 || !name[0] || address < start) return "";
    char text[64];
    // The offset is at least four hex digits: start 0x1000 and address 0x1024 give "name+0024".
    std::snprintf(text, sizeof text, "%s+%04X", name, address - start);
    return text;
}

// The routine of a caller in a stack crawl: the function of a loaded symbol file that holds the
// address, else the routine the device names.
static std::string PrvCallerLabel(DbgContextType* ctx, uint32_t address) {
    SymSource source;
    if (SymFindSrc(ctx, address, &source) == 0 && !source.function.empty()) {
        char text[96];
        std::snprintf(text, sizeof text, "%s+%04X", source.function.c_str(), source.offset);
        return text;
    }
    return CmdRoutineLabel(ctx, address);
}

void CmdStackCrawlA6(DbgContextType* ctx, uint32_t startA6, uint32_t frames) {
    // The app stack summary is printed before the chain.
    CmdShowAppStack(ctx);
    DbgPrint(ctx, "Calling chain using A6 Links:\n A6 Frame   Frame Size     Caller\n");
    struct Frame {
        uint32_t a6, size, caller;
    };
    std::vector<Frame> chain;
    for (uint32_t a6 = startA6; a6 != 0 && chain.size() < frames;) {
        // Each frame must be a valid address, not below the starting A6, and at most 8192 bytes
        // above it; the walk also ends at a zero A6 or after `frames` frames.
        if (!CmdIsValidAddress(ctx, a6) || a6 < startA6 || a6 - startA6 > 8192) break;
        uint32_t caller, previous;
        // A frame holds the saved A6 at a6 and the caller's address at a6+4.
        if (!PrvReadLong(ctx, a6 + 4, &caller)) {
            DbgPrint(ctx, "Could not read return address.\n");
            break;
        }
        if (!PrvReadLong(ctx, a6, &previous)) {
            DbgPrint(ctx, "Could not read previous A6.\n");
            break;
        }
        // A chain only ever goes up the stack: a saved A6 that is not above the frame (0 at the
        // outermost frame, which the launch made) ends the walk, and that frame, whose size and
        // caller it cannot give, is not listed.
        if (previous <= a6) break;
        // The size is the distance to the next frame: a6 0x2000 with saved 0x2040 gives 0x40,
        // shown as #0000000064.
        chain.push_back({a6, previous - a6, caller});
        a6 = previous;
    }
    // Printed in reverse, the outermost frame first.
    for (auto f = chain.rbegin(); f != chain.rend(); ++f) {
        DbgPrintf(ctx, "%08X   #%010u   %08X  %s\n", f->a6, f->size, f->caller,
                  PrvCallerLabel(ctx, f->caller).c_str());
    }
}

void CmdStackCrawlA7(DbgContextType* ctx, uint32_t startA7, uint32_t frames) {
    DbgPrint(ctx, "Return Addresses on the stack:\n Stack Addr   Caller\n");
    // 2050 bytes are read, and longs are tested at every even offset up to 2046.
    uint8_t stack[2048 + 2];
    if (CmdReadRemoteMem(startA7, stack, ctx, sizeof stack) != 0) return;
    struct Hit {
        uint32_t where, call;
    };
    std::vector<Hit> hits;
    for (uint32_t off = 0; off + 4 <= sizeof stack && hits.size() < frames; off += 2) {
        // Only positive results, which are call addresses, are listed; 0 (no return address) and
        // -1 (unreadable code) are skipped.
        int64_t call = CmdIsReturnAddress(ctx, vantor::ReadBE32(stack + off));
        if (call > 0) hits.push_back({startA7 + off, static_cast<uint32_t>(call)});
    }
    // Printed from the highest stack address down, the outermost caller first.
    for (auto h = hits.rbegin(); h != hits.rend(); ++h) {
        DbgPrintf(ctx, "%08X     %08X  %s\n", h->where, h->call, PrvCallerLabel(ctx, h->call).c_str());
    }
}

}  // namespace quillwatch
