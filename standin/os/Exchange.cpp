// Beaming and PIM exchange through the exchange manager (system slots 207, 197, 212, 208, 195).
// The socket's name chooses the library by its scheme:
// - "_beam" or no scheme: an object that an application puts, sends and disconnects goes to Kez's
//   infrared exchange library (export slots 250-264), which spools each object to a file under
//   /tmp;
// - "_pim:APP": a text put, sent and disconnected without error becomes a new record of PIM
//   application APP in Kez's exchange files (215-222), at the lowest free index; "_pim:APP:INDEX"
//   gets that record, whose text the application then receives (its length in the socket);
// - "_local:" (the object's name after the scheme): an object for an application of this device.
//   Its bytes are kept until the sender disconnects without error; then the exchange manager
//   delivers it (ExchangeNotify.cpp) on a socket of its own, which the receiving application
//   accepts and receives from;
// - other schemes are not served (0x150E).
// The socket's library reference records which library took it, its socket reference which PIM
// exchange it is.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "common/module/KezCalls.h"
#include "common/module/KezSlots.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr uint16_t kErrBadParam = 0x150D, kErrNotSupported = 0x150E, kErrIrNotOpen = 0x1502,
                   kErrNotFound = 0x150C, kErrDeviceFull = 0x150A, kErrUnknown = 0x1509;
// The library references the exchange manager gives the sockets of its two libraries.
constexpr uint16_t kIrLibraryRef = 0x4952, kPimLibraryRef = 0x5049, kLocalLibraryRef = 0x4C4F;
// The most an object for this device may hold.
constexpr size_t kMaxLocalObject = 1u << 20;

// The native exchange socket: the library reference leads it; the socket reference at 4, the
// object's length at 16, the name a pointer at 60.
struct ExgSocketHead {
    uint16_t libraryRef;
};
constexpr size_t kSocketRefOffset = 4, kLengthOffset = 16, kNameOffset = 60;
// A PIM record's text, with its terminating zero, fills at most this much of its file.
constexpr uint32_t kPimRecordBytes = 4096;

template <typename Sig>
Sig* Kez(uint16_t slot) {
    ModuleProc* table = KezTable();
    return table ? reinterpret_cast<Sig*>(table[slot]) : nullptr;
}

uint32_t Word(void* socket, size_t offset) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(socket) + offset, 4);
    return v;
}
void SetWord(void* socket, size_t offset, uint32_t v) { std::memcpy(static_cast<uint8_t*>(socket) + offset, &v, 4); }

const char* Name(void* socket) {
    const char* name;
    std::memcpy(&name, static_cast<const uint8_t*>(socket) + kNameOffset, sizeof name);
    return name;
}

// Whether the socket's name is for the infrared library: "_beam:..." or a name without a scheme.
bool ForInfrared(void* socket) {
    const char* name = Name(socket);
    if (!name || name[0] != '_') return true;
    return std::strncmp(name, "_beam:", 6) == 0 || std::strcmp(name, "_beam") == 0;
}

bool Taken(void* socket) { return socket && static_cast<ExgSocketHead*>(socket)->libraryRef == kIrLibraryRef; }

// ---- PIM exchange ----

struct PimExchange {
    uint32_t app = 0;
    bool getting = false;
    std::string text;
    uint32_t offset = 0;  // what the application has received
};
struct PimExchanges {
    std::mutex mutex;
    std::map<uint32_t, PimExchange> open;  // by socket reference
    uint32_t next = 1;
};
PimExchanges& P() {
    static PimExchanges p;
    return p;
}

// "_pim:APP" or "_pim:APP:INDEX" (decimal; the application below 65536, as record ids hold it in
// their high half); false for any other name.
bool ParsePim(void* socket, uint32_t* app, long* index) {
    const char* name = Name(socket);
    if (!name || std::strncmp(name, "_pim:", 5) != 0) return false;
    char* end = nullptr;
    const unsigned long a = std::strtoul(name + 5, &end, 10);
    if (end == name + 5 || a > 0xFFFF) return false;
    *index = -1;
    if (*end == ':') {
        const char* at = end + 1;
        const unsigned long i = std::strtoul(at, &end, 10);
        if (end == at || i >= 0xFFFF) return false;
        *index = static_cast<long>(i);
    }
    if (*end) return false;
    *app = static_cast<uint32_t>(a);
    return true;
}

bool TakenBy(void* socket, uint16_t libraryRef) {
    return socket && static_cast<ExgSocketHead*>(socket)->libraryRef == libraryRef;
}

// Reads record `index` of `app` into `text`; false when there is none.
bool PimRead(uint32_t app, uint16_t index, std::string* text) {
    auto read = Kez<kezsig::PALPimExchangeRead>(kezslot::PALPimExchangeRead);
    if (!read) return false;
    static char buffer[kPimRecordBytes + 1];  // the PIM entries are not meant to run concurrently
    std::memset(buffer, 0, sizeof buffer);
    uint32_t id = 0, out = 0;
    if (read(app, 0, &index, &id, buffer, &out) != 0) return false;
    text->assign(buffer, strnlen(buffer, kPimRecordBytes));
    return true;
}

uint16_t PimStart(void* socket, uint32_t app, long index) {
    PimExchange exchange;
    exchange.app = app;
    if (index >= 0) {
        exchange.getting = true;
        if (!PimRead(app, static_cast<uint16_t>(index), &exchange.text)) return kErrNotFound;
        SetWord(socket, kLengthOffset, static_cast<uint32_t>(exchange.text.size()));
    }
    std::lock_guard lock(P().mutex);
    const uint32_t ref = P().next++;
    P().open[ref] = exchange;
    static_cast<ExgSocketHead*>(socket)->libraryRef = kPimLibraryRef;
    SetWord(socket, kSocketRefOffset, ref);
    return 0;
}

// Writes a record at the lowest index that holds none.
uint16_t PimWrite(uint32_t app, const std::string& text) {
    auto open = Kez<kezsig::PALPimExchangeOpen>(kezslot::PALPimExchangeOpen);
    auto close = Kez<kezsig::PALPimExchangeClose>(kezslot::PALPimExchangeClose);
    auto write = Kez<kezsig::PALPimExchangeWrite>(kezslot::PALPimExchangeWrite);
    if (!open || !close || !write) return kErrNotSupported;
    uint32_t handle = 0;
    open(app, &handle);
    uint16_t index = 0;
    std::string existing;
    while (index < 0xFFFF && PimRead(app, index, &existing)) ++index;
    uint32_t id = 0;
    const uint16_t err = index < 0xFFFF ? write(app, 0, &index, &id, text.c_str()) : 0xFFFF;
    close();
    return err ? kErrUnknown : 0;
}

// ---- objects for this device ----

struct LocalExchange {
    bool receiving = false;  // a socket a receive launch is given, not a sender's
    bool accepted = false;
    std::string data;
    uint32_t offset = 0;  // what the receiving application has received
};
struct LocalExchanges {
    std::mutex mutex;
    std::map<uint32_t, LocalExchange> open;  // by socket reference
    uint32_t next = 1;
};
LocalExchanges& L() {
    static LocalExchanges l;
    return l;
}

bool ForLocal(void* socket) {
    const char* name = Name(socket);
    return name && std::strncmp(name, "_local:", 7) == 0;
}

uint32_t OpenLocal(void* socket, LocalExchange exchange) {
    std::lock_guard lock(L().mutex);
    const uint32_t ref = L().next++;
    L().open[ref] = std::move(exchange);
    static_cast<ExgSocketHead*>(socket)->libraryRef = kLocalLibraryRef;
    SetWord(socket, kSocketRefOffset, ref);
    return ref;
}

// Calls `use` with the socket's local exchange (the registry locked); false when it has none.
template <typename Use>
bool WithLocal(void* socket, Use use) {
    if (!TakenBy(socket, kLocalLibraryRef)) return false;
    std::lock_guard lock(L().mutex);
    auto it = L().open.find(Word(socket, kSocketRefOffset));
    if (it == L().open.end()) return false;
    use(it->second);
    return true;
}

// The sender's object goes to the application that takes it, on a socket of the manager's own
// with the sender's description, type, name, target and go-to fields and the object's length.
uint16_t DeliverLocal(void* sender, std::string data) {
    alignas(4) uint8_t socket[64];
    std::memcpy(socket, sender, sizeof socket);
    SetWord(socket, kLengthOffset, static_cast<uint32_t>(data.size()));
    LocalExchange receive;
    receive.receiving = true;
    receive.data = std::move(data);
    const uint32_t ref = OpenLocal(socket, std::move(receive));
    const uint16_t err = OsCall<uint16_t(void*, uint16_t)>(sysslot::ExgNotifyReceive, static_cast<void*>(socket),
                                                           uint16_t{0});
    std::lock_guard lock(L().mutex);
    L().open.erase(ref);
    return err;
}

uint16_t StandinExgGet(void* socket) {
    uint32_t app;
    long index;
    if (!socket) return kErrBadParam;
    if (!ParsePim(socket, &app, &index) || index < 0) return kErrNotSupported;
    return PimStart(socket, app, index);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgGet, StandinExgGet)

uint32_t StandinExgReceive(void* socket, void* buffer, uint32_t length, uint16_t* error) {
    uint16_t ignored = 0;
    if (!error) error = &ignored;
    *error = socket && buffer ? 0 : kErrBadParam;
    if (*error) return 0;
    uint32_t received = 0;
    if (WithLocal(socket, [&](LocalExchange& e) {
            if (!e.receiving || !e.accepted) {
                *error = kErrBadParam;
                return;
            }
            received = std::min<uint32_t>(length, static_cast<uint32_t>(e.data.size()) - e.offset);
            std::memcpy(buffer, e.data.data() + e.offset, received);
            e.offset += received;
        }))
        return received;
    std::lock_guard lock(P().mutex);
    auto it = TakenBy(socket, kPimLibraryRef) ? P().open.find(Word(socket, kSocketRefOffset)) : P().open.end();
    if (it == P().open.end() || !it->second.getting) {
        *error = kErrNotSupported;
        return 0;
    }
    PimExchange& e = it->second;
    const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(e.text.size()) - e.offset);
    std::memcpy(buffer, e.text.data() + e.offset, n);
    e.offset += n;
    return n;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgReceive, StandinExgReceive)

// ---- the exchange calls ----

uint16_t StandinExgPut(void* socket) {
    if (!socket) return kErrBadParam;
    uint32_t app;
    long index;
    if (ParsePim(socket, &app, &index)) return index < 0 ? PimStart(socket, app, -1) : kErrBadParam;
    if (ForLocal(socket)) {
        uint32_t creator = 0;
        const uint16_t err = OsCall<uint16_t(void*, uint8_t, uint32_t*, char*, uint32_t)>(
            sysslot::ExgGetTargetApplication, socket, uint8_t{0}, &creator, static_cast<char*>(nullptr), uint32_t{0});
        if (err) return err;
        OpenLocal(socket, LocalExchange{});
        return 0;
    }
    if (!ForInfrared(socket)) return kErrNotSupported;
    auto open = Kez<kezsig::PALExgIrLibOpen>(kezslot::PALExgIrLibOpen);
    auto put = Kez<kezsig::PALExgIrLibPut>(kezslot::PALExgIrLibPut);
    if (!open || !put) return kErrNotSupported;
    const uint16_t opened = open();  // the library stays open; a second open answers "already open"
    if (opened && opened != kErrIrNotOpen) return opened;
    const uint16_t err = put(socket);
    if (!err) static_cast<ExgSocketHead*>(socket)->libraryRef = kIrLibraryRef;
    return err;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgPut, StandinExgPut)

uint32_t StandinExgSend(void* socket, void* data, uint32_t length, uint16_t* error) {
    uint16_t ignored = 0;
    if (!error) error = &ignored;
    uint32_t sent = 0;
    if (WithLocal(socket, [&](LocalExchange& e) {
            *error = 0;
            if (e.receiving || (!data && length)) *error = kErrBadParam;
            else if (e.data.size() + length > kMaxLocalObject) *error = kErrDeviceFull;
            if (*error) return;
            e.data.append(static_cast<const char*>(data), length);
            sent = length;
        }))
        return sent;
    if (TakenBy(socket, kPimLibraryRef)) {
        std::lock_guard lock(P().mutex);
        auto it = P().open.find(Word(socket, kSocketRefOffset));
        if (it == P().open.end() || it->second.getting || !data) {
            *error = kErrBadParam;
            return 0;
        }
        std::string& text = it->second.text;
        const uint32_t n = static_cast<uint32_t>(strnlen(static_cast<const char*>(data), length));
        if (text.size() + n >= kPimRecordBytes) {
            *error = kErrDeviceFull;
            return 0;
        }
        text.append(static_cast<const char*>(data), n);
        *error = 0;
        return length;
    }
    auto send = Kez<kezsig::PALExgIrLibSend>(kezslot::PALExgIrLibSend);
    if (!Taken(socket) || !send) {
        *error = socket ? kErrNotSupported : kErrBadParam;
        return 0;
    }
    *error = 0;
    return send(socket, data, length, error);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgSend, StandinExgSend)

uint16_t StandinExgDisconnect(void* socket, uint16_t error) {
    if (TakenBy(socket, kLocalLibraryRef)) {
        LocalExchange e;
        {
            std::lock_guard lock(L().mutex);
            auto it = L().open.find(Word(socket, kSocketRefOffset));
            if (it == L().open.end()) return kErrBadParam;
            // A receive socket stays known until its delivery ends; the sender's goes now.
            if (it->second.receiving) {
                it->second.accepted = false;
                return error;
            }
            e = std::move(it->second);
            L().open.erase(it);
        }
        static_cast<ExgSocketHead*>(socket)->libraryRef = 0;
        return error ? error : DeliverLocal(socket, std::move(e.data));
    }
    if (TakenBy(socket, kPimLibraryRef)) {
        PimExchange e;
        {
            std::lock_guard lock(P().mutex);
            auto it = P().open.find(Word(socket, kSocketRefOffset));
            if (it == P().open.end()) return kErrBadParam;
            e = it->second;
            P().open.erase(it);
        }
        static_cast<ExgSocketHead*>(socket)->libraryRef = 0;
        if (error || e.getting) return error;
        return PimWrite(e.app, e.text);
    }
    auto disconnect = Kez<kezsig::PALExgIrLibDisconnect>(kezslot::PALExgIrLibDisconnect);
    if (!Taken(socket) || !disconnect) return socket ? kErrNotSupported : kErrBadParam;
    return disconnect(socket, error);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgDisconnect, StandinExgDisconnect)

}  // namespace

bool AcceptLocalReceive(void* socket) {
    bool accepted = false;
    WithLocal(socket, [&](LocalExchange& e) {
        if (e.receiving) e.accepted = accepted = true;
    });
    return accepted;
}

}  // namespace vantor::os
