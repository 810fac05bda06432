/*
 * Bridges the 68K communication traps to the native OS: the serial link, CRC, digests and DES,
 * file streams, desktop link, modem, connection profiles, the serial manager with its wake-up
 * handlers, and a debug console on the link. Each handler reads its arguments by byte offset from
 * the 68K stack and checks the memory they point to. It then calls the native entry through
 * SysCall with a slot number, writes results back in 68K byte order and sets D0 or A0. Shared
 * state is the per-context WakeupTask reached through the context's serialWakeups field, the
 * global set of live wake-up entries that SerialWakeupNative consults, and the console's stop flag
 * and queue of remote calls. CommsGlueInstall fills the trap table; ConsoleLaunch and ConsoleStop
 * start and end the console task; CommsGlueFree tears down a context's wake-up task.
 */
#include "morvel/traps/CommsGlue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/DebuggerPackets.h"
#include "common/module/KezCalls.h"
#include "common/module/KezSlots.h"
#include "common/module/SlkCalls.h"
#include "morvel/cpu/MorvelCpu.h"
#include "morvel/glue/ContextGate.h"
#include "morvel/glue/MorvelOs.h"
#include "morvel/nub/DebuggerNub.h"
#include "morvel/traps/Libraries.h"
#include "morvel/traps/MorvelError.h"
#include "morvel/traps/TrapGlue.h"

namespace morvel {
namespace {

using namespace trapglue;
namespace kez = vantor::kezslot;
namespace kezsig = vantor::kezsig;

// Names this file in the reports ErrDisplayFileLineMsg shows for malformed profile parameters and
// unknown dispatch selectors.
constexpr const char* kFile = "Comms68K";
// Put in D0 when the native write list of SlkSendPacket cannot be allocated.
constexpr uint16_t kErrNoMemory = 0x0504;
// Put in D0 when the wake-up task or a wake-up entry cannot be allocated or started.
constexpr uint16_t kErrWakeupNoMemory = 0x0303;
// SlkSetSocketListener always gets this, so a 68K listener procedure is never installed.
constexpr uint16_t kErrSlkListenerRefused = 0x040B;
// DlkControl answers this for any operation other than kDlkControlOp.
constexpr uint16_t kErrDlkUnsupported = 0x0E01;
constexpr uint16_t kErrDlkNoServer = 0x0E03;
// Compared against SlkOpen's result in ConsoleLaunch.
constexpr uint16_t kErrSlkAlreadyOpen = 0x040C;
// ConsoleReceive hands this back to its caller only when the caller gave a finite time-out; with
// -1 it retries.
constexpr uint16_t kErrSlkTimeout = 0x0404;
// ConsoleReceive retries this after one tick without growing its back-off pause.
constexpr uint16_t kErrSlkWouldBlock = 0x040F;
// Compared against SrmOpen's result when the console opens its own serial port.
constexpr uint16_t kErrSerPortNotFound = 0x0307;
// The whole record is checked writable at this size before any field is read; fields are read up
// to offset 195.
constexpr uint32_t kModemBytes = 196;       // the 68K modem record
// CncGetProfileInfo checks each of its two text buffers writable for this many bytes.
constexpr uint32_t kProfileTextBytes = 64;  // each text buffer of a connection profile


// A 68K time-out in system ticks, as the OS counts them.
int32_t Ticks(const EmulState* s, uint32_t offset) {
    // Takes the 32-bit argument at `offset` through GetArgTicks and passes it on as the native
    // time-out.
    return GetArgTicks(s, offset);
}

// ---- serial library references ----

// A reference of the serial manager passes as it is; another is a 68K serial library, asked for
// its port by its library call 0xA816 (reference, 0x0100, address of the result word).
uint16_t SerialRefToPort(EmulState* s, uint16_t ref) {
    // A reference whose high byte is 0xC0 (for example 0xC012) is taken as a port already and
    // returned unchanged.
    if ((ref >> 8) == 0xC0) return ref;
    // A 2-byte record with a 68K address receives the port word; when it cannot be had, the
    // reference passes through unchanged.
    OsRecord result(2);
    if (!result.Address()) return ref;
    // The arguments go below A7 as a 68K caller pushes them; the call takes A7 over them and back.
    Write68KUInt16(s->A[7] - 8, 0, ref);
    Write68KUInt16(s->A[7] - 6, 0, 0x0100);
    Write68KUInt32(s->A[7] - 4, 0, result.Address());
    // Calls the library's entry with 8 bytes of arguments; `called` is nonzero when the call was
    // made.
    const uint8_t called = LibCallEntry(s, ref, 0xA816, 8);
    // The port is taken only when the call ran and the low byte of D0 is 0; any failure leaves the
    // original reference, so the OS then sees that value.
    if (called && (s->D[0] & 0xFF) == 0) return Read68KUInt16(result.Address(), 0);
    return ref;
}

// ---- the serial link ----

constexpr uint32_t kHeaderBytes = 10;
// The body size of a link packet; it bounds the console's packet bodies and each queued remote
// call.
constexpr uint32_t kBodyMax = 272;

// One entry of a native write list: a byte count and a host pointer to the bytes, laid out like
// the link manager's own entry so a list can be passed by cast.
struct NativeWriteEntry {
    uint16_t size;
    uint16_t pad;
    const void* data;
};
// These checks make the casts in SendPacket read the same size and pointer offset the link manager
// expects.
static_assert(sizeof(NativeWriteEntry) == sizeof(vantor::SlkWriteDataType) &&
              offsetof(NativeWriteEntry, data) == offsetof(vantor::SlkWriteDataType, dataP));
static_assert(sizeof(vantor::SlkPktHeaderType) == kHeaderBytes);

// A 68K write list: 6-byte entries, ending with size 0. At most this many are taken.
constexpr uint32_t kMaxWriteEntries = 64;

// The header's bytes and the list go to the link manager as its own records, which they lay out.
uint16_t SendPacket(uint8_t* header, const NativeWriteEntry* list) {
    // Header bytes and list go unchanged; the result is the link manager's error code.
    return SysCall<vantor::slksig::SlkSendPacket>(slot::SlkSendPacket,
                                                  reinterpret_cast<vantor::SlkPktHeaderType*>(header),
                                                  reinterpret_cast<const vantor::SlkWriteDataType*>(list));
}

// Arguments: the 10-byte header at 0 and the 68K write list at 4.
void TrapSlkSendPacket(EmulState* s, uint16_t) {
    const uint32_t header = GetArgPtr(s, 0), list = GetArgPtr(s, 4);
    // `count` counts entries with the terminator. Sizes 10, 20, 0 give count 3. A null list gives
    // 1, the terminator only. Because the bound is tested before each read, a long list yields at
    // most 64 data entries plus the terminator, 65 in all.
    uint32_t count = 1;
    while (list && count <= kMaxWriteEntries && Read68KUInt16(list, 6 * (count - 1)) != 0) ++count;
    // The header and every piece are checked before the native list is made.
    CheckedMemOrNull(s, header, kHeaderBytes);
    // Each piece is a 32-bit pointer at entry offset 2 with a 16-bit size at 0; all are checked
    // before the native list is built.
    for (uint32_t i = 0; list && i + 1 < count; ++i)
        CheckedMemOrNull(s, Read68KUInt32(list, 6 * i + 2), Read68KUInt16(list, 6 * i));
    // One native entry per counted entry, data entries and terminator alike.
    auto* native = static_cast<NativeWriteEntry*>(sys::MemPtrNew(count * sizeof(NativeWriteEntry)));
    if (!native) {
        SetResultD0UInt16(s, kErrNoMemory);
        return;
    }
    // The last native entry is always a zero-size terminator, also when the 68K list was cut after
    // 64 entries or was null.
    for (uint32_t i = 0; i < count; ++i) {
        const bool last = i + 1 == count;
        native[i].size = last || !list ? 0 : Read68KUInt16(list, 6 * i);
        native[i].pad = 0;
        // Data pointers go as host pointers into 68K memory, so the link manager reads the pieces
        // in place without copying.
        native[i].data = last || !list ? nullptr : Ptr(Read68KUInt32(list, 6 * i + 2));
    }
    // A local header means a null 68K header sends ten zero bytes; the bytes are copied as they
    // lie, with no byte-order conversion.
    uint8_t h[kHeaderBytes] = {};
    if (header) std::memcpy(h, Ptr(header), kHeaderBytes);
    const uint16_t err = SendPacket(h, native);
    // Only the native list is freed; the pieces it pointed at stay in 68K memory.
    sys::MemChunkFree(native);
    SetResultD0UInt16(s, err);
}

// Thin wrapper that passes the header buffer to the link manager as its own header record.
uint16_t ReceivePacket(uint16_t socket, uint8_t others, void* header, void* body, uint16_t size,
                       int32_t timeout) {
    return SysCall<vantor::slksig::SlkReceivePacket>(slot::SlkReceivePacket, socket, others,
                                                     static_cast<vantor::SlkPktHeaderType*>(header), body,
                                                     size, timeout);
}

// Arguments: socket at 0, a byte at 2, header pointer at 4, body pointer at 8, body size at 12,
// time-out at 14.
void TrapSlkReceivePacket(EmulState* s, uint16_t) {
    // The OS always gets a valid local header, so a null 68K header pointer is still served; the
    // header is copied out afterwards only when the 68K pointer is non-null.
    uint8_t header[kHeaderBytes] = {};
    const uint32_t headerP = GetArgPtr(s, 4);
    uint8_t* out = CheckedMemOrNull(s, headerP, kHeaderBytes, Access::kWrite);
    // The body is checked writable for the size the caller gave, the same size the OS is told.
    void* body = BytesArg(s, 8, U16(s, 12), Access::kWrite);
    const uint16_t err = ReceivePacket(U16(s, 0), U8(s, 2), header, body, U16(s, 12), Ticks(s, 14));
    // The header is copied back even when the receive failed, so it then holds whatever the OS
    // left in the local buffer.
    if (out) std::memcpy(out, header, kHeaderBytes);
    SetResultD0UInt16(s, err);
}

// The port argument may be a 68K serial library reference, so it is turned into a port first.
void TrapSlkOpenSocket(EmulState* s, uint16_t) {
    const uint16_t port = SerialRefToPort(s, U16(s, 0));
    // The socket word goes through InOut16 and is stored back after the call whatever the result.
    InOut16 socket(GetArgPtr(s, 2));
    SetResultD0UInt16(s, SysCall<uint16_t(uint16_t, uint16_t*, uint8_t)>(slot::SlkOpenSocket, port,
                                                                         socket.Native(), U8(s, 6)));
    socket.WriteBack();
}
// Socket at 0; the reference number is written back through the pointer at 2.
void TrapSlkSocketRefNum(EmulState* s, uint16_t) {
    InOut16 ref(GetArgPtr(s, 2));
    SetResultD0UInt16(s,
                      SysCall<uint16_t(uint16_t, uint16_t*)>(slot::SlkSocketRefNum, U16(s, 0), ref.Native()));
    ref.WriteBack();
}
void TrapSlkSocketSetTimeout(EmulState* s, uint16_t) {
    // A positive or negative time-out passes as GetArgTicks gives it.
    SetResultD0UInt16(
        s, SysCall<uint16_t(uint16_t, int32_t)>(slot::SlkSocketSetTimeout, U16(s, 0), Ticks(s, 2)));
}
void TrapSlkFlushSocket(EmulState* s, uint16_t) {
    SetResultD0UInt16(s, SysCall<uint16_t(uint16_t, int32_t)>(slot::SlkFlushSocket, U16(s, 0), Ticks(s, 2)));
}
void TrapSlkCloseSocket(EmulState* s, uint16_t) {
    SetResultD0UInt16(s, SysCall<uint16_t(uint16_t)>(slot::SlkCloseSocket, U16(s, 0)));
}
void TrapSlkOpen(EmulState* s, uint16_t) {
    SetResultD0UInt16(s, SysCall<uint16_t()>(slot::SlkOpen));
}
void TrapSlkClose(EmulState* s, uint16_t) {
    SetResultD0UInt16(s, SysCall<uint16_t()>(slot::SlkClose));
}
// Refuses every listener whatever the arguments, without reading them.
void TrapSlkSetSocketListener(EmulState* s, uint16_t) {
    SetResultD0UInt16(s, kErrSlkListenerRefused);
}

// ---- CRC, digests and encryption ----

void TrapCrc16CalcBlock(EmulState* s, uint16_t) {
    // Arguments: data at 0, length at 4, starting CRC at 6; the data is checked readable for the
    // length.
    SetResultD0UInt16(s, SysCall<uint16_t(const void*, uint16_t, uint16_t)>(slot::Crc16CalcBlock, BytesArg(s, 0, U16(s, 4)),
                                                                            U16(s, 4), U16(s, 6)));
}
// (data, length, digest of 16 bytes): MD4 and MD5.
template <uint16_t Slot>
void Digest(EmulState* s, uint16_t) {
    // One handler serves both digests; only the slot differs, fixed when CommsGlueInstall
    // instantiates it.
    const void* data = BytesArg(s, 0, U32(s, 4));
    // The digest buffer at 8 is checked writable for 16 bytes.
    SetResultD0UInt16(s, SysCall<uint16_t(const void*, uint32_t, void*)>(Slot, data, U32(s, 4),
                                                                         BytesArg(s, 8, 16, Access::kWrite)));
}
// (8-byte block, 8-byte key, 8-byte result, direction).
void TrapEncDES(EmulState* s, uint16_t) {
    const void* source = BytesArg(s, 0, 8);
    const void* key = BytesArg(s, 4, 8);
    // The direction byte at 12 goes to the OS unchanged.
    SetResultD0UInt16(s, SysCall<uint16_t(const void*, const void*, void*, uint8_t)>(
                             slot::EncDES, source, key, BytesArg(s, 8, 8, Access::kWrite), U8(s, 12)));
}

// ---- file streams ----

void TrapFileOpen(EmulState* s, uint16_t) {
    // Arguments: a word at 0, the name at 2, three 32-bit values at 6, 10 and 14, and the error
    // pointer at 18.
    InOut16 err(GetArgPtr(s, 18));
    void* stream = SysCall<void*(uint16_t, const char*, uint32_t, uint32_t, uint32_t, uint16_t*)>(
        slot::FileOpen, U16(s, 0), TextArg(s, 2), U32(s, 6), U32(s, 10), U32(s, 14), err.Native());
    err.WriteBack();
    // The native stream pointer is returned to 68K code through A0 as its 68K address, null when
    // the open failed.
    SetResultA0(s, Addr(stream));
}
void TrapFileClose(EmulState* s, uint16_t) {
    SetResultD0UInt16(s, SysCall<uint16_t(void*)>(slot::FileClose, P(s, 0)));
}
void TrapFileDelete(EmulState* s, uint16_t) {
    SetResultD0UInt16(
        s, SysCall<uint16_t(uint16_t, const char*)>(slot::FileDelete, U16(s, 0), TextArg(s, 2)));
}
// FileReadLow (stream, base, offset, data-store flag, object size, count, error).
// The OS writes at most object size x count bytes from base + offset.
void TrapFileReadLow(EmulState* s, uint16_t) {
    // Arguments: stream 0, base 4, offset 8, data-store flag 12, object size 14, count 18, error
    // pointer 22.
    InOut16 err(GetArgPtr(s, 22));
    // Into a storage chunk (the data-store flag) the OS writes through the data manager.
    if (const uint32_t base = GetArgPtr(s, 4))
        CheckedMem(s, base + U32(s, 8), Product(U32(s, 14), U32(s, 18)), U8(s, 12) ? Access::kRead : Access::kWrite);
    // The offset passes as signed, so values at 0x80000000 and above reach the OS negative; D0
    // gets the 32-bit count read.
    SetResultD0UInt32(s, SysCall<uint32_t(void*, void*, int32_t, uint8_t, uint32_t, uint32_t, uint16_t*)>(
                             slot::FileReadLow, P(s, 0), P(s, 4), static_cast<int32_t>(U32(s, 8)), U8(s, 12),
                             U32(s, 14), U32(s, 18), err.Native()));
    err.WriteBack();
}
// FileWrite (stream, data, object size, count, error).
void TrapFileWrite(EmulState* s, uint16_t) {
    InOut16 err(GetArgPtr(s, 16));
    // The data is checked readable for object size × count bytes before the write.
    const void* data = BytesArg(s, 4, Product(U32(s, 8), U32(s, 12)));
    SetResultD0UInt32(s, SysCall<uint32_t(void*, const void*, uint32_t, uint32_t, uint16_t*)>(
                             slot::FileWrite, P(s, 0), data, U32(s, 8), U32(s, 12), err.Native()));
    err.WriteBack();
}
void TrapFileSeek(EmulState* s, uint16_t) {
    // The offset at 4 is signed; the origin byte is at 8.
    SetResultD0UInt16(s, SysCall<uint16_t(void*, int32_t, uint8_t)>(
                             slot::FileSeek, P(s, 0), static_cast<int32_t>(U32(s, 4)), U8(s, 8)));
}
void TrapFileTell(EmulState* s, uint16_t) {
    // Size pointer at 4 and error pointer at 8 are both written back after the call.
    InOut32 size(GetArgPtr(s, 4));
    InOut16 err(GetArgPtr(s, 8));
    SetResultD0UInt32(s, SysCall<uint32_t(void*, uint32_t*, uint16_t*)>(slot::FileTell, P(s, 0),
                                                                        size.Native(), err.Native()));
    size.WriteBack();
    err.WriteBack();
}
void TrapFileTruncate(EmulState* s, uint16_t) {
    SetResultD0UInt16(
        s, SysCall<uint16_t(void*, int32_t)>(slot::FileTruncate, P(s, 0), static_cast<int32_t>(U32(s, 4))));
}
// FileControl (operation, stream, value pointer, length pointer holding a 32-bit length).
void TrapFileControl(EmulState* s, uint16_t) {
    // Arguments: operation byte 0, stream 2, value pointer 6, length pointer 10.
    const uint32_t valueP = GetArgPtr(s, 6);
    InOut32 length(GetArgPtr(s, 10));
    uint32_t value = 0;
    // The OS fills a local 32-bit value in host order rather than the 68K buffer; a null value
    // pointer passes as null.
    const uint16_t err = SysCall<uint16_t(uint8_t, void*, void*, uint32_t*)>(
        slot::FileControl, U8(s, 0), P(s, 2), valueP ? &value : nullptr, length.Native());
    if (!err && valueP) {
        // After success the value is stored big-endian at the returned length: 1, 2 or 4 bytes.
        // Any other length leaves the 68K value untouched.
        if (length.value == 1)
            Write68KInt8(valueP, 0, static_cast<uint8_t>(value));
        else if (length.value == 2)
            Write68KUInt16(valueP, 0, static_cast<uint16_t>(value));
        else if (length.value == 4)
            Write68KUInt32(valueP, 0, value);
    }
    // The length goes back even after an error.
    length.WriteBack();
    SetResultD0UInt16(s, err);
}

// ---- desktop link ----

const uint8_t kDlkControlLayout[] = {0x12, 0x54, 0};
// The only operation served; every other one is refused unread.
constexpr uint16_t kDlkControlOp = 9;
// The record is 24 bytes native and 22 bytes in 68K memory; kDlkControlLayout drives the
// conversion both ways.
constexpr uint16_t kDlkControlNativeBytes = 24;
constexpr uint32_t kDlkControl68KBytes = 22;

void TrapDlkControl(EmulState* s, uint16_t) {
    const uint16_t op = U16(s, 0);
    if (op != kDlkControlOp) {
        SetResultD0UInt16(s, kErrDlkUnsupported);
        return;
    }
    const uint32_t p = GetArgPtr(s, 2);
    // A non-null record must be writable for its 22 bytes, since the answer is converted back into
    // it.
    CheckedMemOrNull(s, p, kDlkControl68KBytes, Access::kWrite);
    // Zeroed and aligned for the native record's 32-bit fields.
    alignas(4) uint8_t native[kDlkControlNativeBytes] = {};
    if (p) {
        RecordToNative(native, p, kDlkControlLayout);
        // After conversion, the record's first two bytes are overwritten in host order with its
        // native size, 24.
        std::memcpy(native, &kDlkControlNativeBytes, 2);
    }
    // The OS's entry takes (operation, setting number, value, in/out length): the record goes as the
    // value, with its native size as the length; this operation names no setting.
    uint16_t length = kDlkControlNativeBytes;
    const uint16_t err = SysCall<uint16_t(uint16_t, uint16_t, void*, uint16_t*)>(
        slot::DlkControl, op, uint16_t{0}, p ? static_cast<void*>(native) : nullptr, &length);
    // Converted back into 68K memory even when the OS returned an error.
    if (p) RecordTo68K(native, p, kDlkControlLayout);
    SetResultD0UInt16(s, err);
}
// Two trap numbers share this handler; both answer that no server is present.
void TrapDlkNoServer(EmulState* s, uint16_t) {
    SetResultD0UInt16(s, kErrDlkNoServer);
}
// DlkGetSyncInfo (successful sync, last sync, sync state, name buffer, log buffer, log length).
void TrapDlkGetSyncInfo(EmulState* s, uint16_t) {
    // Locals receive the two 32-bit values and the state byte; each is stored only when its 68K
    // pointer is non-null.
    uint32_t success = 0, last = 0;
    uint8_t state = 0;
    InOut32 logLength(GetArgPtr(s, 20));
    // The user name buffer holds 41 bytes; the log buffer its length and a terminator.
    char* name = static_cast<char*>(BytesArg(s, 12, 41, Access::kWrite));
    // A positive length n means n + 1 bytes are checked (n = 100 checks 101); zero or a negative
    // length checks one byte.
    char* log = static_cast<char*>(
        BytesArg(s, 16, static_cast<int32_t>(logLength.value) > 0 ? logLength.value + 1 : 1, Access::kWrite));
    const uint16_t err = SysCall<uint16_t(uint32_t*, uint32_t*, uint8_t*, char*, char*, int32_t*)>(
        slot::DlkGetSyncInfo, &success, &last, &state, name, log, logLength.Native<int32_t>());
    // Outputs, the log length included, are written only on success.
    if (!err) {
        if (uint32_t p = GetArgPtr(s, 0)) Write68KUInt32(p, 0, success);
        if (uint32_t p = GetArgPtr(s, 4)) Write68KUInt32(p, 0, last);
        if (uint32_t p = GetArgPtr(s, 8)) Write68KInt8(p, 0, state);
        logLength.WriteBack();
    }
    SetResultD0UInt16(s, err);
}
void TrapDlkSetLogEntry(EmulState* s, uint16_t) {
    // Arguments: text at 0, length at 4, byte at 6; the text is checked readable for the length,
    // and D0 is not set.
    SysCall<void(const void*, uint16_t, uint8_t)>(slot::DlkSetLogEntry, BytesArg(s, 0, U16(s, 4)), U16(s, 4),
                                                  U8(s, 6));
}

// ---- modem ----

struct NativeModem {
    // Fields mirror the 68K modem record and carry its byte offsets in their names (w2 at 2, h14
    // at 14, w190 at 190); pads keep the native alignment of the pointer and 32-bit fields.
    uint16_t port;
    uint16_t pad0;
    uint32_t w2, w6;
    uint16_t h10, h12, h14;
    uint8_t b16[2];
    uint8_t b18, b19;
    uint16_t pad1;
    // Holds MdmCancelBridge when the 68K record names a procedure, null otherwise; cancelArg is
    // what the OS passes back to it.
    void* cancel;
    uint32_t cancelArg;
    // The text copied from offset 28, cut at 80 bytes and terminated.
    char text[81];
    uint8_t pad2[3];
    uint32_t w190;
    uint8_t b194, b195;
};

// Called by the OS during a dial or hang-up with cancelArg. It finds the calling task's context,
// takes the 68K procedure ModemCall pushed at A7, pushes the argument below it and runs the
// procedure with 4 bytes of arguments. D0's low word is the answer; without a context it answers
// 0.
uint16_t MdmCancelBridge(uint32_t argument) {
    EmulState* s = GetTaskContext();
    if (!s) return 0;
    const uint32_t procedure = Read68KUInt32(s->A[7], 0);
    Write68KUInt32(s->A[7] - 4, 0, argument);
    Call68KCode(s, procedure, 4);
    return static_cast<uint16_t>(s->D[0]);
}

// Shared by dial and hang-up; `dial` selects the OS entry and whether the three texts are taken.
void ModemCall(EmulState* s, bool dial) {
    const uint32_t p = GetArgPtr(s, 0);
    // A null record answers 0x0502 without calling the OS.
    if (!p) {
        SetResultD0UInt16(s, 0x0502);
        return;
    }
    // The record (196 bytes) and the three texts of a dial are checked before anything is made.
    CheckedMem(s, p, kModemBytes, Access::kWrite);
    char* texts[3] = {};
    // The three dial texts come from argument offsets 4, 8 and 12.
    for (uint32_t i = 0; dial && i < 3; ++i) texts[i] = TextArg(s, 4 + 4 * i);
    NativeModem m{};
    // The port word may be a 68K serial library reference and is turned into a port.
    m.port = SerialRefToPort(s, Read68KUInt16(p, 0));
    m.w2 = Read68KUInt32(p, 2);
    m.w6 = Read68KUInt32(p, 6);
    m.h10 = Read68KUInt16(p, 10);
    m.h12 = Read68KUInt16(p, 12);
    m.h14 = Read68KUInt16(p, 14);
    std::memcpy(m.b16, Ptr(p + 16), 2);
    m.b18 = Read68KInt8(p, 18);
    m.b19 = Read68KInt8(p, 19);
    const uint32_t procedure = Read68KUInt32(p, 20);
    m.cancel = procedure ? reinterpret_cast<void*>(&MdmCancelBridge) : nullptr;
    m.cancelArg = Read68KUInt32(p, 24);
    // The text is copied only when the byte at 195 is 1; otherwise it stays all zeros.
    if (Read68KInt8(p, 195) == 1) {
        std::memcpy(m.text, Ptr(p + 28), sizeof m.text);
        m.text[sizeof m.text - 1] = 0;
    }
    m.w190 = Read68KUInt32(p, 190);
    m.b194 = Read68KInt8(p, 194);
    m.b195 = Read68KInt8(p, 195);
    // The 68K procedure is pushed on the 68K stack so that MdmCancelBridge can find it there; A7
    // is restored after the call.
    s->A[7] -= 4;
    Write68KUInt32(s->A[7], 0, procedure);
    const uint16_t err =
        dial ? SysCall<uint16_t(NativeModem*, void*, void*, void*)>(slot::MdmDial, &m, texts[0], texts[1], texts[2])
             : SysCall<uint16_t(NativeModem*)>(slot::MdmHangUp, &m);
    s->A[7] += 4;
    // Only these fields go back to the 68K record; the port, text and other fields stay as the
    // caller left them.
    Write68KUInt32(p, 2, m.w2);
    Write68KUInt16(p, 14, m.h14);
    std::memcpy(Ptr(p + 16), m.b16, 2);
    Write68KInt8(p, 18, m.b18);
    Write68KUInt32(p, 190, m.w190);
    SetResultD0UInt16(s, err);
}
void TrapMdmDial(EmulState* s, uint16_t) {
    ModemCall(s, true);
}
void TrapMdmHangUp(EmulState* s, uint16_t) {
    ModemCall(s, false);
}

// ---- connection profiles ----

void TrapCncGetProfileList(EmulState* s, uint16_t) {
    uint32_t* list = nullptr;
    uint16_t count = 0;
    // The OS returns a native list of `count` 32-bit values in host order.
    const uint16_t err = SysCall<uint16_t(uint32_t**, uint16_t*)>(slot::CncGetProfileList, &list, &count);
    // Each value is rewritten big-endian in place, so 68K code reading the list at its 68K address
    // sees its own byte order.
    if (!err && list)
        for (uint16_t i = 0; i < count; ++i) Write68KUInt32(Addr(&list[i]), 0, list[i]);
    if (!err) {
        // The list's 68K address and count are stored only on success; a null list stores 0.
        if (uint32_t p = GetArgPtr(s, 0)) Write68KUInt32(p, 0, Addr(list));
        if (uint32_t p = GetArgPtr(s, 4)) Write68KUInt16(p, 0, count);
    }
    SetResultD0UInt16(s, err);
}
void TrapCncGetProfileInfo(EmulState* s, uint16_t) {
    uint32_t port = 0, speed = 0;
    uint16_t a = 0, b = 0;
    uint8_t f1 = 0, f2 = 0;
    // Arguments: name 0, 32-bit outputs at 4 and 8, word outputs at 12 and 16, text buffers at 20
    // and 24, byte outputs at 28 and 32; the texts are filled directly in 68K memory.
    const uint16_t err =
        SysCall<uint16_t(const char*, uint32_t*, uint32_t*, uint16_t*, uint16_t*, char*, char*, uint8_t*,
                         uint8_t*)>(slot::CncGetProfileInfo, TextArg(s, 0), &port, &speed, &a, &b,
                                    static_cast<char*>(BytesArg(s, 20, kProfileTextBytes, Access::kWrite)),
                                    static_cast<char*>(BytesArg(s, 24, kProfileTextBytes, Access::kWrite)), &f1, &f2);
    if (!err) {
        if (uint32_t p = GetArgPtr(s, 4)) Write68KUInt32(p, 0, port);
        if (uint32_t p = GetArgPtr(s, 8)) Write68KUInt32(p, 0, speed);
        if (uint32_t p = GetArgPtr(s, 12)) Write68KUInt16(p, 0, a);
        if (uint32_t p = GetArgPtr(s, 16)) Write68KUInt16(p, 0, b);
        if (uint32_t p = GetArgPtr(s, 28)) Write68KInt8(p, 0, f1);
        if (uint32_t p = GetArgPtr(s, 32)) Write68KInt8(p, 0, f2);
    }
    SetResultD0UInt16(s, err);
}
void TrapCncAddProfile(EmulState* s, uint16_t) {
    // Arguments: name 0, 32-bit values at 4 and 8, words at 12 and 14, texts at 16 and 20, bytes
    // at 24 and 26.
    SetResultD0UInt16(s, SysCall<uint16_t(const char*, uint32_t, uint32_t, uint16_t, uint16_t, const char*,
                                          const char*, uint8_t, uint8_t)>(
                             slot::CncAddProfile, TextArg(s, 0), U32(s, 4), U32(s, 8), U16(s, 12),
                             U16(s, 14), TextArg(s, 16), TextArg(s, 20), U8(s, 24), U8(s, 26)));
}
void TrapCncDeleteProfile(EmulState* s, uint16_t) {
    SetResultD0UInt16(s, SysCall<uint16_t(const char*)>(slot::CncDeleteProfile, TextArg(s, 0)));
}

// Set in a parameter, it makes the value pass as raw bytes with no byte-order conversion either
// way.
constexpr uint16_t kParamRaw = 0x4000;
// Arguments: 32-bit profile at 0, parameter 4, buffer 6, size pointer 10.
void CncProfileGet(EmulState* s) {
    const uint16_t param = U16(s, 4);
    const uint32_t buffer = GetArgPtr(s, 6);
    InOut16 size(GetArgPtr(s, 10));
    // The buffer holds the size asked for, which the OS fills.
    void* out = CheckedMemOrNull(s, buffer, size.value, Access::kWrite);
    const uint16_t err = SysCall<uint16_t(uint32_t, uint16_t, void*, uint16_t*)>(
        slot::CncMgrSel1, U32(s, 0), param, out, size.Native());
    // After success a 2- or 4-byte value the OS left in host order is rewritten big-endian in
    // place; for example a 4-byte host 0x00000258 becomes bytes 00 00 02 58. Other sizes and raw
    // parameters stay as the OS wrote them.
    if (!err && !(param & kParamRaw) && buffer) {
        if (size.value == 2) {
            uint16_t v;
            std::memcpy(&v, Ptr(buffer), 2);
            Write68KUInt16(buffer, 0, v);
        } else if (size.value == 4) {
            uint32_t v;
            std::memcpy(&v, Ptr(buffer), 4);
            Write68KUInt32(buffer, 0, v);
        }
    }
    size.WriteBack();
    SetResultD0UInt16(s, err);
}
// Arguments match CncProfileGet except that the size at 10 is a plain word.
void CncProfileSet(EmulState* s) {
    const uint16_t param = U16(s, 4);
    const uint32_t buffer = GetArgPtr(s, 6);
    const uint16_t size = U16(s, 10);
    uint32_t value = 0;
    void* pass = CheckedMemOrNull(s, buffer, size);
    // The kind bits (param & 0x7800) choose the conversion; raw parameters and a null buffer pass
    // the 68K buffer unchanged.
    if (buffer && !(param & kParamRaw)) {
        const uint16_t kind = param & 0x7800;
        // For these kinds the 68K value is read big-endian into a host-order 32-bit local that the
        // OS gets instead of the buffer.
        if (kind == 0x1800) {
            value = Read68KUInt32(buffer, 0);
            pass = &value;
        } else if (kind == 0x1000) {
            value = Read68KUInt16(buffer, 0);
            pass = &value;
        } else if (kind == 0 && (param & 0x7FF) == 0x7FF) {
            if (size != 4) ErrDisplayFileLineMsg(kFile, 585, "Returning a UInt32, byte size must be 4.");
            value = Read68KUInt32(buffer, 0);
            pass = &value;
        } else if (kind == 0 && size != 1) {
            ErrDisplayFileLineMsg(kFile, 581, "Returning a boolean, byte size must be 1.");
        }
    }
    // The size goes unchanged, also when `pass` points at the local value.
    SetResultD0UInt16(s, SysCall<uint16_t(uint32_t, uint16_t, void*, uint16_t)>(slot::CncMgrSel2, U32(s, 0),
                                                                                param, pass, size));
}

void TrapCncMgrDispatch(EmulState* s, uint16_t) {
    // The selector comes from the low word of D2.
    const uint16_t selector = static_cast<uint16_t>(s->D[2]);
    using U16Call = uint16_t();
    switch (selector) {
        case 0:
            SetResultD0UInt16(s, SysCall<U16Call>(slot::CncMgrSel0));
            break;
        case 1:
            CncProfileGet(s);
            break;
        case 2:
            CncProfileSet(s);
            break;
        case 3:
        // Both selectors take one 32-bit output pointer at argument 0.
        case 6: {
            InOut32 out(GetArgPtr(s, 0));
            SetResultD0UInt16(s, SysCall<uint16_t(uint32_t*)>(
                                     selector == 3 ? slot::CncMgrSel3 : slot::CncMgrSel6, out.Native()));
            out.WriteBack();
            break;
        }
        case 4:
        case 7:
        // These three take one 32-bit argument and answer a word.
        case 13: {
            const uint16_t target = selector == 4   ? slot::CncMgrSel4
                                    : selector == 7 ? slot::CncMgrSel7
                                                    : slot::CncMgrSel13;
            SetResultD0UInt16(s, SysCall<uint16_t(uint32_t)>(target, U32(s, 0)));
            break;
        }
        case 5: {
            InOut32 io(GetArgPtr(s, 4));
            SetResultD0UInt16(s, SysCall<uint16_t(void*, uint32_t*)>(slot::CncMgrSel5, TextArg(s, 0), io.Native()));
            io.WriteBack();
            break;
        }
        case 8: {
            InOut32 out(GetArgPtr(s, 2));
            SetResultD0UInt16(
                s, SysCall<uint16_t(uint16_t, uint32_t*)>(slot::CncMgrSel8, U16(s, 0), out.Native()));
            out.WriteBack();
            break;
        }
        case 9: {
            InOut16 io(GetArgPtr(s, 4));
            SetResultD0UInt16(
                s, SysCall<uint16_t(uint32_t, uint16_t*)>(slot::CncMgrSel9, U32(s, 0), io.Native()));
            io.WriteBack();
            break;
        }
        case 10: {
            InOut16 out(GetArgPtr(s, 0));
            SetResultD0UInt16(s, SysCall<uint16_t(uint16_t*)>(slot::CncMgrSel10, out.Native()));
            out.WriteBack();
            break;
        }
        case 11:
            SetResultD0UInt16(s, SysCall<U16Call>(slot::CncMgrSel11));
            break;
        case 12:
            SetResultD0UInt16(s, SysCall<U16Call>(slot::CncMgrSel12));
            break;
        case 14: {
            InOut32 out(GetArgPtr(s, 4));
            SetResultD0UInt16(
                s, SysCall<uint16_t(uint32_t, uint32_t*)>(slot::CncMgrSel14, U32(s, 0), out.Native()));
            out.WriteBack();
            break;
        }
        // These two selectors leave D0 as it was.
        case 15:
            SysCall<U16Call>(slot::CncMgrSel15);
            break;
        case 16:
            SysCall<U16Call>(slot::CncMgrSel16);
            break;
        default:
            // An unknown selector is reported and D0 is left as it was.
            ErrDisplayFileLineMsg(kFile, 1169, "Unknown CncProfileDispatch request:", selector);
            break;
    }
}

// ---- the serial manager ----

// Control values by length: 1 byte, 16-bit or 32-bit big-endian.
uint32_t ReadByLength(uint32_t p, uint16_t length) {
    // A null pointer reads 0; length 1 reads a byte, 2 a word, and any other length, 0 and 3
    // included, reads 32 bits.
    if (!p) return 0;
    if (length == 1) return Read68KInt8(p, 0);
    if (length == 2) return Read68KUInt16(p, 0);
    return Read68KUInt32(p, 0);
}
void WriteByLength(uint32_t p, uint16_t length, uint32_t value) {
    // Only lengths 1, 2 and 4 are written; any other length, like a null pointer, writes nothing.
    if (!p) return;
    if (length == 1)
        Write68KInt8(p, 0, static_cast<uint8_t>(value));
    else if (length == 2)
        Write68KUInt16(p, 0, static_cast<uint16_t>(value));
    else if (length == 4)
        Write68KUInt32(p, 0, value);
}

// The operations whose values are scaled by ten between the 68K side and the OS.
constexpr uint16_t kCtlSetTimeout = 5, kCtlGetTimeout = 6;

// Arguments: port 0, operation 2, value pointer 4, length pointer 8.
void SerialControl(EmulState* s) {
    const uint16_t op = U16(s, 2);
    const uint32_t valueP = GetArgPtr(s, 4), lengthP = GetArgPtr(s, 8);
    uint16_t length = lengthP ? Read68KUInt16(lengthP, 0) : 0;
    // Operations 1 through 6 always move 32 bits, whatever length word the caller gave.
    if (op >= 1 && op <= 6) length = 4;
    uint32_t value = ReadByLength(valueP, length);
    if (op == kCtlSetTimeout && length == 4) {
        const int32_t t = static_cast<int32_t>(value);
        // A positive set value is multiplied by ten: 30 goes as 300. Values above INT32_MAX / 10
        // (214748364) go as INT32_MAX; zero and negative values pass unchanged.
        if (t > 0) value = static_cast<uint32_t>(t > INT32_MAX / 10 ? INT32_MAX : t * 10);
    }
    const uint16_t err = SysCall<uint16_t(uint16_t, uint16_t, void*, uint16_t*)>(
        slot::SrmControl, U16(s, 0), op, valueP ? &value : nullptr, lengthP ? &length : nullptr);
    if (op == kCtlGetTimeout && length == 4) {
        const int32_t t = static_cast<int32_t>(value);
        // A positive value read back is divided by ten, so 300 returns as 30 and 305 as 30.
        if (t > 0) value = static_cast<uint32_t>(t / 10);
    }
    // The length word is stored back, so for operations 1 to 6 it reads 4 afterwards.
    if (lengthP) Write68KUInt16(lengthP, 0, length);
    WriteByLength(valueP, length, value);
    SetResultD0UInt16(s, err);
}
void SerialControlByLength(EmulState* s) {
    // Arguments: port 0, a word at 2, a 32-bit value at 4, value pointer 8, length pointer 12;
    // values go by length as in SerialControl, without scaling.
    const uint32_t valueP = GetArgPtr(s, 8), lengthP = GetArgPtr(s, 12);
    uint16_t length = lengthP ? Read68KUInt16(lengthP, 0) : 0;
    uint32_t value = ReadByLength(valueP, length);
    const uint16_t err = SysCall<uint16_t(uint16_t, uint16_t, uint32_t, void*, uint16_t*)>(
        slot::SerialSel26, U16(s, 0), U16(s, 2), U32(s, 4), valueP ? &value : nullptr,
        lengthP ? &length : nullptr);
    if (lengthP) Write68KUInt16(lengthP, 0, length);
    WriteByLength(valueP, length, value);
    SetResultD0UInt16(s, err);
}

// The serial configuration record: three 32-bit fields and one 16-bit field.
const uint8_t kSerialConfigLayout[] = {0x34, 0x12, 0};
// Serves selectors 24 and 25, which differ only in slot. Arguments: a 32-bit value at 0,
// configuration pointer 4, a word at 8, port ID pointer 10.
void SerialOpenConfigured(EmulState* s, uint16_t slotNumber) {
    const uint32_t config = GetArgPtr(s, 4);
    alignas(4) uint8_t native[16] = {};
    if (config) RecordToNative(native, config, kSerialConfigLayout);
    InOut16 portID(GetArgPtr(s, 10));
    const uint16_t err = SysCall<uint16_t(uint32_t, void*, uint16_t, uint16_t*)>(
        slotNumber, U32(s, 0), config ? native : nullptr, U16(s, 8), portID.Native());
    // The configuration is converted back after the call, even when it failed.
    if (config) RecordTo68K(native, config, kSerialConfigLayout);
    portID.WriteBack();
    SetResultD0UInt16(s, err);
}

// ---- serial wake-up handlers ----

struct WakeupTask;
// One handler registration per port in the owning context. `pending` is set by SerialWakeupNative
// and cleared by the wake-up task after the procedure ran. `task` leads back to the semaphore.
// `procedure` and `refCon` are the 68K handler and the argument it is pushed with.
struct WakeupEntry {
    WakeupEntry* next;
    WakeupTask* task;
    uint16_t port;
    uint32_t procedure;
    uint32_t refCon;
    uint8_t pending;
};
// The list and its task belong to the context that owns the application's registrations; the
// OS's wake-up call only marks an entry and signals the semaphore.
struct WakeupTask {
    // `head` is guarded by `mutex`; `task`, `mutex` and `semaphore` are 0 until made, which
    // WakeupTaskStart relies on when it undoes a failed start.
    WakeupEntry* head;
    uint32_t task, mutex, semaphore;
    EmulState* owner;
};

// Calls a kernel entry through KezImport with the signature Sig.
template <typename Sig, typename... A>
auto Kez(uint16_t slotNumber, A... args) {
    return KezImport().Call<Sig>(slotNumber, args...);
}

// The context's serialWakeups field read as the slot of its WakeupTask pointer; assignments go
// through this reference too.
WakeupTask*& TaskOf(EmulState* top) {
    return *reinterpret_cast<WakeupTask**>(&top->serialWakeups);
}

// The entries the OS may name in a wake-up call: those registered and not yet taken back.
std::mutex gLiveWakeupsLock;
// SerialWakeupNative checks membership here before touching an entry, so a wake-up call that names
// an entry already taken back is ignored.
std::vector<const WakeupEntry*> gLiveWakeups;
// Idempotent: adding an entry already present or removing one that is absent changes nothing.
void WakeupLive(const WakeupEntry* e, bool live) {
    std::lock_guard<std::mutex> hold(gLiveWakeupsLock);
    auto at = std::find(gLiveWakeups.begin(), gLiveWakeups.end(), e);
    if (live && at == gLiveWakeups.end()) gLiveWakeups.push_back(e);
    if (!live && at != gLiveWakeups.end()) gLiveWakeups.erase(at);
}

void WakeupTaskMain(uint32_t argument) {
    // The argument is the Addr(w) that WakeupTaskStart passed to KALTaskStart.
    auto* w = reinterpret_cast<WakeupTask*>(static_cast<uintptr_t>(argument));
    SetCurrentContext(w->owner);
    for (;;) {
        // Sleeps until signalled; a failed wait ends the task.
        if (Kez<kezsig::KALSemaphoreWait>(kez::KALSemaphoreWait, w->semaphore, -1)) return;
        Kez<kezsig::KALMutexReserve>(kez::KALMutexReserve, w->mutex, -1);
        // One signal serves every entry pending at that moment, in list order, newest registration
        // first.
        for (WakeupEntry* e = w->head; e; e = e->next) {
            if (!e->pending) continue;
            {
                // The owner's gate is held while its 68K handler runs on the context; the refCon
                // is pushed below A7 as the one 4-byte argument.
                ContextGateHold hold(w->owner);
                Write68KUInt32(w->owner->A[7] - 4, 0, e->refCon);
                Call68KCode(w->owner, e->procedure, 4);
            }
            e->pending = 0;
        }
        Kez<kezsig::KALMutexRelease>(kez::KALMutexRelease, w->mutex);
    }
}

constexpr uint32_t kWakeupTaskTag = 0x53524D57;  // 'SRMW'

// Returns the context's existing task, or makes one: a mutex, a semaphore starting at 0, and a
// task with a 4096-byte stack at priority 20.
WakeupTask* WakeupTaskStart(EmulState* top) {
    if (WakeupTask* w = TaskOf(top)) return w;
    auto* w = static_cast<WakeupTask*>(PrivateNew(sizeof(WakeupTask)));
    if (!w) return nullptr;
    sys::MemPtrSetOwner(w, 0);
    *w = {nullptr, 0, 0, 0, top};
    bool ok = !Kez<kezsig::KALMutexCreate>(kez::KALMutexCreate, &w->mutex, 0);
    ok = ok && !Kez<kezsig::KALSemaphoreCreate>(kez::KALSemaphoreCreate, &w->semaphore, 0, 0);
    ok = ok && !SysCall<vantor::syssig::SysTaskCreate>(slot::SysTaskCreate, kWakeupTaskTag, &WakeupTaskMain,
                                                       4096u, static_cast<uint16_t>(20), &w->task);
    ok = ok && !Kez<kezsig::KALTaskStart>(kez::KALTaskStart, w->task, Addr(w));
    // Any failed step deletes what was already made, frees the record and answers null, leaving
    // the context without a task.
    if (!ok) {
        if (w->mutex) Kez<kezsig::KALMutexDelete>(kez::KALMutexDelete, w->mutex);
        if (w->semaphore) Kez<kezsig::KALSemaphoreDelete>(kez::KALSemaphoreDelete, w->semaphore);
        if (w->task) Kez<kezsig::KALTaskDelete>(kez::KALTaskDelete, w->task);
        PrivateFree(w);
        return nullptr;
    }
    TaskOf(top) = w;
    return w;
}

// Arguments: port 0, 68K procedure 2, refCon 6; the registration belongs to RegistrationOwner's
// context, not necessarily the calling one.
void SerialSetWakeup(EmulState* s) {
    const uint16_t port = U16(s, 0);
    const uint32_t procedure = GetArgPtr(s, 2), refCon = U32(s, 6);
    using SetHandler = uint16_t(uint16_t, void*, void*);
    EmulState* top = RegistrationOwner(s);
    WakeupTask* w = TaskOf(top);
    WakeupEntry* entry = nullptr;
    // When more than one entry has the port, the last one in the list is taken.
    for (WakeupEntry* e = w ? w->head : nullptr; e; e = e->next)
        if (e->port == port) entry = e;
    // Removes the entry from the live set before unlinking it under the mutex and freeing it, so a
    // wake-up call arriving meanwhile finds it absent.
    auto unlink = [&](WakeupEntry* gone) {
        WakeupLive(gone, false);
        Kez<kezsig::KALMutexReserve>(kez::KALMutexReserve, w->mutex, -1);
        for (WakeupEntry** link = &w->head; *link; link = &(*link)->next)
            if (*link == gone) {
                *link = gone->next;
                break;
            }
        Kez<kezsig::KALMutexRelease>(kez::KALMutexRelease, w->mutex);
        PrivateFree(gone);
    };
    // A null procedure asks the OS to drop the port's handler; the entry is freed only when the OS
    // agreed.
    if (!procedure) {
        const uint16_t err = SysCall<SetHandler>(slot::SerialSel22, port, nullptr, nullptr);
        if (!err && entry) unlink(entry);
        SetResultD0UInt16(s, err);
        return;
    }
    ContextGateClaim(top);  // the wake-up task runs 68K code on this context from now on
    if (!w) w = WakeupTaskStart(top);
    if (!w) {
        SetResultD0UInt16(s, kErrWakeupNoMemory);
        return;
    }
    const bool fresh = !entry;
    // A new entry gets its port and task here; its procedure, refCon, pending flag and next link
    // are all set before it joins the list.
    if (fresh) {
        entry = static_cast<WakeupEntry*>(PrivateNew(sizeof(WakeupEntry)));
        if (!entry) {
            SetResultD0UInt16(s, kErrWakeupNoMemory);
            return;
        }
        std::memset(entry, 0xFE, sizeof *entry);
        sys::MemPtrSetOwner(entry, 0);
        entry->port = port;
        entry->task = w;
    }
    // Re-registering a port reuses its entry: pending is cleared and the procedure and refCon
    // replaced under the mutex.
    Kez<kezsig::KALMutexReserve>(kez::KALMutexReserve, w->mutex, -1);
    entry->pending = 0;
    entry->procedure = procedure;
    entry->refCon = refCon;
    if (fresh) {
        entry->next = w->head;
        w->head = entry;
    }
    Kez<kezsig::KALMutexRelease>(kez::KALMutexRelease, w->mutex);
    // Made live before the OS has the handler, so a wake-up arriving at once is accepted.
    WakeupLive(entry, true);
    const uint16_t err =
        SysCall<SetHandler>(slot::SerialSel22, port, reinterpret_cast<void*>(&SerialWakeupNative), entry);
    // If the OS refuses, the entry is unlinked and freed, also when it was a reused one.
    if (err) unlink(entry);
    SetResultD0UInt16(s, err);
}

void TrapSerialDispatch(EmulState* s, uint16_t) {
    // The selector comes from the low word of D2.
    const uint16_t selector = static_cast<uint16_t>(s->D[2]);
    using R16 = uint16_t;
    switch (selector) {
        case 1:
        case 2: {
            // Selectors 1 and 2 take two 32-bit values and write a port word through the pointer
            // at 8.
            InOut16 out(GetArgPtr(s, 8));
            SetResultD0UInt16(
                s, SysCall<R16(uint32_t, uint32_t, uint16_t*)>(
                       selector == 1 ? slot::SrmOpen : slot::SerialSel2, U32(s, 0), U32(s, 4), out.Native()));
            out.WriteBack();
            break;
        }
        case 3:
            SetResultD0UInt16(s, SysCall<R16(uint16_t)>(slot::SrmClose, U16(s, 0)));
            break;
        case 4:
            SetResultD0UInt16(s, SysCall<R16()>(slot::SerialSel4));
            break;
        case 5:
            SetResultD0UInt16(s, SysCall<R16()>(slot::SerialSel5));
            break;
        case 6: {
            InOut16 out(GetArgPtr(s, 0));
            SetResultD0UInt16(s, SysCall<R16(uint16_t*)>(slot::SerialSel6, out.Native()));
            out.WriteBack();
            break;
        }
        case 7: {
            // The five 32-bit fields are written big-endian at the pointer at 4, even when the
            // call failed.
            uint32_t fields[5] = {};
            const uint32_t p = GetArgPtr(s, 4);
            SetResultD0UInt16(s, SysCall<R16(uint32_t, uint32_t*)>(slot::SerialSel7, U32(s, 0), fields));
            if (p)
                for (int i = 0; i < 5; ++i) Write68KUInt32(p, 4 * i, fields[i]);
            break;
        }
        case 8: {
            InOut32 flags(GetArgPtr(s, 2));
            InOut16 err(GetArgPtr(s, 6));
            SetResultD0UInt16(s, SysCall<R16(uint16_t, uint32_t*, uint16_t*)>(slot::SerialSel8, U16(s, 0),
                                                                              flags.Native(), err.Native()));
            flags.WriteBack();
            err.WriteBack();
            break;
        }
        case 9:
            SetResultD0UInt16(s, SysCall<R16(uint16_t)>(slot::SrmClearErr, U16(s, 0)));
            break;
        case 10:
            SerialControl(s);
            break;
        case 11: {
            InOut16 err(GetArgPtr(s, 10));
            // The data at 2 is checked readable for the 32-bit length at 6; D0 gets the 32-bit
            // count sent.
            const void* data = BytesArg(s, 2, U32(s, 6));
            SetResultD0UInt32(s, SysCall<uint32_t(uint16_t, const void*, uint32_t, uint16_t*)>(
                                     slot::SrmSend, U16(s, 0), data, U32(s, 6), err.Native()));
            err.WriteBack();
            break;
        }
        case 12:
            SetResultD0UInt16(s, SysCall<R16(uint16_t)>(slot::SerialSel12, U16(s, 0)));
            break;
        case 13: {
            InOut32 out(GetArgPtr(s, 2));
            SetResultD0UInt16(s,
                              SysCall<R16(uint16_t, uint32_t*)>(slot::SerialSel13, U16(s, 0), out.Native()));
            out.WriteBack();
            break;
        }
        case 14:
            SetResultD0UInt16(s, SysCall<R16(uint16_t)>(slot::SerialSel14, U16(s, 0)));
            break;
        case 15: {
            InOut16 err(GetArgPtr(s, 14));
            // The time-out and data are read before the gate opens, so nothing is taken from the
            // 68K stack while it is open during the blocking receive.
            const int32_t timeout = Ticks(s, 10);
            void* data = BytesArg(s, 2, U32(s, 6), Access::kWrite);
            ContextGateOpen open(s);
            SetResultD0UInt32(s, SysCall<uint32_t(uint16_t, void*, uint32_t, int32_t, uint16_t*)>(
                                     slot::SrmReceive, U16(s, 0), data, U32(s, 6), timeout, err.Native()));
            err.WriteBack();
            break;
        }
        case 16: {
            // As in the receive, the time-out is read before the gate is opened around the
            // blocking call.
            const int32_t timeout = Ticks(s, 6);
            ContextGateOpen open(s);
            SetResultD0UInt16(s, SysCall<R16(uint16_t, uint32_t, int32_t)>(slot::SerialSel16, U16(s, 0),
                                                                           U32(s, 2), timeout));
            break;
        }
        case 17: {
            InOut32 out(GetArgPtr(s, 2));
            SetResultD0UInt16(s,
                              SysCall<R16(uint16_t, uint32_t*)>(slot::SerialSel17, U16(s, 0), out.Native()));
            out.WriteBack();
            break;
        }
        case 18: {
            const int32_t timeout = Ticks(s, 2);
            ContextGateOpen open(s);
            SetResultD0UInt16(s, SysCall<R16(uint16_t, int32_t)>(slot::SrmSel18, U16(s, 0), timeout));
            break;
        }
        case 19: {
            // A size of 0 passes a null buffer without checking the pointer.
            const uint16_t size = U16(s, 6);
            SetResultD0UInt16(s, SysCall<R16(uint16_t, void*, uint16_t)>(slot::SerialSel19, U16(s, 0),
                                                                         size ? BytesArg(s, 2, size, Access::kWrite) : nullptr, size));
            break;
        }
        case 20: {
            InOut32 a(GetArgPtr(s, 2)), b(GetArgPtr(s, 6));
            SetResultD0UInt16(s, SysCall<R16(uint16_t, uint32_t*, uint32_t*)>(slot::SerialSel20, U16(s, 0),
                                                                              a.Native(), b.Native()));
            a.WriteBack();
            b.WriteBack();
            break;
        }
        case 21:
            SetResultD0UInt16(s, SysCall<R16(uint16_t, uint32_t)>(slot::SerialSel21, U16(s, 0), U32(s, 2)));
            break;
        case 22:
            SerialSetWakeup(s);
            break;
        case 23:
            SetResultD0UInt16(s, SysCall<R16(uint16_t, uint16_t)>(slot::SerialSel23, U16(s, 0), U16(s, 2)));
            break;
        case 24:
            SerialOpenConfigured(s, slot::SerialSel24);
            break;
        case 25:
            SerialOpenConfigured(s, slot::SerialSel25);
            break;
        case 26:
            SerialControlByLength(s);
            break;
        default:
            // An unknown selector is reported and D0 is left as it was.
            ErrDisplayFileLineMsg(kFile, 4170, "Unknown SerialDispatch request:", selector);
            break;
    }
}

// ---- the console ----

constexpr uint8_t kConsoleSocket = 1;
// The first body byte of a console text packet; any other first byte marks a debugger packet.
constexpr uint8_t kConsoleMarker = 0x7F;
// Opened at kConsoleSpeed when no link socket exists to take the port from.
constexpr uint16_t kConsolePort = 0x8002;
constexpr uint32_t kConsoleSpeed = 57600;
constexpr uint32_t kConsoleTag = 0x434F4E53;  // 'CONS'
// The most body bytes ConsoleReceive keeps; the body buffer is one byte larger, so its terminator
// always fits.
constexpr uint32_t kConsoleText = 271;
// The cap of ConsoleReceive's doubling pause between failed receives.
constexpr int32_t kBackoffMaxMs = 100;

// Set by ConsoleStop: the console's receive gives up instead of retrying, and its task ends.
std::atomic<bool> gConsoleStop{false};

// A remote call runs OS and UI code that the OS task uses at the same moment (its forms, lists,
// menus), so the console does not run it on its own thread: it hands the call to the OS task, which
// serves it at the next turn of its event loop (a deferred notification), between two calls of the
// application, and waits for the answer. A call the OS task has not taken within the time-out (it
// computes without asking for events, or is stopped for the debugger) is withdrawn unanswered; one
// it has taken is its own to finish, also when the console ends meanwhile.
constexpr uint32_t kConsoleCallNotify = 0x61363872;  // 'a68r'
// At 2 ms per poll, the 8000 ms take window is 4000 polls.
constexpr int32_t kConsoleCallTakeMs = 8000;
constexpr int32_t kConsoleCallPollMs = 2;

// A queued remote call. `done` is set by the OS task once it has served or abandoned the call;
// shared ownership keeps it alive for whichever side finishes last.
struct ConsoleCall {
    vantor::SlkPktHeaderType header;
    uint8_t body[kBodyMax];
    std::atomic<bool> done{false};
};

// The queue of calls not yet taken by the OS task; `mutex` guards `waiting`.
struct ConsoleCalls {
    std::mutex mutex;
    std::deque<std::shared_ptr<ConsoleCall>> waiting;
};
ConsoleCalls& Calls() {
    static ConsoleCalls calls;
    return calls;
}

// On the OS task: every waiting call, in the context that task runs (the application's, or the
// global one between applications), as the nub's default answerer serves it. A call that unwinds
// (an invalid pointer, an error-manager jump, a stopped callback) ends there unanswered, and the
// context gets back the registers and run state the application had in its own call.
uint16_t ConsoleCallsServe(vantor::SysNotifyParamType*) {
    // Pops one call under the lock and serves it outside it, so the console can queue or withdraw
    // calls meanwhile; returns 0 once the queue is empty.
    for (;;) {
        std::shared_ptr<ConsoleCall> call;
        {
            std::lock_guard<std::mutex> lock(Calls().mutex);
            if (Calls().waiting.empty()) return 0;
            call = std::move(Calls().waiting.front());
            Calls().waiting.pop_front();
        }
        // With no current context the call is only marked done, unanswered.
        if (EmulState* s = GetCurrentContext()) {
            // The context's registers, PC, SR and run state are saved so that an unwinding call
            // can restore them.
            uint32_t d[8], a[8];
            std::memcpy(d, s->D, sizeof d);
            std::memcpy(a, s->A, sizeof a);
            const uint32_t pc = s->PC, sr = s->SR;
            const uint8_t running = s->running;
            // A remote call's by-reference arguments point into the body: it is served from a
            // chunk of the OS heap (memory the OS hands out) and copied back for the answer.
            struct Served {
                // Copies the body into an OS heap chunk for serving and copies it back and frees
                // the chunk when destroyed, on unwinding too. Without a chunk the call's own body
                // is served.
                ConsoleCall& call;
                uint8_t* chunk = static_cast<uint8_t*>(vantor::sys::MemPtrNew(kBodyMax));
                explicit Served(ConsoleCall& c) : call(c) {
                    if (chunk) std::memcpy(chunk, call.body, kBodyMax);
                }
                ~Served() {
                    if (!chunk) return;
                    std::memcpy(call.body, chunk, kBodyMax);
                    vantor::sys::MemChunkFree(chunk);
                }
                uint8_t* Body() { return chunk ? chunk : call.body; }
            } served(*call);
            try {
                MorvelSysPktDefaultResponse(s, &call->header, served.Body());
            } catch (const RunUnwind&) {
                std::memcpy(s->D, d, sizeof d);
                std::memcpy(s->A, a, sizeof a);
                s->PC = pc;
                s->SR = sr;
                s->running = running;
            }
        }
        // Set after `served` is destroyed, so the body is back in place before the console can see
        // the call done.
        call->done = true;
    }
}

// On the console task: hands the call over and waits until it is served, withdrawn or left to the
// OS task by a console that stops.
void ConsoleCallHandOff(const vantor::SlkPktHeaderType& header, const uint8_t* body) {
    // The call is copied whole, since the console task's buffers are reused for the next packet.
    auto call = std::make_shared<ConsoleCall>();
    call->header = header;
    std::memcpy(call->body, body, kBodyMax);
    {
        std::lock_guard<std::mutex> lock(Calls().mutex);
        Calls().waiting.push_back(call);
    }
    // A deferred broadcast, served by ConsoleCallsServe at the OS task's next event-loop turn.
    vantor::SysNotifyParamType notify{kConsoleCallNotify, kConsoleTag, nullptr, nullptr, 0, 0};
    SysCall<uint16_t(vantor::SysNotifyParamType*, int16_t)>(slot::SysNotifyBroadcastDeferred, &notify, 0);
    // `waited` counts poll steps, not measured time, so delays that end early shorten the window.
    for (int32_t waited = 0; !call->done; waited += kConsoleCallPollMs) {
        // On stop or after the take window a call still queued is withdrawn unanswered. A call
        // already taken is waited for until done, unless the console is stopping.
        if (gConsoleStop || waited >= kConsoleCallTakeMs) {
            std::lock_guard<std::mutex> lock(Calls().mutex);
            auto& waiting = Calls().waiting;
            const auto at = std::find(waiting.begin(), waiting.end(), call);
            if (at != waiting.end()) {
                waiting.erase(at);
                return;
            }
            if (gConsoleStop) return;
        }
        Kez<kezsig::KALTaskDelay>(kez::KALTaskDelay, kConsoleCallPollMs);
    }
}

void ConsoleCallsListen(bool on) {
    // Passed as the database of the direct registration.
    constexpr uint32_t kNoDatabase = 0xFFFFFFFF;
    // Unregisters first, so repeated calls never leave two registrations.
    SysCall<uint16_t(uint32_t, uint32_t, int8_t)>(slot::SysNotifyUnregisterDirect, kNoDatabase,
                                                  kConsoleCallNotify, int8_t{0});
    if (on) sys::SysNotifyRegisterDirect(kNoDatabase, kConsoleCallNotify, ConsoleCallsServe, 0, nullptr);
    // Turning off discards calls still queued; calls already taken run to their end.
    if (!on) {
        std::lock_guard<std::mutex> lock(Calls().mutex);
        Calls().waiting.clear();
    }
}

void ConsoleTaskMain(uint32_t port) {
    // The task setup gets the fourth word of the OS globals, or 0 when there are none.
    const auto* globals = static_cast<const uint32_t*>(SysCall<void*()>(slot::SysGetGlobals));
    SysCall<void(uint32_t, uint32_t)>(slot::SysTaskSetup, globals ? globals[3] : 0, 0);
    char command[kConsoleText + 1];
    // Each round prints the prompt and then echoes every non-empty text received. ConsoleReceive
    // with time-out -1 returns an error only once gConsoleStop is set, which ends both loops.
    while (!gConsoleStop) {
        ConsoleSend("\nReady...\n");
        // The same slot as serial selector 18, whose second argument is a time-out, here 250.
        SysCall<uint16_t(uint16_t, int32_t)>(slot::SrmSel18, static_cast<uint16_t>(port), 250);
        for (;;) {
            if (ConsoleReceive(command, -1)) break;
            if (command[0]) ConsoleSend(command);
        }
    }
}

}  // namespace

// Sends `text` on the console socket as one packet: the two marker bytes, then the text with its
// terminator.
uint16_t ConsoleSend(const char* text) {
    // The body is the two marker bytes and the text with its terminator, within the packet's
    // 272 bytes: a longer text is cut and still terminated.
    const uint8_t head[2] = {kConsoleMarker, 0};
    char body[kBodyMax - 2];
    // At most 269 text bytes: a 300-character text sends 269 plus a terminator, 270 bytes, and
    // with the marker fills 272.
    const size_t length = std::min(std::strlen(text), sizeof body - 1);
    std::memcpy(body, text, length);
    body[length] = 0;
    const NativeWriteEntry list[3] = {
        {2, 0, head}, {static_cast<uint16_t>(length + 1), 0, body}, {0, 0, nullptr}};
    // The other header bytes stay zero.
    uint8_t header[kHeaderBytes] = {};
    header[3] = kConsoleSocket;  // destination
    header[4] = kConsoleSocket;  // source
    return SendPacket(header, list);
}

// A function-local static, shared through this accessor, that serialises the default answers given
// to debugger packets.
std::mutex& ConsoleContextMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns 0 with the received text in `buffer`, at most 269 bytes plus a terminator. It returns an
// error only for a time-out when `timeout` is not -1, or for any error once the console is
// stopping.
uint16_t ConsoleReceive(char* buffer, int32_t timeout) {
    vantor::SlkPktHeaderType header{};  // the link manager's header, in host order
    uint8_t body[kBodyMax];
    // Failing receives pause 1, 2, 4, … 64 and then 100 units; a success resets the pause to 1.
    int32_t pause = 1;
    for (;;) {
        const uint16_t err = ReceivePacket(kConsoleSocket, 0, &header, body, sizeof body, timeout);
        if (err == kErrSlkTimeout && timeout != -1) return err;
        if (err && gConsoleStop) return err;
        if (err) {
            // A link that keeps failing is retried with a growing pause rather than at full speed.
            Kez<kezsig::KALTaskDelay>(kez::KALTaskDelay, err == kErrSlkWouldBlock ? 1 : pause);
            if (err != kErrSlkWouldBlock) pause = std::min(pause * 2, kBackoffMaxMs);
            continue;
        }
        pause = 1;
        // Any other debugger packet on the console's socket (a remote call, a memory read while
        // the application runs) is served by the nub's default answerer, in the global context;
        // once that context is closed nothing serves it.
        if (body[0] == vantor::dbgPktRemoteCall) {
            ConsoleCallHandOff(header, body);
            continue;
        }
        if (body[0] != kConsoleMarker) {
            // Served on this task under ConsoleContextMutex, unlike remote calls, which go to the
            // OS task.
            std::lock_guard<std::mutex> serving(ConsoleContextMutex());
            if (EmulState* s = GetCurrentContext()) MorvelSysPktDefaultResponse(s, &header, body);
            continue;
        }
        // Capping at 271 keeps body[size] inside the 272-byte buffer.
        const uint32_t size = std::min<uint32_t>(header.bodySize, kConsoleText);
        body[size] = 0;
        // Example: bodySize 7 holding the marker, 0 and "hello" gives size 7 and 5 text bytes; a
        // body of 2 bytes or fewer gives an empty text.
        const uint32_t text = size > 2 ? size - 2 : 0;
        std::memcpy(buffer, body + 2, text);
        buffer[text] = 0;
        return 0;
    }
}

// Starts the console task once, in the global context; answers 0 also when there is no global
// context or a task already exists.
uint16_t ConsoleLaunch() {
    EmulState* global = GetGlobalContext();
    if (!global || global->consoleTask) return 0;
    uint16_t ref = 0;
    // An existing link socket 0 with a nonzero reference provides the port; otherwise the console
    // opens its own serial port.
    const bool haveLink = !SysCall<uint16_t(uint16_t, uint16_t*)>(slot::SlkSocketRefNum, 0, &ref) && ref;
    uint16_t port = ref;
    if (!haveLink) {
        const uint16_t err = SysCall<uint16_t(uint32_t, uint32_t, uint16_t*)>(slot::SrmOpen, kConsolePort,
                                                                              kConsoleSpeed, &port);
        if (err == kErrSerPortNotFound) {
            // The module's debug trace discards the text.
        }
        // An open failure leaves nothing to undo and is returned.
        if (err) return err;
    }
    if (SysCall<uint16_t()>(slot::SlkOpen) == kErrSlkAlreadyOpen) SysCall<uint16_t()>(slot::SlkClose);
    uint16_t socket = kConsoleSocket;
    // The socket asked for is kConsoleSocket; the result of this open is not checked.
    SysCall<uint16_t(uint16_t, uint16_t*, uint8_t)>(slot::SlkOpenSocket, port, &socket, 1);
    uint32_t task = 0;
    gConsoleStop = false;
    // A 0xA00-byte stack at priority 0x63; the port is the task's start argument.
    const uint16_t err = SysCall<vantor::syssig::SysTaskCreate>(
        slot::SysTaskCreate, kConsoleTag, &ConsoleTaskMain, 0xA00u, static_cast<uint16_t>(0x63), &task);
    // A failed create closes the socket and the link, and the serial port only when this call
    // opened it.
    if (err) {
        SysCall<uint16_t(uint16_t)>(slot::SlkCloseSocket, socket);
        SysCall<uint16_t()>(slot::SlkClose);
        if (!haveLink) SysCall<uint16_t(uint16_t)>(slot::SrmClose, port);
        return err;
    }
    // The task is recorded before it starts; a failed start clears it again, and only a started
    // task gets the remote-call listener.
    global->consoleTask = task;
    if (Kez<kezsig::KALTaskStart>(kez::KALTaskStart, task, static_cast<uint32_t>(port)))
        global->consoleTask = 0;
    else
        ConsoleCallsListen(true);
    return 0;
}

// Drops the remote-call listener and discards calls still queued.
void ConsoleCallsForget() {
    ConsoleCallsListen(false);
}

// Sets the stop flag and waits up to five seconds for the task to end, checking every 10 ms,
// before deleting it if needed.
void ConsoleStop() {
    EmulState* global = GetGlobalContext();
    const uint32_t task = global ? global->consoleTask : 0;
    if (!task) return;
    gConsoleStop = true;
    vantor::KALTaskInfo info;
    bool ended = false;
    // Five seconds of the clock, slept on the host: a task delay may end early (morvel-run ends
    // every delay at once after a signal), which made the wait no wait at all and deleted a console
    // that was on its way out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        // A nonzero result from KALTaskGetInfo is taken as the task having ended.
        ended = Kez<kezsig::KALTaskGetInfo>(kez::KALTaskGetInfo, task, &info) != 0;
        if (ended || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A console still held by a line that was not closed is deleted instead.
    if (!ended) vantor::sys::SysTaskDelete(task);
    // Cleared in every case, so a later ConsoleLaunch can start a new task.
    global->consoleTask = 0;
    ConsoleCallsListen(false);
}

// The OS's wake-up call. Checking membership and marking the entry happen under one lock, so an
// entry removed from the live set before being freed is never touched afterwards.
void SerialWakeupNative(void* entry) {
    std::lock_guard<std::mutex> hold(gLiveWakeupsLock);
    auto* e = static_cast<WakeupEntry*>(entry);
    // A null entry, one not live, or one without a task is ignored.
    if (!e || std::find(gLiveWakeups.begin(), gLiveWakeups.end(), e) == gLiveWakeups.end() || !e->task) return;
    e->pending = 1;
    // Only marks and signals; the 68K handler runs later on the wake-up task.
    Kez<kezsig::KALSemaphoreSignal>(kez::KALSemaphoreSignal, e->task->semaphore);
}

// Frees the wake-up task of context `s`; a context without one is left alone.
void CommsGlueFree(EmulState* s) {
    WakeupTask* w = TaskOf(s);
    if (!w) return;
    // The OS lets go of the handlers first: no wake-up call names an entry from here on.
    for (WakeupEntry* e = w->head; e; e = e->next) {
        WakeupLive(e, false);
        SysCall<uint16_t(uint16_t, void*, void*)>(slot::SerialSel22, e->port, nullptr, nullptr);
    }
    // The task is deleted before its semaphore and mutex, and the entries are freed only after all
    // three are gone.
    Kez<kezsig::KALTaskDelete>(kez::KALTaskDelete, w->task);
    Kez<kezsig::KALSemaphoreDelete>(kez::KALSemaphoreDelete, w->semaphore);
    Kez<kezsig::KALMutexDelete>(kez::KALMutexDelete, w->mutex);
    while (WakeupEntry* e = w->head) {
        w->head = e->next;
        PrivateFree(e);
    }
    PrivateFree(w);
    // Cleared so a later SerialSetWakeup on this context starts a new task.
    TaskOf(s) = nullptr;
}

// Each index is a trap number. DlkNoServer fills two of them, and one Digest template serves both
// MD5 and MD4 through its slot.
void CommsGlueInstall(TrapHandler* t) {
    t[0x0D1] = TrapSlkOpen;
    t[0x0D2] = TrapSlkClose;
    t[0x0D3] = TrapSlkOpenSocket;
    t[0x0D4] = TrapSlkCloseSocket;
    t[0x0D5] = TrapSlkSocketRefNum;
    t[0x0D6] = TrapSlkSocketSetTimeout;
    t[0x0D7] = TrapSlkFlushSocket;
    t[0x0D8] = TrapSlkSetSocketListener;
    t[0x0D9] = TrapSlkSendPacket;
    t[0x0DA] = TrapSlkReceivePacket;
    t[0x259] = TrapCrc16CalcBlock;
    t[0x2A7] = TrapDlkControl;
    t[0x2A8] = TrapDlkNoServer;
    t[0x2A9] = TrapDlkGetSyncInfo;
    t[0x2AA] = TrapDlkSetLogEntry;
    t[0x2B0] = TrapMdmDial;
    t[0x2B1] = TrapMdmHangUp;
    t[0x2DD] = TrapDlkNoServer;
    t[0x2F1] = Digest<slot::EncDigestMD5>;
    t[0x2FD] = Digest<slot::EncDigestMD4>;
    t[0x2FE] = TrapEncDES;
    t[0x332] = TrapFileOpen;
    t[0x333] = TrapFileClose;
    t[0x334] = TrapFileDelete;
    t[0x335] = TrapFileReadLow;
    t[0x336] = TrapFileWrite;
    t[0x337] = TrapFileSeek;
    t[0x338] = TrapFileTell;
    t[0x339] = TrapFileTruncate;
    t[0x33A] = TrapFileControl;
    t[0x367] = TrapSerialDispatch;
    t[0x36A] = TrapCncGetProfileList;
    t[0x36B] = TrapCncGetProfileInfo;
    t[0x36C] = TrapCncAddProfile;
    t[0x36D] = TrapCncDeleteProfile;
    t[0x3F0] = TrapCncMgrDispatch;
}

}  // namespace morvel
