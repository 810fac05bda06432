// Command handlers of run control: go, go till, the steps, breakpoints, A-trap breaks, stack
// crawls, step spy and the DbgBreak() switch.
#include "quillwatch/engine/debugger/FlowCommands.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/BigEndian.h"
#include "quillwatch/engine/debugger/HandlerSupport.h"
#include "quillwatch/engine/debugger/RemoteCommands.h"
#include "quillwatch/engine/debugger/RunControl.h"
#include "quillwatch/engine/lang/Evaluator.h"
#include "quillwatch/engine/lang/FunctionTable.h"
#include "quillwatch/link/ErrorMgr.h"
#include "quillwatch/link/RemoteMemory.h"

namespace quillwatch {

namespace {

// Thrown by ErrThrow after a handler has already printed its own message; PrvReportTrapError
// prints nothing for this value, so the user sees only one message.
constexpr uint32_t kThrowQuiet = 0xFFFFFFFF;

// "%08lX (%s+%04X)" with the routine the device names for the address, or "%08lX".
std::string PrvAddressLabel(DbgContextType* ctx, uint32_t address) {
    // snprintf cuts a long routine label to fit the 80-byte buffer, so the returned text is at
    // most 79 characters.
    char text[80];
    // An empty label selects the bare eight-digit form: address 0x1234 gives "00001234", while a
    // known routine gives "00001234 (label)".
    std::string routine = CmdRoutineLabel(ctx, address);
    if (routine.empty()) {
        std::snprintf(text, sizeof text, "%08X", address);
    } else {
        std::snprintf(text, sizeof text, "%08X (%s)", address, routine.c_str());
    }
    return text;
}

// The stack-crawl arguments: [start [frames]] with the default start and 10 frames, at most 100.
bool PrvCrawlArgs(DbgContextType* ctx, uint32_t defaultStart, uint32_t* start, uint32_t* frames) {
    *start = defaultStart;
    *frames = 10;
    // A missing argument keeps its default, but an argument that is present and not a number fails
    // the whole parse.
    const LexToken* a = DbgEvalArg(ctx, 1);
    if (a && !CmdArgNumber(a, start)) return false;
    const LexToken* f = DbgEvalArg(ctx, 2);
    if (f && !CmdArgNumber(f, frames)) return false;
    // A third argument is a syntax error.
    if (DbgEvalArg(ctx, 3)) return false;
    // The frame count is capped: 250 becomes 100, and 0 is left as 0.
    if (*frames > 100) *frames = 100;
    return true;
}

}  // namespace

uint16_t CmdDoContinueCmd(DbgContextType* ctx) {
    static constexpr CommandText kText{"Continue execution (optionally, from specified address).",
                                       "Syntax: %s [<addr>]"};
    // When CmdHandlerStart reports the call as handled with this command text, the handler returns
    // 0 without touching the device; the other handlers here follow the same pattern.
    if (CmdHandlerStart(ctx, kText)) return 0;
    if (!CmdRequireAttached(ctx)) return 1;
    uint32_t address = 0;
    // With no argument, address stays 0 and is passed to CmdContinue unchanged.
    const LexToken* a = DbgEvalArg(ctx, 1);
    if ((a && !CmdArgNumber(a, &address)) || DbgEvalArg(ctx, 2)) {
        CmdPrintSyntax(ctx, CmdCommandId(ctx), kText);
        return 1;
    }
    // Odd addresses are refused before any device request, because 68k code must start on an even
    // byte: 0x10001 fails, 0x10000 passes.
    if (address & 1) {
        DbgPrint(ctx, "CmdDoContinueCmd error: illegal address.\n");
        return 1;
    }
    return CmdContinue(ctx, address, true);
}

uint16_t CmdDoGoTillCmd(DbgContextType* ctx) {
    static constexpr CommandText kText{
        "Sets a temporary breakpoint at addr and resumes execution from the current program counter.",
        "Syntax: %s <addr>"};
    if (CmdHandlerStart(ctx, kText)) return 0;
    if (!CmdRequireAttached(ctx)) return 1;
    uint32_t address;
    // Exactly one numeric address is accepted, and anything after it is a syntax error.
    if (!CmdArgNumber(DbgEvalArg(ctx, 1), &address) || DbgEvalArg(ctx, 2)) {
        CmdPrintSyntax(ctx, CmdCommandId(ctx), kText);
        return 1;
    }
    return CmdGoTill(ctx, address);
}

uint16_t CmdDoStepCmd(DbgContextType* ctx) {
    static constexpr CommandText kInto{"Single step the processor, stepping into subroutines.", "Syntax: %s"};
    static constexpr CommandText kOver{"Single step the processor, stepping over subroutines.", "Syntax: %s"};
    // One handler serves both step commands; the command id picks the help text and the step
    // routine.
    const bool into = CmdCommandId(ctx) == dbgCmdStepInto;
    const CommandText& text = into ? kInto : kOver;
    if (CmdHandlerStart(ctx, text)) return 0;
    if (!CmdRequireAttached(ctx)) return 1;
    if (DbgEvalArg(ctx, 1)) {
        CmdPrintSyntax(ctx, CmdCommandId(ctx), text);
        return 1;
    }
    // A repeated command keeps the routine state, and only a fresh step clears it.
    if (!ctx->repeat) CmdClearRoutine(ctx);
    return into ? CmdStepInto(ctx, true) : CmdStepOver(ctx, true);
}

uint16_t CmdDoBreakpointCmd(DbgContextType* ctx) {
    static constexpr CommandText kText{"Set a breakpoint at the specified address.", "Syntax: %s [\\toggle] <addr>"};
    if (CmdHandlerStart(ctx, kText)) return 0;
    if (!CmdRequireAttached(ctx)) return 1;
    // The option may stand before or after the address.
    bool toggle = false;
    uint32_t address = 0;
    bool haveAddress = false, ok = true;
    // The loop reads arguments until DbgEvalArg returns null. Once ok is false it stays false, but
    // the loop keeps going. "\toggle 1000" and "1000 \toggle" both parse; "1000 2000", a second
    // "\toggle" or any other flag fails.
    for (uint16_t i = 1; const LexToken* e = DbgEvalArg(ctx, i); ++i) {
        if (const char* flags = CmdArgFlags(e)) {
            ok = ok && !toggle && std::strcmp(flags, "toggle") == 0;
            toggle = true;
        } else {
            ok = ok && !haveAddress && CmdArgNumber(e, &address);
            haveAddress = true;
        }
    }
    if (!ok || !haveAddress) {
        CmdPrintSyntax(ctx, CmdCommandId(ctx), kText);
        return 1;
    }
    // Address 0 is refused because a zero address marks a free slot in the table.
    if (address == 0 || (address & 1)) {
        DbgPrint(ctx, "Error: illegal address.\n");
        return 1;
    }
    // The dot address is updated before the table is searched, so it changes even when the table
    // turns out to be full.
    ctx->dotAddress = address;
    // With \toggle, a matching entry is cleared; when no slot matches, control falls through and
    // the address is set like a plain breakpoint.
    if (toggle) {
        for (int i = 0; i < 5; ++i) {
            if (ctx->breakpoints[i].address == address) {
                ctx->breakpoints[i] = {};
                // The whole five-slot table is resent after each change. On a send error, the
                // local slot is already cleared and that error code is returned.
                if (uint16_t err = CmdSendAllBreakpoints(ctx)) return err;
                DbgPrintf(ctx, "Breakpoint cleared at %s\n", PrvAddressLabel(ctx, address).c_str());
                return 0;
            }
        }
    }
    // The first slot whose address is 0 is taken.
    for (int i = 0; i < 5; ++i) {
        if (ctx->breakpoints[i].address != 0) continue;
        ctx->breakpoints[i] = {address, 1, 0};
        if (uint16_t err = CmdSendAllBreakpoints(ctx)) return err;
        DbgPrintf(ctx, "Breakpoint set at %s\n", PrvAddressLabel(ctx, address).c_str());
        return 0;
    }
    DbgPrint(ctx, "Error: no more breakpoints can be set.\n");
    return 1;
}

uint16_t CmdDoClearBreakpointCmd(DbgContextType* ctx) {
    static constexpr CommandText kText{
        "Clears the breakpoint at the specified address.  If address is not specified,\nall breakpoints will be "
        "cleared.",
        "Syntax: %s [<addr>]"};
    if (CmdHandlerStart(ctx, kText)) return 0;
    if (!CmdRequireAttached(ctx)) return 1;
    const LexToken* a = DbgEvalArg(ctx, 1);
    uint32_t address = 0;
    if ((a && !CmdArgNumber(a, &address)) || DbgEvalArg(ctx, 2)) {
        CmdPrintSyntax(ctx, CmdCommandId(ctx), kText);
        return 1;
    }
    // With no argument, all five slots are emptied and the table is sent once.
    if (!a) {
        for (int i = 0; i < 5; ++i) ctx->breakpoints[i] = {};
        if (uint16_t err = CmdSendAllBreakpoints(ctx)) return err;
        DbgPrint(ctx, "All breakpoints cleared\n");
        return 0;
    }
    if (address & 1) {
        DbgPrint(ctx, "Error: illegal address.\n");
        return 1;
    }
    for (int i = 0; i < 5; ++i) {
        if (ctx->breakpoints[i].address != address) continue;
        ctx->breakpoints[i] = {};
        if (uint16_t err = CmdSendAllBreakpoints(ctx)) return err;
        DbgPrintf(ctx, "Breakpoint cleared at %s\n", PrvAddressLabel(ctx, address).c_str());
        return 0;
    }
    DbgPrint(ctx, "Error: breakpoint not found(1).\n");
    return 1;
}

uint16_t CmdDoDisplayBreakpointsCmd(DbgContextType* ctx) {
    static constexpr CommandText kText{"Display the list of all breakpoints currently set.", "Syntax: %s"};
    if (CmdHandlerStart(ctx, kText)) return 0;
    // The list is shown even without a link; only the warning differs.
    if (!ctx->attached) DbgPrint(ctx, "WARNING: not attached to remote.\n");
    bool any = false;
    for (int i = 0; i < 5; ++i) {
        const DbgBreakpointEntry& bp = ctx->breakpoints[i];
        if (!bp.address) continue;
        any = true;
        // Routine labels come from the device, so they are looked up only while attached;
        // otherwise the bare hex address is printed.
        std::string label = ctx->attached ? PrvAddressLabel(ctx, bp.address) : "";
        if (label.empty()) {
            char text[16];
            std::snprintf(text, sizeof text, "%08X", bp.address);
            label = text;
        }
        DbgPrintf(ctx, "%s%s\n", label.c_str(), bp.enabled ? "" : " [Disabled]");
    }
    if (!any) DbgPrint(ctx, "No breakpoints to display.\n");
    return 0;
}

uint16_t CmdDoStackCrawlCmd(DbgContextType* ctx) {
    static constexpr CommandText kA6{
        "List the A6 stack frame chain starting at the specified address.  If address\nis not specified, uses the "
        "current A6 value.",
        "Syntax: %s [<addr> [<frames>]]"};
    static constexpr CommandText kA7{
        "List the A7 stack frame chain starting at the specified address.  If address\nis not specified, uses the "
        "current A7 value.",
        "Syntax: %s [<addr> [<frames>]]"};
    // One handler serves the A6 and A7 crawls; the command id picks the text, the default start
    // and the crawl routine.
    const bool a7 = CmdCommandId(ctx) == dbgCmdStackCrawlA7;
    const CommandText& text = a7 ? kA7 : kA6;
    if (CmdHandlerStart(ctx, text)) return 0;
    if (!CmdRequireAttached(ctx)) return 1;
    uint32_t start, frames;
    // The default start is computed before the arguments are parsed: CmdCurrentA7 on the saved
    // registers for A7, the saved a[6] for A6.
    if (!PrvCrawlArgs(ctx, a7 ? CmdCurrentA7(ctx, &ctx->regs) : ctx->regs.a[6], &start, &frames)) {
        CmdPrintSyntax(ctx, CmdCommandId(ctx), text);
        return 1;
    }
    if (a7) {
        CmdStackCrawlA7(ctx, start, frames);
    } else {
        CmdStackCrawlA6(ctx, start, frames);
    }
    return 0;
}

uint16_t CmdDoStepSpyCmd(DbgContextType* ctx) {
    static constexpr CommandText kText{"Breaks into debugger when long word at given address changes value",
                                       "Syntax: %s [<addr>] "};
    if (CmdHandlerStart(ctx, kText)) return 0;
    if (!CmdRequireAttached(ctx)) return 1;
    uint32_t address;
    if (!CmdArgNumber(DbgEvalArg(ctx, 1), &address) || DbgEvalArg(ctx, 2)) {
        CmdPrintSyntax(ctx, CmdCommandId(ctx), kText);
        return 1;
    }
    uint8_t bytes[4];
    // The long is read now as the reference value; on a read error, that code is returned and no
    // spy field has been changed.
    if (uint16_t err = CmdReadRemoteMemCached(ctx, bytes, address, 4, false)) return err;
    ctx->stepSpy = 1;
    ctx->stepSpyAddress = address;
    ctx->stepSpyCount = 4;
    // The four bytes are kept as a big-endian long: bytes 12 34 56 78 give 0x12345678.
    ctx->stepSpyChecksum = vantor::ReadBE32(bytes);
    DbgPrintf(ctx, "Step Spying on address: %08X\n", address);
    return 0;
}

uint16_t CmdDoDbgBreakToggleCmd(DbgContextType* ctx) {
    static constexpr CommandText kText{"Enable/Disable DbgBreak()'s", "Syntax: %s"};
    if (CmdHandlerStart(ctx, kText)) return 0;
    if (!CmdRequireAttached(ctx)) return 1;
    // The request body is the toggle command byte followed by one zero byte.
    const uint8_t request[2] = {vantor::dbgPktToggleDbgBreaks, 0};
    SlkPktHeaderType header{};
    // Both ends of the packet are the debugger socket.
    header.dest = header.src = vantor::slkSocketDebugger;
    // The body-part list ends with a zero-length entry.
    SlkBodyPart parts[] = {{sizeof request, request}, {0, nullptr}};
    uint8_t reply[4] = {};
    SlkPktHeaderType replyHeader{};
    Status err = SlkSendPacket(&header, parts);
    // The reply is matched on the send header's transId and waited for with a limit of 1000.
    if (!err)
        err = CmdReceiveReply(vantor::slkSocketDebugger, header.transId, &replyHeader, reply, sizeof reply,
                              1000);
    // A reply body shorter than 3 bytes, or one whose first byte is not the command with the reply
    // flag set, becomes slkErrResponse.
    if (!err && (replyHeader.bodySize < 3 || reply[0] != (vantor::dbgPktToggleDbgBreaks | vantor::dbgReplyFlag)))
        err = vantor::slkErrResponse;
    if (err) {
        DbgPrintf(ctx, "CmdDoDbgBreakToggleCmd error:%s\n", LinkErrorText(err));
        return 1;
    }
    // The third reply byte reports the new state: nonzero means breaks are now disabled.
    DbgPrint(ctx, reply[2] ? "User Breaks Disabled\n" : "User Breaks Enabled\n");
    return 0;
}

// ---- A-trap breaks ----

uint16_t CmdLibraryRefNum(DbgContextType* /*ctx*/, const char* library) {
    uint16_t found = 0;
    // ErrTry catches throws from RemoteReadLong; after a throw, found keeps what it had, so 0
    // means not found or unreadable.
    ErrTry([&] {
        // The long at 320 is used as the table base, and the big-endian word at 324 as the entry
        // count.
        const uint32_t table = RemoteReadLong(320);
        uint8_t countBytes[2];
        if (RemoteReadCached(countBytes, 324, 2) != 0) return;
        const uint16_t count = vantor::ReadBE16(countBytes);
        // Reference numbers start at 1, so 0 can mean "not found". The loop stops at the first
        // match, and entry ref sits at table + ref*16; for example, ref 3 is at table+48.
        for (uint16_t ref = 1; ref < count && !found; ++ref) {
            const uint32_t dispatch = RemoteReadLong(table + ref * 16u);
            // A zero dispatch pointer marks an unused entry.
            if (!dispatch) continue;
            uint8_t offset[2];
            // The buffer is zeroed and only 32 bytes are read into it, so byte 33 always ends the
            // string.
            char name[33] = {};
            if (RemoteReadCached(offset, dispatch, 2) != 0) continue;
            // The name sits at the dispatch address plus the big-endian offset stored in the first
            // word there.
            RemoteReadCached(name, dispatch + vantor::ReadBE16(offset), 32);
            if (std::strcmp(name, library) == 0) found = ref;
        }
    });
    return found;
}

bool CmdLibraryLoaded(DbgContextType* /*ctx*/, uint16_t refNum) {
    bool loaded = false;
    ErrTry([&] {
        uint8_t countBytes[2];
        // Reference 0, or one at or past the count word at 324, counts as not loaded.
        if (refNum == 0 || RemoteReadCached(countBytes, 324, 2) != 0 || refNum >= vantor::ReadBE16(countBytes))
            return;
        // Loaded means the table entry at base + refNum*16 holds a nonzero dispatch pointer.
        loaded = RemoteReadLong(RemoteReadLong(320) + refNum * 16u) != 0;
    });
    return loaded;
}

void CmdPrintFunctionHeader(DbgContextType* ctx) {
    // The column widths 34, 8 and 8 match CmdPrintFunctionRow, and 59 '=' characters underline the
    // header.
    DbgPrintf(ctx, "%-34s%-8s%-8s%s\n%s\n", "Function Name", "Trap #", "Library", "Address",
              std::string(59, '=').c_str());
}

void CmdPrintFunctionRow(DbgContextType* ctx, const char* name, uint16_t trap, uint16_t refNum, uint32_t* address) {
    char library[8];
    // Reference 5 prints "$0005" and reference 0 prints "none"; a uint16 always fits the 8-byte
    // buffer.
    if (refNum) {
        std::snprintf(library, sizeof library, "$%04X", refNum);
    } else {
        std::strcpy(library, "none");
    }
    char trapText[8];
    std::snprintf(trapText, sizeof trapText, "$%04X", trap);
    // A zero routine address leaves the address column blank, and the caller receives the routine
    // through address when that pointer is non-null.
    uint32_t routine = CmdTrapAddress(ctx, trap, refNum, nullptr);
    if (address) *address = routine;
    char addressText[12] = "";
    if (routine) std::snprintf(addressText, sizeof addressText, "%08X", routine);
    DbgPrintf(ctx, "%-34s%-8s%-8s%s\n", name, trapText, library, addressText);
}

namespace {

// The trap, condition and selector of an atb or atc line. False after its message.
bool PrvTrapBreakArgs(DbgContextType* ctx, bool isSet, uint16_t* trap, uint16_t* condition, uint16_t* selector,
                      std::string* name) {
    *condition = 0;
    *selector = 0xFFFF;
    const LexToken* first = DbgEvalArg(ctx, 1);
    // A string first argument is a function name looked up in the function table, and a number is
    // taken as the trap itself.
    if (const char* fname = CmdArgString(first)) {
        const char* library = nullptr;
        uint16_t sel = 0xFFFF;
        uint16_t t = FuncGetByName(ctx, fname, &library, &sel);
        if (t == kFuncNoTrap) {
            DbgPrint(ctx, "Not found.\n");
            return false;
        }
        *trap = static_cast<uint16_t>(0xA000 | t);
        *selector = sel;
        if (library) {
            *condition = CmdLibraryRefNum(ctx, library);
            // A condition of 0 means the function's library was not found on the device.
            if (*condition == 0) {
                DbgPrint(ctx, isSet ? "Invalid library name\n" : "Invalid trap parameter\n");
                return false;
            }
        }
        *name = fname;
        return true;
    }
    uint32_t value;
    // A first argument that is neither a string nor a number returns false here with no message of
    // its own.
    if (!CmdArgNumber(first, &value)) return false;
    *trap = static_cast<uint16_t>(value);
    const char* library = nullptr;
    if (const LexToken* second = DbgEvalArg(ctx, 2)) {
        uint32_t number;
        bool ok = false;
        // A numeric second argument becomes the condition in either case. It is tried first as a
        // loaded library reference and then as a selector the table knows for this trap.
        if (CmdArgNumber(second, &number)) {
            *condition = static_cast<uint16_t>(number);
            // A library's reference number, or a dispatch selector the function table knows.
            ok = CmdLibraryLoaded(ctx, static_cast<uint16_t>(number));
            if (!ok) {
                // Masking drops the A-trap bits for the table lookup: 0xA123 becomes 0x123.
                int32_t i = FuncFindByTrap(ctx, *trap & 0xFFF, nullptr, static_cast<uint16_t>(number));
                if (i >= 0 && ctx->functions->entries[i].selector == number) {
                    *selector = static_cast<uint16_t>(number);
                    ok = true;
                }
            }
        } else if ((library = CmdArgString(second))) {
            *condition = CmdLibraryRefNum(ctx, library);
            ok = *condition != 0;
        }
        if (!ok) {
            DbgPrint(ctx, isSet ? "Invalid library name/refnum or selector\n" : "Invalid trap parameter\n");
            return false;
        }
    }
    // A library name is passed only when one was given as a string. A missing name is not fatal: a
    // message is printed, the name is left empty and true is returned.
    const char* found = FuncNameByTrap(ctx, *trap & 0xFFF, library, *selector);
    if (!found) {
        DbgPrint(ctx, isSet ? "Trap Name not found\n" : "Trap name not found.\n");
        name->clear();
    } else {
        *name = found;
    }
    return true;
}

void PrvPrintTrapMessage(DbgContextType* ctx, const char* prefix, uint16_t trap, uint16_t condition,
                         const std::string& name, const char* suffix) {
    // The condition appears in parentheses only when nonzero, for example "A-trap set on
    // a123(0005) (name)".
    if (condition) {
        DbgPrintf(ctx, "%s %04x(%04x) (%s)%s\n", prefix, trap, condition, name.c_str(), suffix);
    } else {
        DbgPrintf(ctx, "%s %04x (%s)%s\n", prefix, trap, name.c_str(), suffix);
    }
}

void PrvReportTrapError(DbgContextType* ctx, uint32_t code) {
    if (code != kThrowQuiet) DbgPrintf(ctx, "Error #%x occurred\n", code);
}

}  // namespace

uint16_t CmdDoTrapBreakCmd(DbgContextType* ctx) {
    static constexpr CommandText kSet{"Add A-Trap break.\n",
                                      "Syntax: %s <\"funcName\"> | <A-trap number> [<libRefnum> | <\"libname\"> | "
                                      "<selector>]"};
    static constexpr CommandText kClear{"Clear an A-Trap break.\n",
                                        "Syntax: %s <\"funcName\"> | <A-trap number> [<libRefnum> | <\"libname\">]"};
    static constexpr CommandText kShow{"Display all A-Trap breaks.\n", "Syntax: %s "};
    const uint16_t id = CmdCommandId(ctx);
    // One handler serves the set, clear and display commands, chosen by command id.
    const CommandText& text = id == dbgCmdTrapBreakSet ? kSet : id == dbgCmdTrapBreakClear ? kClear : kShow;
    if (CmdHandlerStart(ctx, text)) return 0;
    if (!CmdRequireAttached(ctx)) return 1;
    // These local arrays hold the device's five-slot A-trap table for a read, modify and write.
    uint16_t traps[5], conditions[5], selectors[5];

    if (id == dbgCmdTrapBreakDisplay) {
        // ErrTry returns the thrown code, or 0 when nothing was thrown.
        uint32_t thrown = ErrTry([&] { CmdGetTrapBreaks(ctx, traps, conditions, selectors); });
        if (thrown) {
            PrvReportTrapError(ctx, thrown);
            return 1;
        }
        DbgPrint(ctx, "Displaying A-Traps:\n");
        bool any = false;
        for (int i = 0; i < 5; ++i) {
            // A zero trap marks a free slot, and the header is printed only before the first used
            // one.
            if (!traps[i]) continue;
            if (!any) CmdPrintFunctionHeader(ctx);
            any = true;
            // The display looks names up by trap alone: no library and selector 0xFFFF.
            const char* name = FuncNameByTrap(ctx, traps[i] & 0xFFF, nullptr, 0xFFFF);
            CmdPrintFunctionRow(ctx, name ? name : "", traps[i], conditions[i], nullptr);
        }
        if (!any) DbgPrint(ctx, "  There are no A-Traps currently set.\n");
        return 0;
    }

    const bool isSet = id == dbgCmdTrapBreakSet;
    if (!isSet && !DbgEvalArg(ctx, 1)) {
        uint32_t thrown = ErrTry([&] {
            // Clearing with no argument writes an all-empty table: trap and condition 0, selector
            // 0xFFFF, the empty-slot form used throughout.
            for (int i = 0; i < 5; ++i) traps[i] = conditions[i] = 0, selectors[i] = 0xFFFF;
            CmdSetTrapBreaks(ctx, traps, conditions, selectors);
        });
        if (thrown) {
            PrvReportTrapError(ctx, thrown);
            return 1;
        }
        DbgPrint(ctx, "All A-Traps cleared\n");
        return 0;
    }
    uint16_t trap, condition, selector;
    std::string name;
    // One or two arguments are allowed.
    if (!DbgEvalArg(ctx, 1) || DbgEvalArg(ctx, 3)) {
        CmdPrintSyntax(ctx, id, text);
        return 1;
    }
    if (!PrvTrapBreakArgs(ctx, isSet, &trap, &condition, &selector, &name)) return 1;
    // Device errors and the quiet throws below all end at the same check after ErrTry.
    uint32_t thrown = ErrTry([&] {
        CmdGetTrapBreaks(ctx, traps, conditions, selectors);
        int match = -1;
        for (int i = 0; i < 5 && match < 0; ++i) {
            // A match needs trap, condition and selector all equal, so the same trap with another
            // library is a separate entry.
            if (traps[i] == trap && conditions[i] == condition && selectors[i] == selector) match = i;
        }
        if (isSet) {
            if (match >= 0) {
                PrvPrintTrapMessage(ctx, "A-trap on", trap, condition, name, " is already set");
                // The quiet throw ends the command with code 1 and no second message.
                ErrThrow(kThrowQuiet);
            }
            int slot = -1;
            for (int i = 0; i < 5 && slot < 0; ++i) {
                if (traps[i] == 0) slot = i;
            }
            if (slot < 0) {
                DbgPrint(ctx, "Can not add any more A-traps\n");
                ErrThrow(kThrowQuiet);
            }
            traps[slot] = trap;
            conditions[slot] = condition;
            selectors[slot] = selector;
            CmdSetTrapBreaks(ctx, traps, conditions, selectors);
            PrvPrintTrapMessage(ctx, "A-trap set on", trap, condition, name, "");
        } else {
            if (match < 0) {
                DbgPrint(ctx, "This A-Trap is not currently set.\n");
                ErrThrow(kThrowQuiet);
            }
            // The cleared slot goes back to the empty form: trap and condition 0, selector 0xFFFF.
            traps[match] = conditions[match] = 0;
            selectors[match] = 0xFFFF;
            CmdSetTrapBreaks(ctx, traps, conditions, selectors);
            PrvPrintTrapMessage(ctx, "A-Trap on", trap, condition, name, " Cleared");
        }
    });
    if (thrown) {
        PrvReportTrapError(ctx, thrown);
        return 1;
    }
    return 0;
}

}  // namespace quillwatch
