/*
 * Translates 68K exchange-manager, Imc stream and UdaMgrDispatch traps into native OS calls. Each
 * handler reads its arguments at fixed byte offsets from the 68K argument pointer (A7) and makes
 * native copies of pointed-to sockets, records and in/out values. It then calls the OS slot
 * through SysCall, writes changed values back into 68K memory and sets D0 or A0. Where the OS
 * takes a callback, PushedProcedures places the 68K procedures just below the arguments for the
 * whole call. The native bridge functions at the end fetch the emulator state with
 * GetCurrentContext, find those procedures at argument offsets 0 and 4, and run them through
 * CallProcedure. ExchangeGlueInstall puts every handler into the trap table.
 */
#include "morvel/traps/ExchangeGlue.h"

#include <cstring>
#include <initializer_list>

#include "common/module/ModuleGlue.h"
#include "common/module/SystemCalls.h"
#include "common/module/ImcBuffers.h"
#include "morvel/cpu/MorvelCpu.h"
#include "morvel/glue/ExgSocket.h"
#include "morvel/glue/MorvelCommon.h"
#include "morvel/traps/MorvelError.h"
#include "morvel/traps/StringGlue.h"
#include "morvel/traps/TrapGlue.h"

namespace morvel {
namespace {

using namespace trapglue;

// Passed as the file name to ErrDisplayFileLineMsg when UdaMgrDispatch gets a selector it does not
// handle.
constexpr const char* kFile = "Exg68K";
// OS slot for ImcReadWhiteSpace, given to SysCall as a plain number.
constexpr uint16_t kSlotImcReadWhiteSpace = 286;
constexpr uint16_t kRegCreatorID = 0xFFFB;  // registry kind: the type is a 4-byte creator code
// How many variable-argument entries FormatArgs holds in its local array in UdaFormat; a format
// needing more makes it allocate.
constexpr uint32_t kUdaLocalArgEntries = 2;
// Returned by ExgReadWriteBridge when OsRecord cannot get the 4-byte chunk for the size.
constexpr uint16_t kErrExgNoMemory = 0x0102;  // no OS memory left for the size word

using ReadWriteBridge = uint16_t (*)(void*, uint32_t*, void*);
using DeleteBridge = uint8_t (*)(const char*, uint16_t, uint32_t, void*);
using GetCharBridge = uint16_t (*)(uint32_t);
using PutCharBridge = void (*)(uint32_t, uint32_t);

// Narrows the stack argument at the given byte offset; 16-bit values take one 2-byte slot.
uint16_t Arg16(const EmulState* s, uint32_t offset) { return static_cast<uint16_t>(GetArgUInt16(s, offset)); }
// Read through the signed 8-bit getter and recast, so the caller gets the same bits as unsigned;
// 8-bit arguments still occupy a 2-byte stack slot, which is why offsets after them step by 2.
uint8_t Arg8(const EmulState* s, uint32_t offset) { return static_cast<uint8_t>(GetArgInt8(s, offset)); }

// A 68K exchange socket as the OS sees it: converted in on construction (null stays null), out
// again by WriteBack.
class Socket {
public:
    // The socket is checked for write access up front because WriteBack later stores the whole
    // record again; a null socket skips the check and conversion, leaving native_ zeroed and
    // unused.
    Socket(EmulState* s, uint32_t socket68K) : p_(socket68K) {
        if (!p_) return;
        ExgSocketCheck68K(s, p_, Access::kWrite);
        ExgSocketToNative(Mem(p_), native_);
    }
    // Gives the OS a null pointer for a null 68K socket rather than the zeroed buffer.
    void* Native() { return p_ ? native_ : nullptr; }
    void WriteBack() const {
        if (p_) ExgSocketTo68K(native_, Mem(p_));
    }

private:
    // 68K address of the socket record, 0 when the caller passed none.
    uint32_t p_;
    // Native-layout copy the OS reads and modifies; it lives in this object, so the native pointer
    // is valid only while the Socket exists.
    alignas(4) uint8_t native_[kExgSocketNativeSize] = {};
};

// The type argument of a registry call: the 68K text itself, or for the creator-code kind a native
// buffer holding the code followed by a zero word.
class TypeArg {
public:
    // Example: kind kRegCreatorID with a non-null p reads the 4-byte code into creator_[0] while
    // creator_[1] stays 0, so the OS sees the code and then a zero word; any other kind, or p of
    // 0, uses the checked 68K string or null.
    TypeArg(EmulState* s, uint16_t kind, uint32_t p) {
        if (kind != kRegCreatorID || !p) {
            text_ = CheckedStrOrNull(s, p);
        } else {
            // All 4 bytes are checked readable before Read68KUInt32 touches them.
            CheckedMem(s, p, 4);
            creator_[0] = Read68KUInt32(p, 0);
            text_ = reinterpret_cast<const char*>(creator_);
        }
    }
    const char* Native() const { return text_; }

private:
    // The second word is never written and serves as the terminator after the code.
    uint32_t creator_[2] = {0, 0};
    // May point into this object's own creator_, so Native() must be used while this TypeArg
    // lives.
    const char* text_ = nullptr;
};

// Leaves 68K procedures just below the current arguments (first lowest) for the callbacks to find
// at argument offsets 0, 4, ..., and moves the argument pointer down over them until destroyed.
class PushedProcedures {
public:
    // Example: two procedures give bytes_ 8, A7 drops by 8, the first procedure is stored at
    // argument offset 0 and the second at 4.
    PushedProcedures(EmulState* s, std::initializer_list<uint32_t> procedures)
        : s_(s), bytes_(4 * static_cast<uint32_t>(procedures.size())) {
        s_->A[7] -= bytes_;
        uint32_t at = 0;
        for (uint32_t p : procedures) {
            SetArgUInt32(s_, at, p);
            at += 4;
        }
    }
    // Restores A7 by exactly the amount pushed; nested scopes unwind in reverse order.
    ~PushedProcedures() { s_->A[7] += bytes_; }
    // Copying is forbidden so each push is undone exactly once.
    PushedProcedures(const PushedProcedures&) = delete;
    PushedProcedures& operator=(const PushedProcedures&) = delete;

private:
    EmulState* s_;
    uint32_t bytes_;
};

// Runs the 68K procedure left at argument offset `procedureAt` with `count` 32-bit values below
// the argument pointer, first value lowest.
void CallProcedure(EmulState* s, uint32_t procedureAt, const uint32_t* values, uint32_t count) {
    // The procedure is read from the arguments before the values are written, since the values go
    // below A7 and never overlap it.
    const uint32_t procedure = GetArgUInt32(s, procedureAt);
    // Example: count 3 puts values[0] at A7-12, values[1] at A7-8 and values[2] at A7-4, and 12
    // bytes are handed to Call68KCode.
    const uint32_t below = s->A[7] - 4 * count;
    for (uint32_t i = 0; i < count; ++i) Write68KUInt32(below, 4 * i, values[i]);
    Call68KCode(s, procedure, 4 * count);
}

// ---- socket calls ----

// (socket) -> error: ExgConnect, ExgPut, ExgGet, ExgRequest, ExgAccept, ExgNotifyReceiveV35.
template <uint16_t Slot>
void SocketCall(EmulState* s, uint16_t) {
    // The socket is written back whatever error the OS returns, and the error goes to D0.
    Socket socket(s, GetArgPtr(s, 0));
    const uint16_t err = SysCall<uint16_t(void*)>(Slot, socket.Native());
    socket.WriteBack();
    SetResultD0UInt16(s, err);
}
// (socket, 16-bit value) -> error: ExgDisconnect, ExgNotifyReceive, ExgNotifyGoto.
template <uint16_t Slot>
void SocketWordCall(EmulState* s, uint16_t) {
    Socket socket(s, GetArgPtr(s, 0));
    // The 16-bit value sits at offset 4, right after the 4-byte socket pointer.
    const uint16_t err = SysCall<uint16_t(void*, uint16_t)>(Slot, socket.Native(), Arg16(s, 4));
    socket.WriteBack();
    SetResultD0UInt16(s, err);
}

void TrapExgControl(EmulState* s, uint16_t) {
    Socket socket(s, GetArgPtr(s, 0));
    // Arguments: 16-bit at 4, 32-bit at 6, and a buffer pointer at 10 checked for write as one
    // byte.
    const uint16_t err = SysCall<uint16_t(void*, uint16_t, uint32_t, void*)>(
        slot::ExgControl, socket.Native(), Arg16(s, 4), GetArgUInt32(s, 6), BytesArg(s, 10, 1, Access::kWrite));
    socket.WriteBack();
    SetResultD0UInt16(s, err);
}

void TrapExgGetTargetApplication(EmulState* s, uint16_t) {
    Socket socket(s, GetArgPtr(s, 0));
    // Creator pointer at 6 follows the socket at 0 and the 8-bit argument in its 2-byte slot at 4;
    // the name buffer at 10 is checked for write over the length at 14, and that same length goes
    // to the OS.
    InOut32 creator(GetArgPtr(s, 6));
    const uint16_t err = SysCall<uint16_t(void*, uint8_t, uint32_t*, char*, uint32_t)>(
        slot::ExgGetTargetApplication, socket.Native(), Arg8(s, 4), creator.Native(),
        static_cast<char*>(BytesArg(s, 10, GetArgUInt32(s, 14), Access::kWrite)), GetArgUInt32(s, 14));
    socket.WriteBack();
    // The creator is written back after the socket, whatever the error.
    creator.WriteBack();
    SetResultD0UInt16(s, err);
}

// ExgSend and ExgReceive: (socket, buffer, size, error pointer) -> count. Receive converts the
// socket in only.
void Transfer(EmulState* s, uint16_t slotNumber, bool socketBack) {
    Socket socket(s, GetArgPtr(s, 0));
    // Error pointer at 12 follows the socket (0), buffer (4) and its 32-bit size (8).
    InOut16 err(GetArgPtr(s, 12));
    // Send reads the buffer, receive fills it.
    void* buffer = BytesArg(s, 4, GetArgUInt32(s, 8), socketBack ? Access::kRead : Access::kWrite);
    const uint32_t count = SysCall<uint32_t(void*, void*, uint32_t, uint16_t*)>(
        slotNumber, socket.Native(), buffer, GetArgUInt32(s, 8), err.Native());
    // Only a send writes the socket record back to 68K memory.
    if (socketBack) socket.WriteBack();
    err.WriteBack();
    // The transferred count is 32-bit, so the whole of D0 is set.
    SetResultD0UInt32(s, count);
}
void TrapExgSend(EmulState* s, uint16_t) { Transfer(s, slot::ExgSend, true); }
void TrapExgReceive(EmulState* s, uint16_t) { Transfer(s, slot::ExgReceive, false); }

// The dialog information record: version, database, category index (68K at 0, 2 and 6).
struct DialogInfo {
    // Fields are moved one at a time because native alignment puts db at offset 4, not at the 68K
    // offset 2.
    uint16_t version;
    uint32_t db;
    uint16_t categoryIndex;
};

void TrapExgDoDialog(EmulState* s, uint16_t) {
    Socket socket(s, GetArgPtr(s, 0));
    const uint32_t infoP = GetArgPtr(s, 4);
    InOut16 err(GetArgPtr(s, 8));
    // Zeroed so categoryIndex, which is only an output, starts at 0 and the OS sees no stale data.
    DialogInfo info{};
    if (infoP) {
        info.version = Read68KUInt16(infoP, 0);
        info.db = Read68KUInt32(infoP, 2);
    }
    const uint8_t chosen = SysCall<uint8_t(void*, void*, uint16_t*)>(
        slot::ExgDoDialog, socket.Native(), infoP ? static_cast<void*>(&info) : nullptr, err.Native());
    socket.WriteBack();
    // Only the category index is copied back, to 68K offset 6.
    if (infoP) Write68KUInt16(infoP, 6, info.categoryIndex);
    err.WriteBack();
    SetResultD0UInt8(s, chosen);
}

// The preview information record; its socket pointer (native 4, 68K 2) is followed.
constexpr uint8_t kPreviewLayout[] = {0x12, 0x14, 0x42, 0x24, 0x22, 0};
// Size of the native preview record that RecordToNative fills.
constexpr uint32_t kPreviewNativeSize = 28;
// Offsets of the socket pointer field in the native and 68K records.
constexpr uint32_t kPreviewSocketNative = 4, kPreviewSocket68K = 2;

void TrapExgNotifyPreview(EmulState* s, uint16_t) {
    const uint32_t infoP = GetArgPtr(s, 0);
    // A null record goes to the OS as null with no conversion.
    if (!infoP) {
        SysCall<void(void*)>(slot::ExgNotifyPreview, nullptr);
        return;
    }
    alignas(4) uint8_t info[kPreviewNativeSize] = {};
    RecordToNative(info, infoP, kPreviewLayout);
    // The 68K socket pointer is read separately so its record can be converted on its own.
    const uint32_t socket68K = Read68KUInt32(infoP, kPreviewSocket68K);
    Socket socket(s, socket68K);
    const uint32_t nativeSocket = Addr(socket.Native());
    // The socket field filled by the layout conversion is overwritten with the address of the
    // native socket copy.
    std::memcpy(info + kPreviewSocketNative, &nativeSocket, 4);
    SysCall<void(void*)>(slot::ExgNotifyPreview, info);
    // Order matters: the socket is written back first, then the record, and last the original 68K
    // socket pointer, so the 68K record keeps its own pointer rather than what RecordTo68K put at
    // that offset.
    socket.WriteBack();
    RecordTo68K(info, infoP, kPreviewLayout);
    Write68KUInt32(infoP, kPreviewSocket68K, socket68K);
}

// ---- the registry ----

void TrapExgRegisterData(EmulState* s, uint16_t) {
    // Arguments: a 32-bit value at 0, the registry kind at 4 and the type pointer at 6; the kind
    // decides how TypeArg reads the type.
    const uint16_t kind = Arg16(s, 4);
    TypeArg type(s, kind, GetArgPtr(s, 6));
    SetResultD0UInt16(s, SysCall<uint16_t(uint32_t, uint16_t, const char*)>(slot::ExgRegisterData,
                                                                             GetArgUInt32(s, 0), kind, type.Native()));
}
void TrapExgRegisterDatatype(EmulState* s, uint16_t) {
    const uint16_t kind = Arg16(s, 4);
    TypeArg type(s, kind, GetArgPtr(s, 6));
    // Extra arguments: text at 10 and a 16-bit value at 14.
    SetResultD0UInt16(s, SysCall<uint16_t(uint32_t, uint16_t, const char*, const char*, uint16_t)>(
                             slot::ExgRegisterDatatype, GetArgUInt32(s, 0), kind, type.Native(),
                             TextArg(s, 10), Arg16(s, 14)));
}
void TrapExgSetDefaultApplication(EmulState* s, uint16_t) {
    const uint16_t kind = Arg16(s, 4);
    TypeArg type(s, kind, GetArgPtr(s, 6));
    SetResultD0UInt16(s, SysCall<uint16_t(uint32_t, uint16_t, const char*)>(
                             slot::ExgSetDefaultApplication, GetArgUInt32(s, 0), kind, type.Native()));
}
void TrapExgGetDefaultApplication(EmulState* s, uint16_t) {
    // The creator out pointer comes first, at 0.
    InOut32 creator(GetArgPtr(s, 0));
    const uint16_t kind = Arg16(s, 4);
    TypeArg type(s, kind, GetArgPtr(s, 6));
    const uint16_t err = SysCall<uint16_t(uint32_t*, uint16_t, const char*)>(
        slot::ExgGetDefaultApplication, creator.Native(), kind, type.Native());
    creator.WriteBack();
    SetResultD0UInt16(s, err);
}

void TrapExgGetRegisteredApplications(EmulState* s, uint16_t) {
    // Four optional out pointers at 0, 4, 8 and 12, then the kind at 16 and the type at 18; each
    // null pointer makes the OS get null for that output.
    const uint32_t creatorsP = GetArgPtr(s, 0), countP = GetArgPtr(s, 4), namesP = GetArgPtr(s, 8),
                   descriptionsP = GetArgPtr(s, 12);
    const uint16_t kind = Arg16(s, 16);
    TypeArg type(s, kind, GetArgPtr(s, 18));
    uint32_t* creators = nullptr;
    uint32_t count = 0;
    char* names = nullptr;
    char* descriptions = nullptr;
    // The count is asked for whenever the creator list is: the list is turned big-endian by it.
    const uint16_t err = SysCall<uint16_t(uint32_t**, uint32_t*, char**, char**, uint16_t, const char*)>(
        slot::ExgGetRegisteredApplications, creatorsP ? &creators : nullptr, countP || creatorsP ? &count : nullptr,
        namesP ? &names : nullptr, descriptionsP ? &descriptions : nullptr, kind, type.Native());
    // On error nothing is written to any out pointer.
    if (err == 0) {
        if (creatorsP) {
            if (creators)
                for (uint32_t i = 0; i < count; ++i) Write68KUInt32(Addr(creators), 4 * i, creators[i]);
            // The list address is stored even when the OS returned none.
            Write68KUInt32(creatorsP, 0, Addr(creators));
        }
        if (countP) Write68KUInt32(countP, 0, count);
        if (namesP) Write68KUInt32(namesP, 0, Addr(names));
        if (descriptionsP) Write68KUInt32(descriptionsP, 0, Addr(descriptions));
    }
    SetResultD0UInt16(s, err);
}

void TrapExgGetRegisteredTypes(EmulState* s, uint16_t) {
    // Both outputs are always asked for and written whenever their pointers are non-null, whatever
    // err is.
    const uint32_t typesP = GetArgPtr(s, 0), sizeP = GetArgPtr(s, 4);
    char* types = nullptr;
    uint32_t size = 0;
    const uint16_t err = SysCall<uint16_t(char**, uint32_t*, uint16_t)>(slot::ExgGetRegisteredTypes, &types, &size,
                                                                       Arg16(s, 8));
    if (typesP) Write68KUInt32(typesP, 0, Addr(types));
    if (sizeP) Write68KUInt32(sizeP, 0, size);
    SetResultD0UInt16(s, err);
}

// ---- databases through 68K procedures ----

void TrapExgDBRead(EmulState* s, uint16_t) {
    // Arguments: read procedure 0, delete procedure 4, user data 8, database-ID pointer 12, card
    // 16, reset pointer 18, then the 8-bit flag at 22.
    const uint32_t readProc = GetArgPtr(s, 0), deleteProc = GetArgPtr(s, 4), user = GetArgPtr(s, 8),
                   dbIDP = GetArgPtr(s, 12), resetP = GetArgPtr(s, 18);
    const uint16_t card = Arg16(s, 16);
    const uint8_t keepDates = Arg8(s, 22);
    uint32_t dbID = 0;
    // reset is in/out: it starts from the caller's byte, or 0 with no pointer.
    uint8_t reset = resetP ? Read68KInt8(resetP, 0) : 0;
    uint16_t err;
    {
        // Every argument is read before this push, because it moves A7 and so every later argument
        // offset; the scope ends before the results are stored.
        PushedProcedures pushed(s, {readProc, deleteProc});
        err = SysCall<uint16_t(ReadWriteBridge, DeleteBridge, void*, uint32_t*, uint16_t, uint8_t*, uint8_t)>(
            slot::ExgDBRead, &ExgReadWriteBridge, deleteProc ? &ExgDeleteBridge : nullptr, Ptr(user), &dbID, card,
            &reset, keepDates);
    }
    // The database ID and reset flag are written back whatever err is.
    if (dbIDP) Write68KUInt32(dbIDP, 0, dbID);
    if (resetP) Write68KInt8(resetP, 0, reset);
    SetResultD0UInt16(s, err);
}

void TrapExgDBWrite(EmulState* s, uint16_t) {
    const uint32_t writeProc = GetArgPtr(s, 0), user = GetArgPtr(s, 4), name = GetArgPtr(s, 8),
                   dbID = GetArgUInt32(s, 12);
    const uint16_t card = Arg16(s, 16);
    const char* text = CheckedStrOrNull(s, name);
    // Pushed after the name is checked, since the argument offsets change once A7 moves; it stays
    // until the function returns.
    PushedProcedures pushed(s, {writeProc});
    const uint16_t err = SysCall<uint16_t(ReadWriteBridge, void*, const char*, uint32_t, uint16_t)>(
        slot::ExgDBWrite, &ExgReadWriteBridge, Ptr(user), text, dbID, card);
    SetResultD0UInt16(s, err);
}

// ---- Imc stream readers and writers ----

// The readers: (stream, get-character procedure, position in/out, ...) with the procedure pushed
// for the bridge; `call` makes the OS call and returns its pointer result (or null).
template <typename F>
uint32_t ImcRead(EmulState* s, uint32_t positionAt, F call) {
    // Stream at 0 and the get-character procedure at 4 are shared by every reader; only the
    // position offset differs.
    const uint32_t stream = GetArgPtr(s, 0), procedure = GetArgPtr(s, 4);
    InOut16 position(GetArgPtr(s, positionAt));
    uint32_t result;
    {
        // The procedure stays pushed only while call runs, so ImcGetCharBridge finds it at offset
        // 0.
        PushedProcedures pushed(s, {procedure});
        result = call(stream, position.Native());
    }
    // The position is written back after A7 is restored.
    position.WriteBack();
    return result;
}

void TrapImcReadFieldNoSemicolon(EmulState* s, uint16_t) {
    // Position pointer at 8 and the maximum length at 12.
    const uint16_t maximum = Arg16(s, 12);
    // The returned text pointer goes to A0.
    SetResultA0(s, ImcRead(s, 8, [&](uint32_t stream, uint16_t* position) {
                    return Addr(SysCall<char*(uint32_t, GetCharBridge, uint16_t*, uint16_t)>(
                        slot::ImcReadFieldNoSemicolon, stream, &ImcGetCharBridge, position, maximum));
                }));
}
void TrapImcReadFieldQuotablePrintable(EmulState* s, uint16_t) {
    // Two 8-bit arguments in 2-byte slots at 12 and 14, then the maximum at 16.
    const uint8_t stopAt = Arg8(s, 12), quoted = Arg8(s, 14);
    const uint16_t maximum = Arg16(s, 16);
    SetResultA0(s, ImcRead(s, 8, [&](uint32_t stream, uint16_t* position) {
                    return Addr(SysCall<char*(uint32_t, GetCharBridge, uint16_t*, uint8_t, uint8_t, uint16_t)>(
                        slot::ImcReadFieldQuotablePrintable, stream, &ImcGetCharBridge, position, stopAt, quoted,
                        maximum));
                }));
}
void TrapImcReadPropertyParameter(EmulState* s, uint16_t) {
    // The OS writes at most its parameter name and value lengths into the caller's buffers.
    char* name = static_cast<char*>(BytesArg(s, 12, vantor::kImcParameterNameBytes, Access::kWrite));
    char* value = static_cast<char*>(BytesArg(s, 16, vantor::kImcParameterValueBytes, Access::kWrite));
    // This call has no result; the 0 from the lambda is ignored.
    ImcRead(s, 8, [&](uint32_t stream, uint16_t* position) {
        SysCall<void(uint32_t, GetCharBridge, uint16_t*, char*, char*)>(
            slot::ImcReadPropertyParameter, stream, &ImcGetCharBridge, position, name, value);
        return 0u;
    });
}
void TrapImcSkipAllPropertyParameters(EmulState* s, uint16_t) {
    char* identifier = static_cast<char*>(BytesArg(s, 12, vantor::kImcParameterNameBytes, Access::kWrite));
    const uint32_t flagP = GetArgPtr(s, 16);
    // The flag is in/out: read from the caller's byte, or 0 with no pointer, and written back
    // afterwards.
    uint8_t flag = flagP ? Read68KInt8(flagP, 0) : 0;
    ImcRead(s, 8, [&](uint32_t stream, uint16_t* position) {
        SysCall<void(uint32_t, GetCharBridge, uint16_t*, char*, uint8_t*)>(
            slot::ImcSkipAllPropertyParameters, stream, &ImcGetCharBridge, position, identifier,
            flagP ? &flag : nullptr);
        return 0u;
    });
    if (flagP) Write68KInt8(flagP, 0, flag);
}
// (stream, procedure, character attributes, position in/out): skips blanks.
void TrapImcReadWhiteSpace(EmulState* s, uint16_t) {
    // The attribute table has a 16-bit entry for each of the 256 characters.
    const auto* attributes = static_cast<const uint16_t*>(BytesArg(s, 8, 256 * 2));
    // Here the position pointer is at 12, after the attribute table at 8.
    ImcRead(s, 12, [&](uint32_t stream, uint16_t* position) {
        SysCall<void(uint32_t, GetCharBridge, const uint16_t*, uint16_t*)>(kSlotImcReadWhiteSpace, stream,
                                                                           &ImcGetCharBridge, attributes, position);
        return 0u;
    });
}

void TrapImcWriteQuotedPrintable(EmulState* s, uint16_t) {
    const uint32_t stream = GetArgPtr(s, 0), procedure = GetArgPtr(s, 4);
    // Text at 8, then start, end and line length at 12, 14 and 16, and the 8-bit flag at 18.
    const char* text = TextArg(s, 8);
    const uint16_t start = Arg16(s, 12), end = Arg16(s, 14), lineLength = Arg16(s, 16);
    const uint8_t alwaysQuote = Arg8(s, 18);
    // Pushed after all arguments are read, and kept until the function returns.
    PushedProcedures pushed(s, {procedure});
    SysCall<void(uint32_t, PutCharBridge, const char*, uint16_t, uint16_t, uint16_t, uint8_t)>(
        slot::ImcWriteQuotedPrintable, stream, &ImcPutCharBridge, text, start, end, lineLength, alwaysQuote);
}
void TrapImcWriteNoSemicolon(EmulState* s, uint16_t) {
    const uint32_t stream = GetArgPtr(s, 0), procedure = GetArgPtr(s, 4);
    const char* text = TextArg(s, 8);
    PushedProcedures pushed(s, {procedure});
    SysCall<void(uint32_t, PutCharBridge, const char*)>(slot::ImcWriteNoSemicolon, stream, &ImcPutCharBridge, text);
}
void TrapImcStringIsAscii(EmulState* s, uint16_t) {
    // The single text argument at 0; the 8-bit result goes to D0.
    SetResultD0UInt8(s, SysCall<uint8_t(const char*)>(slot::ImcStringIsAscii, TextArg(s, 0)));
}

// ---- UdaMgrDispatch ----

// Selector 0: a native scratch record in place of the first argument, a 16-bit value and a format
// with its 68K variable arguments rebuilt natively. A format needing more entries than the local
// array gets an allocated one; without memory for it nothing is called and D0 is 0.
void UdaFormat(EmulState* s) {
    // Zeroed scratch space the OS gets instead of the caller's first argument; nothing is copied
    // back from it.
    alignas(4) uint8_t scratch[12] = {};
    const uint16_t value = Arg16(s, 4);
    const char* format = TextArg(s, 6);
    // The variable arguments start 10 bytes up: after the 4-byte first argument, the 2-byte value
    // and the 4-byte format pointer.
    FormatArgs<kUdaLocalArgEntries> args(format, s->A[7] + 10);
    args.CheckTexts(s);
    // A failed FormatArgs set-up makes no OS call and returns 0 in D0.
    if (!args.Ok()) {
        SetResultD0UInt16(s, 0);
        return;
    }
    SetResultD0UInt16(s, SysCall<uint16_t(void*, uint16_t, const char*, uint32_t*)>(slot::UdaSel0, scratch, value,
                                                                                   format, args.Native()));
}

void TrapUdaMgrDispatch(EmulState* s, uint16_t) {
    // Only the low 16 bits of D2 select the request.
    const uint16_t selector = static_cast<uint16_t>(s->D[2]);
    switch (selector) {
        case 0: UdaFormat(s); break;
        // The OS object is wrapped by UdaWrapObject, and the wrapper's address goes to A0.
        case 1: {
            void* object =
                SysCall<void*(uint32_t, uint16_t)>(slot::UdaSel1, GetArgUInt32(s, 0), Arg16(s, 4));
            SetResultA0(s, Addr(SysCall<void*(EmulState*, void*)>(slot::UdaWrapObject, s, object)));
            break;
        }
        // The caller's pointer is passed to the OS and also given to the wrapper with the object.
        case 11: {
            void* pointer = Ptr(GetArgPtr(s, 0));
            void* object = SysCall<void*(void*)>(slot::UdaSel11, pointer);
            SetResultA0(s, Addr(SysCall<void*(EmulState*, void*, void*)>(slot::UdaWrapObjectPointer, s, object,
                                                                         pointer)));
            break;
        }
        // Same shape as selector 1, but the result is wrapped by UdaWrapObjectValue.
        case 12: {
            void* object =
                SysCall<void*(uint32_t, uint16_t)>(slot::UdaSel12, GetArgUInt32(s, 0), Arg16(s, 4));
            SetResultA0(s, Addr(SysCall<void*(EmulState*, void*)>(slot::UdaWrapObjectValue, s, object)));
            break;
        }
        // Selectors other than 0, 1, 11 and 12 make no OS call and are reported through
        // ErrDisplayFileLineMsg.
        default: ErrDisplayFileLineMsg(kFile, 1120, "Unknown UdaMgrDispatch request:", selector); break;
    }
}

}  // namespace

// Native callback for reads and writes; it reaches the 68K procedure at argument offset 0 that the
// trap handler pushed.
uint16_t ExgReadWriteBridge(void* data, uint32_t* size, void* user) {
    EmulState* s = GetCurrentContext();
    if (!s) return kErrExgNoContext;
    // A caller that gave no procedure gets an error, not a jump to address 0.
    if (!GetArgUInt32(s, 0)) return kErrExgBadProcedure;
    // The procedure gets a big-endian copy of the size in an OS chunk, read back afterwards.
    OsRecord size68K(4);
    // Without the chunk the procedure is not run.
    if (!size68K.Address()) return kErrExgNoMemory;
    // A null size pointer puts 0 in the chunk and gives the procedure a null size pointer.
    Write68KUInt32(size68K.Address(), 0, size ? *size : 0);
    // The procedure gets three values: data address, size chunk address (or 0) and user data,
    // lowest first.
    const uint32_t values[3] = {Addr(data), size ? size68K.Address() : 0, Addr(user)};
    CallProcedure(s, 0, values, 3);
    // The size is read back, since the procedure may change it.
    if (size) *size = Read68KUInt32(size68K.Address(), 0);
    // The low 16 bits of D0 become the error.
    return static_cast<uint16_t>(GetResultD0UInt32(s));
}

// Runs the delete procedure at argument offset 4; it returns 0 with no context and otherwise the
// low byte of D0.
uint8_t ExgDeleteBridge(const char* name, uint16_t version, uint32_t dbID, void* user) {
    EmulState* s = GetCurrentContext();
    if (!s) return 0;
    // Version and card number 0 share one 32-bit slot.
    const uint32_t values[4] = {Addr(name), static_cast<uint32_t>(version) << 16, dbID, Addr(user)};
    CallProcedure(s, 4, values, 4);
    return static_cast<uint8_t>(GetResultD0UInt32(s));
}

// Gets one character through the procedure at offset 0 and returns the low 16 bits of D0, or 0
// with no context.
uint16_t ImcGetCharBridge(uint32_t stream) {
    EmulState* s = GetCurrentContext();
    if (!s) return 0;
    CallProcedure(s, 0, &stream, 1);
    return static_cast<uint16_t>(GetResultD0UInt32(s));
}

// Passes the stream and text to the put-character procedure at offset 0; with no context nothing
// is done.
void ImcPutCharBridge(uint32_t stream, uint32_t text) {
    EmulState* s = GetCurrentContext();
    if (!s) return;
    const uint32_t values[2] = {stream, text};
    CallProcedure(s, 0, values, 2);
}

// Each entry maps a trap number to its handler; the SocketCall and SocketWordCall instances differ
// only in the OS slot they call.
void ExchangeGlueInstall(TrapHandler* t) {
    t[0x308] = SocketCall<slot::ExgConnect>;
    t[0x309] = SocketCall<slot::ExgPut>;
    t[0x30A] = SocketCall<slot::ExgGet>;
    t[0x402] = SocketCall<slot::ExgRequest>;
    t[0x30B] = SocketCall<slot::ExgAccept>;
    t[0x310] = SocketCall<slot::ExgNotifyReceiveV35>;
    t[0x30C] = SocketWordCall<slot::ExgDisconnect>;
    t[0x400] = SocketWordCall<slot::ExgNotifyReceive>;
    t[0x401] = SocketWordCall<slot::ExgNotifyGoto>;
    t[0x409] = TrapExgControl;
    t[0x405] = TrapExgGetTargetApplication;
    t[0x30D] = TrapExgSend;
    t[0x30E] = TrapExgReceive;
    t[0x3E6] = TrapExgDoDialog;
    t[0x408] = TrapExgNotifyPreview;
    t[0x30F] = TrapExgRegisterData;
    t[0x3FF] = TrapExgRegisterDatatype;
    t[0x403] = TrapExgSetDefaultApplication;
    t[0x404] = TrapExgGetDefaultApplication;
    t[0x406] = TrapExgGetRegisteredApplications;
    t[0x407] = TrapExgGetRegisteredTypes;
    t[0x342] = TrapExgDBRead;
    t[0x343] = TrapExgDBWrite;
    t[0x316] = TrapImcReadFieldNoSemicolon;
    t[0x317] = TrapImcReadFieldQuotablePrintable;
    t[0x318] = TrapImcReadPropertyParameter;
    t[0x319] = TrapImcSkipAllPropertyParameters;
    t[0x31A] = TrapImcReadWhiteSpace;
    t[0x31B] = TrapImcWriteQuotedPrintable;
    t[0x31C] = TrapImcWriteNoSemicolon;
    t[0x31D] = TrapImcStringIsAscii;
    t[0x449] = TrapUdaMgrDispatch;
}

}  // namespace morvel
