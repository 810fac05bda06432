// Run control: stop handling and the stop display.
#include "quillwatch/engine/debugger/RunControl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "quillwatch/engine/debugger/DebuggerContext.h"
#include "quillwatch/engine/debugger/RemoteCommands.h"
#include "quillwatch/engine/debugger/SymbolFiles.h"
#include "quillwatch/engine/shell/Shell.h"
#include "quillwatch/engine/disasm/Disassembler.h"
#include "quillwatch/engine/lang/FunctionTable.h"
#include "quillwatch/engine/lang/Lexer.h"
#include "quillwatch/link/HostShims.h"
#include "quillwatch/link/LinkSelector.h"
#include "quillwatch/link/RemoteMemory.h"
#include "quillwatch/link/SerialLinkMgr.h"

namespace quillwatch {

namespace {

constexpr uint16_t kExceptionTrace = 0x24;

// The 68K condition of a Bcc word on the condition codes.
bool PrvConditionHolds(uint16_t word, uint16_t sr) {
    const bool c = sr & 1, v = sr & 2, z = sr & 4, n = sr & 8;
    switch ((word >> 8) & 0xF) {
        case 0x0:
            return true;  // BRA
        case 0x2:
            return !c && !z;
        case 0x3:
            return c || z;
        case 0x4:
            return !c;
        case 0x5:
            return c;
        case 0x6:
            return !z;
        case 0x7:
            return z;
        case 0x8:
            return !v;
        case 0x9:
            return v;
        case 0xA:
            return !n;
        case 0xB:
            return n;
        case 0xC:
            return n == v;
        case 0xD:
            return n != v;
        case 0xE:
            return !z && n == v;
        default:
            return z || n != v;  // 0xF: LE
    }
}

// What the disassembler asks of the debugger: the routine lookup, the routine-name table and the
// routine addresses of system calls from the device's trap tables.
class ContextLookup : public DisasmLookup {
  public:
    explicit ContextLookup(DbgContextType* ctx) : ctx_(ctx) {}
    bool RoutineAt(uint32_t address, std::string& name, int32_t& offset) override {
        return CmdRoutineAt(ctx_, address, &name, &offset);
    }
    bool NameByTrap(uint16_t trap, uint16_t selector, std::string& name) override {
        const char* found = FuncNameByTrap(ctx_, trap, nullptr, selector);
        if (!found) return false;
        name = found;
        return true;
    }
    uint32_t TrapAddress(uint16_t trap, std::string* name) override { return CmdTrapAddress(ctx_, trap, 0, name); }

  private:
    DbgContextType* ctx_;
};

}  // namespace

bool CmdRoutineAt(DbgContextType* ctx, uint32_t address, std::string* name, int32_t* offset) {
    if (ctx->routineName[0] && address >= ctx->routineStart && address < ctx->routineEnd) {
        *name = ctx->routineName;
        *offset = static_cast<int32_t>(address - ctx->routineStart);
        return true;
    }
    if (!ctx->attached) return false;
    if (address & 1) {
        char text[32];
        std::snprintf(text, sizeof text, "ILLEGAL ADDRESS: %08X", address);
        *name = text;
        *offset = 0;
        return true;
    }
    uint32_t start = 0, end = 0;
    char found[32] = {};
    if (CmdGetRemoteRtnName(ctx, address, &start, &end, found) != 0 || !found[0]) return false;
    if (address < start || address >= end) return false;
    *name = found;
    *offset = static_cast<int32_t>(address - start);
    return true;
}

std::string CmdFlagLetters(uint16_t sr) {
    static constexpr struct {
        uint16_t mask;
        char letter;
    } flags[] = {{0x8000, 'T'}, {0x2000, 'S'}, {0x10, 'X'}, {8, 'N'}, {4, 'Z'}, {2, 'V'}, {1, 'C'}};
    std::string text;
    for (const auto& f : flags) text += (sr & f.mask) ? f.letter : static_cast<char>(f.letter - 'A' + 'a');
    return text;
}

void DbgSetAttached(DbgContextType* ctx, bool attached) {
    ctx->attached = attached ? 1 : 0;
    ShellAttached = ctx->attached;
    lex_setVar(ctx, 0, dbgVarAttached, tok::VAL, 1, ctx->attached, nullptr);
}

namespace {

// A state report that the link took off the line while a request waited for its own reply: the
// device's stop, taken over once the command ends (taken in the middle of a command it would
// change the state the command works on). The latest is kept, with the reset flag of any kept
// before it on the same connection, and the connection it came on.
struct PendingStop {
    bool held;
    uint32_t session;
    uint16_t size;
    uint8_t reset;
    alignas(4) uint8_t body[sizeof(vantor::DbgStateType)];
};
PendingStop gPendingStop{};

// What the device reported, and what was learnt of it since, belongs to one life of it: all of it
// goes together (the registers that a continue would send, the breakpoint table that every
// breakpoint change sends whole, the memory ranges and trap table, the routine, the steps under
// way).
void PrvForgetState(DbgContextType* ctx) {
    DbgSetAttached(ctx, false);
    ctx->exceptionId = 0;
    std::memset(ctx->instructionWords, 0, sizeof ctx->instructionWords);
    ctx->instructionWordsAddress = 0;
    ctx->regs = DbgRegisterBlock{};
    ctx->stepSpy = 0;
    ctx->stepSpyAddress = ctx->stepSpyCount = ctx->stepSpyChecksum = 0;
    ctx->stepOverTarget = 0;
    ctx->memRangesKnown = 0;
    ctx->trapTableId = 0;
    DbgFreeBuffer(ctx->trapTableCache);
    ctx->trapTableCache = nullptr;
    ctx->trapTableCached = 0;
    ctx->routineStart = ctx->routineEnd = 0;
    std::memset(ctx->routineName, 0, sizeof ctx->routineName);
    std::memset(ctx->breakpoints, 0, sizeof ctx->breakpoints);
    ctx->sourceStepLine = 0;
    ctx->sourceStepOver = 0;
    ctx->newOS = 0;
    ctx->stateHeld = 0;
    ctx->stateSession = 0;
    RemoteCacheClear();
    CmdFlushReadCache();
    if (gDbgSourceHooks.clearLine) gDbgSourceHooks.clearLine();
    if (gDbgSourceHooks.breakpointsChanged) gDbgSourceHooks.breakpointsChanged();
    CmdRefreshRegisterWindow(ctx);
}

}  // namespace

void CmdStopReported(const void* body, uint16_t size) {
    const uint32_t session = LinkSession(0);
    if (!gPendingStop.held || gPendingStop.session != session) gPendingStop.reset = 0;
    gPendingStop.held = true;
    gPendingStop.session = session;
    gPendingStop.size = size < sizeof gPendingStop.body ? size : static_cast<uint16_t>(sizeof gPendingStop.body);
    std::memset(gPendingStop.body, 0, sizeof gPendingStop.body);
    std::memcpy(gPendingStop.body, body, gPendingStop.size);
    if (gPendingStop.size > 2) gPendingStop.reset |= gPendingStop.body[2];
}

void CmdTakePendingStop(DbgContextType* ctx) {
    if (!gPendingStop.held) return;
    PendingStop stop = gPendingStop;
    gPendingStop = PendingStop{};
    // A report of a connection that is gone belongs to a life that may be gone too; one that tells
    // of the stop already held (a late answer to a state request) says nothing new.
    if (stop.session == 0 || stop.session != LinkSession(0)) return;
    stop.body[2] = stop.reset;
    vantor::SwapPacketBody(stop.body, stop.size);
    const auto* state = reinterpret_cast<const vantor::DbgStateType*>(stop.body);
    if (ctx->attached && !stop.reset && ctx->stateHeld) {
        DbgRegisterBlock regs;
        DbgRegistersFromWire(state->regs, &regs);
        regs.sr &= static_cast<uint16_t>(~kSRTrace);
        const DbgRegisterBlock& held = ctx->regs;
        const bool same = std::equal(std::begin(regs.d), std::end(regs.d), std::begin(held.d)) &&
                          std::equal(std::begin(regs.a), std::end(regs.a), std::begin(held.a)) &&
                          regs.usp == held.usp && regs.ssp == held.ssp && regs.pc == held.pc && regs.sr == held.sr;
        if (same && state->exceptionId == ctx->exceptionId) return;
    }
    CmdHandleStop(ctx, state, stop.size, false);
}

bool CmdStateIsCurrent(DbgContextType* ctx) {
    if (!ctx->stateHeld) return true;
    const uint32_t session = LinkSession(0);
    if (session != 0 && session == ctx->stateSession) return true;
    CmdCheckLink(ctx);
    return false;
}

void CmdCheckLink(DbgContextType* ctx) {
    if (!ctx->stateHeld) return;
    const uint32_t session = LinkSession(0);
    if (session != 0 && session == ctx->stateSession) return;
    PrvForgetState(ctx);
    DbgPrint(ctx,
             "The link to the device was lost: the registers and breakpoints it reported are no longer "
             "known (att attaches again).\n");
}

// The nub clears its link for a moment after each message packet and drops what arrives then,
// so after the reset messages the state is asked for until the nub answers: the request that
// follows the stop (the user's `att`, a memory read) then reaches it. A nub that runs slowly (an
// emulated OS on a loaded machine) may take seconds to come back from those moments, and a request
// sent before it has would be dropped and time out; so the wait lasts up to 10 s. Bounded: a nub
// that never answers leaves it to that request to report the failure. The answers to the tries
// before the one answered come late and are passed over as replies to earlier requests.
static void PrvAwaitNubListening() {
    const uint8_t request[2] = {vantor::dbgPktState, 0};
    SlkBodyPart parts[] = {{sizeof request, request}, {0, nullptr}};
    constexpr uint32_t kTryMs = 250;
    for (int tries = 0; tries < 40; ++tries) {
        SlkPktHeaderType header{};
        header.dest = vantor::slkSocketDebugger;
        header.src = vantor::slkSocketDebugger;
        if (SlkSendPacket(&header, parts) != 0) return;
        const uint32_t start = HostGetTicks();
        for (uint32_t spent = 0; spent < kTryMs; spent = HostGetTicks() - start) {
            alignas(4) uint8_t body[vantor::slkMaxBodySize];
            SlkPktHeaderType reply{};
            if (SlkReceivePacket(vantor::slkSocketDebugger, false, &reply, body, sizeof body,
                                 static_cast<int32_t>(kTryMs - spent)) != 0)
                break;
            if (reply.bodySize < 3 || body[0] != (vantor::dbgPktState | vantor::dbgReplyFlag)) continue;
            if (reply.transId == header.transId) return;
            // Another reset meanwhile: the stop after it is taken over once the command ends.
            if (body[2]) CmdStopReported(body, reply.bodySize);
        }
    }
}

uint16_t CmdHandleStop(DbgContextType* ctx, const vantor::DbgStateType* state, uint16_t /*size*/,
                       bool quiet) {
    DbgSetAttached(ctx, false);
    if (state->reason) {
        // The device was reset, or its debugger nub is new: what was known of it is gone, the
        // trap table read from it and a step under way too.
        ctx->trapTableId = 0;
        ctx->memRangesKnown = 0;
        DbgFreeBuffer(ctx->trapTableCache);
        ctx->trapTableCache = nullptr;
        ctx->trapTableCached = 0;
        ctx->sourceStepLine = 0;
        ctx->stepOverTarget = 0;
        if (ctx->lifeKnown)
            DbgPrint(ctx,
                     "The device's debugger nub is new (the device or its application started again): "
                     "what it reported before is forgotten.\n");
        CmdSendSimpleCmdPacket(ctx, " ");
        SlkFlushSocket(vantor::slkSocketDebugger, 500);
        CmdSendSimpleCmdPacket(ctx, " ");
        PrvAwaitNubListening();
    }
    RemoteCacheClear();
    CmdFlushReadCache();

    ctx->newOS = (state->regs.sr & kSRSupervisor) ? 0 : 1;
    ctx->stepSpy = 0;
    ctx->exceptionId = state->exceptionId;
    DbgRegistersFromWire(state->regs, &ctx->regs);
    ctx->regs.sr &= static_cast<uint16_t>(~kSRTrace);
    for (int i = 0; i < vantor::dbgBreakpointCount; ++i) {
        ctx->breakpoints[i] = {state->bp[i].address, state->bp[i].enabled, state->bp[i].installed};
    }
    std::memcpy(ctx->instructionWords, state->inst, sizeof ctx->instructionWords);
    ctx->instructionWordsAddress = ctx->regs.pc;

    char name[32];
    std::memcpy(name, state->name, 31);
    name[31] = '\0';
    bool routineChanged = state->startAddr != ctx->routineStart || state->endAddr != ctx->routineEnd ||
                          std::strcmp(name, ctx->routineName) != 0;
    if (routineChanged) {
        ctx->routineStart = state->startAddr;
        ctx->routineEnd = state->endAddr;
        std::memcpy(ctx->routineName, name, sizeof name);
    }
    if (state->trapTableId[1] != ctx->trapTableId) {
        DbgFreeBuffer(ctx->trapTableCache);
        ctx->trapTableCache = nullptr;
        ctx->trapTableCached = 0;
    }
    ctx->stateHeld = 1;
    ctx->stateSession = LinkSession(0);
    ctx->lifeKnown = 1;
    DbgSetAttached(ctx, true);

    // The source position of the stop; a source-level step goes on while it stays on its line.
    SymSource source;
    if (SymFindSrc(ctx, ctx->regs.pc, &source) == 0) {
        if (ctx->sourceStepLine != 0 && ctx->sourceStepLine == source.line) {
            if (ctx->sourceStepOver) {
                CmdStepOver(ctx, false);
            } else {
                CmdStepInto(ctx, false);
            }
            return 0;
        }
        if (gDbgSourceHooks.showLine) gDbgSourceHooks.showLine(source.file.c_str(), source.line);
        std::vector<SymLocal> rows;
        if (SymDrawLocalVars(ctx, ctx->regs.pc, ctx->regs.a[6], source.symbolIndex, &rows) == 0 && gSymLocalsHook)
            gSymLocalsHook(rows);
    } else if (gDbgSourceHooks.clearLine) {
        gDbgSourceHooks.clearLine();
    }
    ctx->sourceStepLine = 0;
    if (!quiet) CmdPrintStopReason(ctx, routineChanged);
    CmdRefreshRegisterWindow(ctx);
    return 0;
}

void CmdPrintStopReason(DbgContextType* ctx, bool routineChanged) {
    if (ctx->exceptionId != kExceptionTrace) {
        const char* name = nullptr;
        switch (ctx->exceptionId) {
            case 8:
                name = "BUS ERROR EXCEPTION";
                break;
            case 12:
                name = "ADDRESS ERROR EXCEPTION";
                break;
            case 40:
                name = "A-TRAP BREAK EXCEPTION";
                break;
            case 124:
                name = "NMI EXCEPTION";
                break;
            default:
                break;
        }
        if (name) {
            DbgPrintf(ctx, "Remote stopped due to: %s\n", name);
        } else {
            DbgPrintf(ctx, "Remote stopped due to: EXCEPTION ID = $%02X\n", ctx->exceptionId);
        }
    }
    if (ctx->stepRegs) {
        DbgPrint(ctx, " \n");
        CmdShowRegisters(ctx);
    }
    CmdShowCurrentInstruction(ctx, routineChanged);
}

void CmdShowRegisters(DbgContextType* ctx) {
    const DbgRegisterBlock& r = ctx->regs;
    std::string line;
    char item[24];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(item, sizeof item, "D%d:%08X ", i, r.d[i]);
        line += item;
    }
    line += '\n';
    for (int i = 0; i < 7; ++i) {
        std::snprintf(item, sizeof item, "A%d:%08X ", i, r.a[i]);
        line += item;
    }
    std::snprintf(item, sizeof item, "A7:%08X\n", (r.sr & kSRSupervisor) ? r.ssp : r.usp);
    line += item;
    DbgPrint(ctx, line.c_str());
}

uint16_t CmdBranchTaken(DbgContextType* ctx, uint32_t address, uint16_t sr, std::string* text) {
    text->clear();
    uint16_t word;
    if (address == ctx->instructionWordsAddress) {
        word = ctx->instructionWords[0];
    } else {
        uint8_t bytes[30];
        if (CmdReadRemoteMem(address, bytes, ctx, sizeof bytes) != 0) {
            DbgPrint(ctx, "Could not read instruction words\n");
            return 1;
        }
        word = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    }
    if ((word & 0xF000) == 0x6000 && (word & 0xFF00) != 0x6100) {
        *text = PrvConditionHolds(word, sr) ? "Will Branch" : "Will Not Branch";
    }
    return 0;
}

void CmdShowCurrentInstruction(DbgContextType* ctx, bool routineChanged) {
    std::string forecast;
    CmdBranchTaken(ctx, ctx->regs.pc, ctx->regs.sr, &forecast);
    if (routineChanged || !forecast.empty()) {
        std::string line;
        if (ctx->routineName[0]) line = "'" + std::string(ctx->routineName) + "'";
        if (!forecast.empty()) {
            if (line.size() < 60) line.append(60 - line.size(), ' ');
            line += forecast;
        }
        DbgPrintf(ctx, "%s\n", line.c_str());
    }
    DbgPrintf(ctx, "%s\n", CmdDisassembleAt(ctx, ctx->regs.pc).c_str());
}

void CmdRefreshRegisterWindow(DbgContextType* ctx) {
    HWND window = gDbgWindows.registers;
    if (!window) return;
    std::string text;
    if (!ctx->attached) {
        text = "Not Attached";
    } else {
        char line[32];
        const DbgRegisterBlock& r = ctx->regs;
        for (int i = 0; i < 8; ++i) {
            std::snprintf(line, sizeof line, "D%d: %08X\n", i, r.d[i]);
            text += line;
        }
        for (int i = 0; i < 7; ++i) {
            std::snprintf(line, sizeof line, "A%d: %08X\n", i, r.a[i]);
            text += line;
        }
        std::snprintf(line, sizeof line, "A7: %08X\n", r.ssp);
        text += line;
        text += "\nSR: " + CmdFlagLetters(r.sr);
        std::snprintf(line, sizeof line, " %d", (r.sr >> 8) & 7);
        text += line;
    }
    HostEditDeleteRange(window, 0, -1);
    HostConsoleWrite(window, text.c_str());
}

std::string CmdDisassembleAt(DbgContextType* ctx, uint32_t address) {
    std::vector<uint16_t> words;
    if (address == ctx->instructionWordsAddress) {
        words.assign(std::begin(ctx->instructionWords), std::end(ctx->instructionWords));
    } else {
        uint8_t bytes[sizeof ctx->instructionWords];
        if (CmdReadRemoteMemCached(ctx, bytes, address, sizeof bytes, true) != 0) return "";
        words = DisasmWordsFromBytes(bytes);
    }
    return CmdDisassembleLine(ctx, address, words, 0).text;
}

DisasmResult CmdDisassembleLine(DbgContextType* ctx, uint32_t address, std::span<const uint16_t> words, size_t index) {
    ContextLookup lookup(ctx);
    DisasmContext dc;
    dc.pc = ctx->regs.pc;
    dc.d0 = ctx->regs.d[0];
    dc.d2 = ctx->regs.d[2];
    dc.symbolsOn = ctx->symbolsOn != 0;
    dc.routineStart = ctx->routineStart;
    dc.routineEnd = ctx->routineEnd;
    dc.routineName = ctx->routineName;
    dc.callReturnPoint = ctx->disasmCallReturnPoint;
    dc.callTarget = ctx->disasmCallTarget;
    dc.lookup = &lookup;
    DisasmResult line = DisassembleLine(dc, address, words, index);
    ctx->disasmCallReturnPoint = dc.callReturnPoint;
    ctx->disasmCallTarget = dc.callTarget;
    return line;
}

}  // namespace quillwatch
