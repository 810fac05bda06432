// The exchange manager's sockets and the desktop-link settings, as 68K callers and the transport
// hand them to the stand-in OS (without Kez, so no file is written). Input: steps of a kind byte,
// two bytes of values and a zero-terminated text (the socket's name, or a setting's bytes): put,
// get, send, receive and disconnect on one socket; get and set a numbered setting with the length
// given. Nothing may read past the text or the buffers, and a length answered must fit its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/module/SystemSlots.h"
#include "standin/os/StandinOs.h"

namespace {

using namespace vantor;

template <typename Sig, typename... A>
auto Sys(uint16_t slot, A... args) {
    return reinterpret_cast<Sig*>(os::SystemTable()[slot])(args...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    alignas(4) uint8_t socket[64] = {};
    std::string name;
    char buffer[300];
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t kind = data[at], a = data[at + 1], b = data[at + 2];
        at += 3;
        const size_t end = std::min(size, at + 256);
        const auto* text = reinterpret_cast<const char*>(data + at);
        const size_t n = strnlen(text, end - at);
        std::string value(text, n);
        at += n + (n < end - at ? 1 : 0);
        uint16_t error = 0;
        switch (kind % 7) {
            case 0:  // a socket named by the text (the last one is disconnected first)
                Sys<uint16_t(void*, uint16_t)>(sysslot::ExgDisconnect, socket, uint16_t{1});
                std::memset(socket, 0, sizeof socket);
                name = value;
                {
                    const char* p = name.c_str();
                    std::memcpy(socket + 60, &p, sizeof p);
                }
                break;
            case 1:
                Sys<uint16_t(void*)>(sysslot::ExgPut, socket);
                break;
            case 2:
                Sys<uint16_t(void*)>(sysslot::ExgGet, socket);
                break;
            case 3:
                Sys<uint32_t(void*, void*, uint32_t, uint16_t*)>(sysslot::ExgSend, socket, value.data(),
                                                                 static_cast<uint32_t>(value.size()), &error);
                break;
            case 4:
                if (Sys<uint32_t(void*, void*, uint32_t, uint16_t*)>(sysslot::ExgReceive, socket, buffer, a,
                                                                     &error) > a)
                    std::abort();
                break;
            case 5:
                Sys<uint16_t(void*, uint16_t)>(sysslot::ExgDisconnect, socket, b);
                break;
            case 6: {  // a setting: a is the setting, b's low bit get or set, its other bits the length
                uint16_t length = static_cast<uint16_t>(b >> 1);
                const bool set = b & 1;
                if (set) {
                    length = static_cast<uint16_t>(std::min<size_t>(length, value.size()));
                    Sys<uint16_t(uint16_t, uint16_t, void*, uint16_t*)>(sysslot::DlkControl, uint16_t{2}, a,
                                                                          value.data(), &length);
                } else {
                    const uint16_t room = length;
                    if (Sys<uint16_t(uint16_t, uint16_t, void*, uint16_t*)>(sysslot::DlkControl, uint16_t{1}, a,
                                                                              buffer, &length) == 0 &&
                        length > room)
                        std::abort();
                }
                break;
            }
        }
    }
    // What a socket still holds goes with a disconnect.
    Sys<uint16_t(void*, uint16_t)>(sysslot::ExgDisconnect, socket, uint16_t{1});
    return 0;
}
