/*
 * Builds and keeps the table of trap handlers, indexed by trap number. TrapTableCreate fills every
 * entry with TrapDefaultReport. TrapTableInit then sets the named defaults, and each glue file's
 * install overwrites its own indexes. The table is copied into a chunk of a non-dynamic heap with
 * DmWrite. A68kGetTrapAddress and A68kSetTrapAddress read and write that table through the global
 * context. ReportUnimplementedTrap shows one alert per context and queues a stop event.
 */
#include "morvel/traps/TrapTable.h"

#include <cstdio>
#include <cstring>

#include "common/module/SystemCalls.h"
#include "morvel/launch/AppLaunch.h"
#include "morvel/nub/DebuggerNub.h"
#include "morvel/traps/BitmapGlue.h"
#include "morvel/traps/CommsGlue.h"
#include "morvel/traps/ControlGlue.h"
#include "morvel/traps/DatabaseGlue.h"
#include "morvel/traps/ErrorGlue.h"
#include "morvel/traps/EventGlue.h"
#include "morvel/traps/ExchangeGlue.h"
#include "morvel/traps/ExpansionGlue.h"
#include "morvel/traps/FloatGlue.h"
#include "morvel/traps/FieldGlue.h"
#include "morvel/traps/FormGlue.h"
#include "morvel/traps/TableGlue.h"
#include "morvel/traps/HardwareGlue.h"
#include "morvel/traps/InputGlue.h"
#include "morvel/traps/IntlGlue.h"
#include "morvel/traps/Libraries.h"
#include "morvel/traps/ListGlue.h"
#include "morvel/traps/MemoryGlue.h"
#include "morvel/traps/MenuGlue.h"
#include "morvel/traps/NativeCalls.h"
#include "morvel/traps/StringGlue.h"
#include "morvel/traps/SystemGlue.h"
#include "morvel/traps/TimeGlue.h"
#include "morvel/traps/TrapDispatch.h"
#include "morvel/traps/UiServiceGlue.h"
#include "morvel/traps/WindowGlue.h"

namespace morvel {
namespace {

// Index 1 of this string list is the text of the unimplemented-trap alert.
constexpr uint16_t kStringListUnimplemented = 10052;
// The event type queued so that the application stops after the alert.
constexpr uint16_t kEventAppStop = 22;

void DefaultReport0505(EmulState* s, uint16_t index) {
    ReportUnimplementedTrap(s, kErrUnimplemented, 0, index);
    // Only D0.W is set, to kErrUnimplemented; the upper word of D0 is kept.
    s->D[0] = (s->D[0] & 0xFFFF0000u) | kErrUnimplemented;
}
void DefaultReportD0W(EmulState* s, uint16_t index) {
    ReportUnimplementedTrap(s, kErrUnimplemented, 0, index);
    // Answers 0 in D0.W and keeps the upper word.
    s->D[0] &= 0xFFFF0000u;
}
void DefaultReportD0L(EmulState* s, uint16_t index) {
    ReportUnimplementedTrap(s, kErrUnimplemented, 0, index);
    // Answers 0 in all of D0, for calls with a 32-bit result.
    s->D[0] = 0;
}
void DefaultReportA0(EmulState* s, uint16_t index) {
    ReportUnimplementedTrap(s, kErrUnimplemented, 0, index);
    // Answers a null pointer in A0, for calls that return an address.
    s->A[0] = 0;
}
// Like DefaultReportD0W but with no report.
void DefaultQuietD0(EmulState* s, uint16_t) { s->D[0] &= 0xFFFF0000u; }
// SysUnimplemented, called by 68K code or through the thunk that SysGetTrapAddress gives for a
// trap without a handler: the trap is reported as unimplemented and D0.W = 0x0505.
void TrapSysUnimplemented(EmulState* s, uint16_t index) { DefaultReport0505(s, index); }
// Neither reports nor touches any register.
void DefaultQuiet(EmulState*, uint16_t) {}

}  // namespace

// The fill value of every entry: it reports the trap but leaves D0 and A0 as they were.
void TrapDefaultReport(EmulState* s, uint16_t index) { ReportUnimplementedTrap(s, kErrUnimplemented, 0, index); }

// Counts only the reporting defaults. DefaultQuiet, DefaultQuietD0 and TrapSysUnimplemented are
// distinct functions and answer false.
bool IsDefaultTrapHandler(TrapHandler h) {
    return h == TrapDefaultReport || h == DefaultReport0505 || h == DefaultReportD0W || h == DefaultReportD0L ||
           h == DefaultReportA0;
}

void TrapTableInit(TrapHandler* table) {
    // The named defaults, at the indexes the OS's trap list gives those routines.
    // SysNewOwnerID, HwrPluggedIn, DayHandleEvent, HwrLCDGetDepthV33, HwrLCDContrastV33, KeyBootKeys,
    // DbgSerDrvStatus, AttnHandleEvent, AttnEffectOfEvent, and index 1100.
    for (uint16_t index : {0x0A3, 0x258, 0x25D, 0x33F, 0x34A, 0x3B6, 0x3BA, 0x42B, 0x42C, 1100})
        table[index] = DefaultReportD0W;
    // SysTaskID, TimSetAlarm, TimGetAlarm, AttnIndicatorTicksTillNextBlink.
    for (uint16_t index : {0x09E, 0x0F9, 0x0FA, 0x423}) table[index] = DefaultReportD0L;
    // DbgGetMessage, SysTaskUserInfoPtr, ResLoadForm, DmOpenDBWithLocale.
    for (uint16_t index : {0x082, 0x09F, 0x277, 0x3B1}) table[index] = DefaultReportA0;
    // TimSleep, TimWake, HwrTimerSleep, HwrTimerWake, PenSleep, PenWake, KeySleep, KeyWake.
    for (uint16_t index : {0x0FF, 0x100, 0x24E, 0x24F, 0x275, 0x276, 0x2A5, 0x2A6}) table[index] = DefaultQuietD0;
    // SysDisableInts, SysRestoreStatus, SerReceiveISP, TimHandleInterrupt, KeyResetDoubleTap.
    for (uint16_t index : {0x0A5, 0x0A6, 0x0D0, 0x0FB, 0x2A3}) table[index] = DefaultQuiet;
    // Set before the glue installs, so an install that takes this index replaces it.
    table[0x08A] = TrapSysUnimplemented;
    // The installs run in this order; where two of them set one index, the later one wins.
    ErrorGlueInstall(table);
    MemoryGlueInstall(table);
    DbgNubInstall(table);
    NativeCallsInstall(table);
    LibraryGlueInstall(table);
    AppGlueInstall(table);
    EventGlueInstall(table);
    TimeGlueInstall(table);
    StringGlueInstall(table);
    IntlGlueInstall(table);
    DatabaseGlueInstall(table);
    FloatGlueInstall(table);
    ExchangeGlueInstall(table);
    SystemGlueInstall(table);
    CommsGlueInstall(table);
    HardwareGlueInstall(table);
    InputGlueInstall(table);
    ExpansionGlueInstall(table);
    FormGlueInstall(table);
    FieldGlueInstall(table);
    TableGlueInstall(table);
    UiServiceGlueInstall(table);
    WindowGlueInstall(table);
    BitmapGlueInstall(table);
    ListGlueInstall(table);
    ControlGlueInstall(table);
    MenuGlueInstall(table);
}

uint16_t TrapTableCreate(EmulState* global) {
    auto* block = static_cast<TrapHandler*>(vantor::sys::MemPtrNew(kTrapTableBytes));
    if (!block) return kErrNoTableRoom;
    // Every index starts with TrapDefaultReport, so an index that nothing installs still reports
    // when called.
    for (uint32_t i = 0; i < kTrapCount; ++i) block[i] = TrapDefaultReport;
    TrapTableInit(block);
    void* chunk = nullptr;
    bool full = false;
    uint16_t heaps = vantor::sys::MemHeapCount();
    // The first non-dynamic heap with room wins.
    for (uint16_t heap = 0; heap < heaps && !chunk; ++heap) {
        if (vantor::sys::MemHeapDynamic(heap)) continue;
        chunk = vantor::sys::MemChunkNew(heap, kTrapTableBytes, 3);
        // Ends true only if every non-dynamic heap tried had no room. With no non-dynamic heap at
        // all it stays false.
        full = !chunk;
    }
    // A storage with no room left keeps the table in the dynamic heap, where applications could
    // write it, rather than no application running at all.
    if (full) {
        // The dynamic block itself becomes the table and is not freed.
        global->trapTable = block;
        return 0;
    }
    // Without any non-dynamic heap, chunk is null: trapTable becomes null, kErrNoTableRoom is
    // returned and the block is still freed. A DmWrite error is returned, but the chunk is kept as
    // the table.
    const uint16_t err = chunk ? vantor::sys::DmWrite(chunk, 0, block, kTrapTableBytes) : kErrNoTableRoom;
    global->trapTable = static_cast<TrapHandler*>(chunk);
    vantor::sys::MemChunkFree(block);
    return err;
}

uint16_t A68kGetTrapAddress(EmulState* s, uint16_t index, TrapHandler* out) {
    // The index is checked first; the table of the global context is used.
    if (index >= kTrapCount) return kErrBadTrapIndex;
    *out = (s->global ? s->global : s)->trapTable[index];
    return 0;
}

uint16_t A68kSetTrapAddress(EmulState* s, uint16_t index, TrapHandler handler) {
    if (index >= kTrapCount) return kErrBadTrapIndex;
    TrapHandler* table = (s->global ? s->global : s)->trapTable;
    // Entries are 4 bytes, so index 0x10 is written at byte 64.
    return vantor::sys::DmWrite(table, index * 4u, &handler, 4);
}

void ReportUnimplementedTrap(EmulState* s, uint16_t errorCode, int32_t first, uint16_t trapIndex) {
    // Only the first report of a context shows an alert and queues the stop event; later ones
    // return at once.
    if (s->unimplementedReported) return;
    auto* text = static_cast<char*>(vantor::sys::MemPtrNew(160));
    if (text) {
        text[0] = 0;
        vantor::sys::SysStringByIndex(kStringListUnimplemented, 1, text, 160);
        // Forces a terminator in case the string fills the 160 bytes.
        text[159] = 0;
        char pair[32];
        std::snprintf(pair, sizeof pair, " (%d, %d)", static_cast<int>(first), static_cast<int>(trapIndex));
        // An error code of 0 is replaced with 0x3401. The pair text shows first and the trap
        // index, for example " (0, 163)".
        vantor::sys::ErrAlertCustom(errorCode ? errorCode : 0x3401, text, nullptr, pair);
        vantor::sys::MemChunkFree(text);
    }
    // The stop event is queued even when the text could not be allocated and no alert was shown.
    vantor::SysEventType stop{};
    stop.eType = kEventAppStop;
    vantor::sys::EvtAddEventToQueue(&stop);
    s->unimplementedReported = 1;
}

}  // namespace morvel
