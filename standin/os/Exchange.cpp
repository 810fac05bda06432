// Beaming through the exchange manager (system slots 207, 212, 195): an object that an application
// puts, sends and disconnects goes to Kez's infrared exchange library (export slots 250-264),
// which spools each object to a file under /tmp. The socket's name chooses the library by its
// scheme: "_beam" or no scheme is the infrared library; other schemes are not served (0x150E).
// The socket's library reference records that the infrared library took the object.
#include <cstdint>
#include <cstring>

#include "common/module/KezSlots.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr uint16_t kErrBadParam = 0x150D, kErrNotSupported = 0x150E, kErrIrNotOpen = 0x1502;
// The library reference the exchange manager gives the infrared library's sockets.
constexpr uint16_t kIrLibraryRef = 0x4952;

// The native exchange socket: the library reference leads it, the name is a pointer at 60.
struct ExgSocketHead {
    uint16_t libraryRef;
};
constexpr size_t kNameOffset = 60;

using IrOpenProc = uint16_t();
using IrPutProc = uint16_t(void* socket);
using IrSendProc = uint32_t(void* socket, const void* data, uint32_t length, uint16_t* error);
using IrDisconnectProc = uint16_t(void* socket, uint16_t error);

template <typename Sig>
Sig* Kez(uint16_t slot) {
    ModuleProc* table = KezTable();
    return table ? reinterpret_cast<Sig*>(table[slot]) : nullptr;
}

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

uint16_t StandinExgPut(void* socket) {
    if (!socket) return kErrBadParam;
    if (!ForInfrared(socket)) return kErrNotSupported;
    auto open = Kez<IrOpenProc>(kezslot::PALExgIrLibOpen);
    auto put = Kez<IrPutProc>(kezslot::PALExgIrLibPut);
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
    auto send = Kez<IrSendProc>(kezslot::PALExgIrLibSend);
    if (!Taken(socket) || !send) {
        *error = socket ? kErrNotSupported : kErrBadParam;
        return 0;
    }
    *error = 0;
    return send(socket, data, length, error);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgSend, StandinExgSend)

uint16_t StandinExgDisconnect(void* socket, uint16_t error) {
    auto disconnect = Kez<IrDisconnectProc>(kezslot::PALExgIrLibDisconnect);
    if (!Taken(socket) || !disconnect) return socket ? kErrNotSupported : kErrBadParam;
    return disconnect(socket, error);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgDisconnect, StandinExgDisconnect)

}  // namespace
}  // namespace vantor::os
