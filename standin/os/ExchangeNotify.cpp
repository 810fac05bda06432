// The exchange manager's side of receiving (system slots 205, 206, 203, 204, 188, 196) and the
// calls for two-way libraries (189, 211, 190).
//
// An object arriving on a socket goes to the application that would receive it (the registry's
// target application, slot 201): that application is launched in the caller's task first to be
// asked (launch code 27, its answer a byte at offset 4 of the block: 0 ask the user, 1 accept,
// 2 refuse), then to receive (launch code 26, the socket as block). In its receive launch the
// application accepts the socket (188), receives the bytes and disconnects. Afterwards, unless
// the socket says not to, the application the socket names as its go-to creator is switched to
// with a go-to launch (code 2) for the record the socket names.
//
// This OS has no user to ask: an application that leaves the question to the user gets the
// dialog's answer, which is "not accepted" with 0x150E (the dialog is not offered here), and the
// receive ends with that status. No library here offers two-way connections or requests, nor
// controls of its own: those calls answer 0x150E (connect, request) and 0x150D (control).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/FourCC.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/Notify.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {

// Exchange.cpp: whether the socket is one that a receive launch was given (and marks it accepted).
bool AcceptLocalReceive(void* socket);

namespace {

constexpr uint16_t kErrNoReceiver = 0x1503, kErrUserCancel = 0x1502, kErrBadParam = 0x150D,
                   kErrNotSupported = 0x150E;
constexpr uint16_t kCodeGoTo = 2, kCodeReceiveData = 26, kCodeAskUser = 27, kCodePreview = 57;
constexpr uint8_t kAskDialog = 0, kAskOk = 1, kAskCancel = 2;
// The native socket: the go-to creator at 28, the go-to record (database 32, record 36, unique id
// 40, custom 44) and the flags at 48, whose bit 2 says "no go-to".
constexpr size_t kGoToCreatorOffset = 28, kGoToDbOffset = 32, kGoToRecordOffset = 36, kGoToCustomOffset = 44,
                 kFlagsOffset = 48;
constexpr uint32_t kFlagNoGoTo = 1u << 2;
// The native preview record's socket pointer; the size of a preview launch's block.
constexpr size_t kPreviewSocketOffset = 4, kPreviewLaunchSize = 32;

// The preview record that the caller hands in and the block a preview launch gives the receiving
// application hold the same 68K record, each in a native layout of its own. Each field's native
// offset, its offset in the 68K record, and its size; the socket pointer (native 4, 68K 2) goes
// across as it is.
struct PreviewField {
    uint8_t native, image, size;
};
constexpr PreviewField kPreviewRecordFields[] = {{0, 0, 2},   {8, 6, 2},   {10, 8, 2},  {12, 10, 2}, {14, 12, 2},
                                                 {16, 14, 4}, {20, 18, 4}, {24, 22, 2}, {26, 24, 2}};
constexpr PreviewField kPreviewLaunchFields[] = {{0, 0, 2},   {8, 6, 2},   {12, 8, 4},  {16, 12, 4}, {20, 16, 2},
                                                 {22, 18, 2}, {24, 20, 2}, {26, 22, 2}, {28, 24, 2}, {30, 26, 2}};
constexpr size_t kPreviewImageSize = 28;

// Moves the fields of one native layout into the 68K record's image (big-endian), or back.
template <size_t N>
void PreviewToImage(const uint8_t* native, const PreviewField (&fields)[N], uint8_t* image) {
    for (const PreviewField& f : fields) {
        uint32_t v = 0;
        std::memcpy(&v, native + f.native, f.size);  // the low bytes first, as this machine stores them
        for (uint8_t i = 0; i < f.size; ++i) image[f.image + i] = static_cast<uint8_t>(v >> (8 * (f.size - 1 - i)));
    }
}
template <size_t N>
void PreviewFromImage(const uint8_t* image, const PreviewField (&fields)[N], uint8_t* native) {
    for (const PreviewField& f : fields) {
        uint32_t v = 0;
        for (uint8_t i = 0; i < f.size; ++i) v = v << 8 | image[f.image + i];
        std::memcpy(native + f.native, &v, f.size);
    }
}
// From one native layout to the other through the 68K record, so that the receiving application
// finds each byte where the caller put it; the socket pointer is copied.
template <size_t N, size_t M>
void PreviewConvert(const uint8_t* from, const PreviewField (&fromFields)[N], uint8_t* to,
                    const PreviewField (&toFields)[M]) {
    uint8_t image[kPreviewImageSize] = {};
    PreviewToImage(from, fromFields, image);
    PreviewFromImage(image, toFields, to);
    std::memcpy(to + kPreviewSocketOffset, from + kPreviewSocketOffset, 4);
}

void Trace(const char* text, uint32_t value = 0) {
    OsCall<syssig::SysTrace>(sysslot::SysTrace, 0x0100, "Exchange: %s 0x%lX", text, static_cast<unsigned long>(value));
}

uint32_t Word(const void* p, size_t offset) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(p) + offset, 4);
    return v;
}

// The application database of a creator; 0 when there is none.
uint32_t ApplicationOf(uint32_t creator) {
    const uint32_t appl = FourCC("appl");
    return FindDatabaseID([&](const DatabaseEntry& db) { return db.creator == creator && db.type == appl; });
}

// The database of the application that would receive the socket's object, or an error.
uint16_t ReceiverOf(void* socket, uint32_t* dbID) {
    uint32_t creator = 0;
    const uint16_t err = OsCall<uint16_t(void*, uint8_t, uint32_t*, char*, uint32_t)>(
        sysslot::ExgGetTargetApplication, socket, 0, &creator, nullptr, 0);
    if (err) return err;
    *dbID = ApplicationOf(creator);
    if (!*dbID) {
        Trace("no application of the target creator", creator);
        return kErrNoReceiver;
    }
    return 0;
}

// The accept dialog: this OS has no user to ask, so nothing is accepted.
uint8_t StandinExgDoDialog(void* socket, void* /*info*/, uint16_t* error) {
    uint16_t ignored = 0;
    if (!error) error = &ignored;
    *error = socket ? kErrNotSupported : kErrBadParam;
    Trace("ExgDoDialog: no user to ask, the object is not accepted", *error);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgDoDialog, StandinExgDoDialog)

uint16_t StandinExgNotifyGoto(void* socket, uint16_t /*flags*/) {
    if (!socket) return kErrBadParam;
    const uint32_t creator = Word(socket, kGoToCreatorOffset);
    if (!creator) return 0;  // nothing to go to
    const uint32_t dbID = ApplicationOf(creator);
    if (!dbID) {
        Trace("ExgNotifyGoto: no application of the go-to creator", creator);
        return kErrNoReceiver;
    }
    // The go-to block as the launcher takes it (it frees the block after the run): search length 0,
    // database at 4, record at 8, match position and field 0, custom value at 16.
    auto* block = static_cast<uint8_t*>(OsCall<syssig::MemPtrNew>(sysslot::MemPtrNew, uint32_t{20}));
    if (!block) return 0x150A;
    std::memset(block, 0, 20);
    const uint32_t db = Word(socket, kGoToDbOffset), custom = Word(socket, kGoToCustomOffset);
    uint16_t record;
    std::memcpy(&record, static_cast<uint8_t*>(socket) + kGoToRecordOffset, 2);
    std::memcpy(block + 4, &db, 4);
    std::memcpy(block + 8, &record, 2);
    std::memcpy(block + 16, &custom, 4);
    const uint16_t err = OsCall<syssig::SysUIAppSwitchWithBlock>(sysslot::SysUIAppSwitchWithBlock, uint16_t{0}, dbID,
                                                                 kCodeGoTo, static_cast<void*>(block));
    if (err) OsCall<syssig::MemChunkFree>(sysslot::MemChunkFree, static_cast<void*>(block));
    return err;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgNotifyGoto, StandinExgNotifyGoto)

uint16_t StandinExgNotifyReceive(void* socket, uint16_t flags) {
    if (!socket) return kErrBadParam;
    uint32_t dbID = 0;
    if (uint16_t err = ReceiverOf(socket, &dbID)) return err;
    // Ask the application: socket pointer, answer byte, a zero byte.
    alignas(4) uint8_t ask[12] = {};
    std::memcpy(ask, &socket, sizeof socket);
    ask[4] = kAskDialog;
    uint32_t result = 0;
    if (uint16_t err = LaunchDatabase(dbID, kCodeAskUser, ask, 0, &result)) return err;
    if (ask[4] == kAskCancel) return kErrUserCancel;
    if (ask[4] != kAskOk) {
        uint16_t err = 0;
        if (!StandinExgDoDialog(socket, nullptr, &err)) return err ? err : kErrUserCancel;
    }
    if (uint16_t err = LaunchDatabase(dbID, kCodeReceiveData, socket, 0, &result)) return err;
    if (Word(socket, kFlagsOffset) & kFlagNoGoTo) return 0;
    return StandinExgNotifyGoto(socket, flags);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgNotifyReceive, StandinExgNotifyReceive)

uint16_t StandinExgNotifyReceiveV35(void* socket) { return StandinExgNotifyReceive(socket, 0); }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgNotifyReceiveV35, StandinExgNotifyReceiveV35)

// The receiving application makes a preview of the socket's object in the record (launch code 57).
void StandinExgNotifyPreview(void* info) {
    void* socket = nullptr;
    if (info) std::memcpy(&socket, static_cast<uint8_t*>(info) + kPreviewSocketOffset, sizeof socket);
    uint32_t dbID = 0;
    if (!socket) {
        Trace("ExgNotifyPreview: no preview record or socket");
        return;
    }
    if (uint16_t err = ReceiverOf(socket, &dbID)) {
        Trace("ExgNotifyPreview: no application to preview the object", err);
        return;
    }
    // The preview launch's block is 32 bytes, laid out apart from the record the caller hands in:
    // the launch gets a copy, and the record what it holds afterwards.
    alignas(4) uint8_t block[kPreviewLaunchSize] = {};
    auto* record = static_cast<uint8_t*>(info);
    PreviewConvert(record, kPreviewRecordFields, block, kPreviewLaunchFields);
    uint32_t result = 0;
    LaunchDatabase(dbID, kCodePreview, block, 0, &result);
    PreviewConvert(block, kPreviewLaunchFields, record, kPreviewRecordFields);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgNotifyPreview, StandinExgNotifyPreview)

uint16_t StandinExgAccept(void* socket) {
    if (!socket) return kErrBadParam;
    return AcceptLocalReceive(socket) ? 0 : kErrBadParam;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgAccept, StandinExgAccept)

uint16_t StandinExgConnect(void* socket) {
    Trace("ExgConnect: no library here offers two-way connections", kErrNotSupported);
    return socket ? kErrNotSupported : kErrBadParam;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgConnect, StandinExgConnect)

uint16_t StandinExgRequest(void* socket) {
    Trace("ExgRequest: no library here takes requests", kErrNotSupported);
    return socket ? kErrNotSupported : kErrBadParam;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgRequest, StandinExgRequest)

uint16_t StandinExgControl(void* /*socket*/, uint16_t op, uint32_t /*value*/, void* /*data*/) {
    Trace("ExgControl: no library here has controls; operation", op);
    return kErrBadParam;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgControl, StandinExgControl)

}  // namespace
}  // namespace vantor::os
