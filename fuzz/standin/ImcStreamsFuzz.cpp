// The card-stream readers and writers and the text calls that read a caller's text, as 68K
// callers reach them. Input: one byte of options, then the bytes of the stream (the get procedure
// answers them one by one, then 0). The readers run in turn until the stream ends; the rest of the
// input, as text, goes to the writers and the text calls. Nothing may read past the input, the
// name and value buffers or the fields' maximum.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/module/SystemCalls.h"
#include "common/module/SystemSlots.h"
#include "standin/os/StandinOs.h"

namespace {

using namespace vantor;

template <typename Sig, typename... A>
auto Sys(uint16_t slot, A... args) {
    return reinterpret_cast<Sig*>(os::SystemTable()[slot])(args...);
}

const uint8_t* gData = nullptr;
size_t gSize = 0, gAt = 0;

uint16_t GetChar(uint32_t) { return gAt < gSize ? gData[gAt++] : 0; }

std::string gOut;
void PutString(uint32_t, uint32_t text) { gOut += reinterpret_cast<const char*>(static_cast<uintptr_t>(text)); }

using Get = uint16_t (*)(uint32_t);
using Put = void (*)(uint32_t, uint32_t);

void Free(char* p) {
    if (p) Sys<uint16_t(void*)>(sysslot::MemChunkFree, p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t options = data[0];
    gData = data + 1;
    gSize = size - 1;
    gAt = 0;
    const uint16_t maximum = static_cast<uint16_t>(options & 0x1F);
    uint16_t c = GetChar(0);
    for (unsigned round = 0; c != 0 && round < 1000; ++round) {
        const size_t before = gAt;
        char name[32], value[64];
        uint8_t quoted = 0;
        switch ((options + round) % 5) {
            case 0: Free(Sys<char*(uint32_t, Get, uint16_t*, uint16_t)>(sysslot::ImcReadFieldNoSemicolon, 0u, &GetChar, &c, maximum)); break;
            case 1:
                Free(Sys<char*(uint32_t, Get, uint16_t*, uint8_t, uint8_t, uint16_t)>(
                    sysslot::ImcReadFieldQuotablePrintable, 0u, &GetChar, &c, static_cast<uint8_t>(';'),
                    static_cast<uint8_t>(options & 0x20 ? 1 : 0), maximum));
                break;
            case 2: Sys<void(uint32_t, Get, uint16_t*, char*, char*)>(sysslot::ImcReadPropertyParameter, 0u, &GetChar, &c, name, value); break;
            case 3:
                Sys<void(uint32_t, Get, uint16_t*, char*, uint8_t*)>(sysslot::ImcSkipAllPropertyParameters, 0u, &GetChar, &c,
                                                                     name, &quoted);
                break;
            default: Sys<void(uint32_t, Get, const uint16_t*, uint16_t*)>(286, 0u, &GetChar, nullptr, &c); break;
        }
        if (gAt == before && c != 0) c = GetChar(0);  // a reader that used nothing: go on past the character
    }
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    gOut.clear();
    Sys<void(uint32_t, Put, const char*)>(sysslot::ImcWriteNoSemicolon, 0u, &PutString, text.c_str());
    Sys<void(uint32_t, Put, const char*, uint16_t, uint16_t, uint16_t, uint8_t)>(
        sysslot::ImcWriteQuotedPrintable, 0u, &PutString, text.c_str(), uint16_t{0}, static_cast<uint16_t>(text.size()),
        static_cast<uint16_t>(options & 0x0F), static_cast<uint8_t>(options >> 7));
    Sys<uint8_t(const char*)>(sysslot::ImcStringIsAscii, text.c_str());
    Free(static_cast<char*>(Sys<void*(void*, void*, void*, void*, void*)>(
        sysslot::IntlSel26, const_cast<char*>(text.c_str()), const_cast<char*>(text.c_str()), nullptr,
        const_cast<char*>("x"), nullptr)));
    std::string replaced = text;
    replaced.resize(text.size() + 64);
    Sys<uint16_t(void*, uint16_t, void*, uint16_t)>(sysslot::IntlSel12, replaced.data(),
                                                    static_cast<uint16_t>(text.size() + 63), const_cast<char*>("abc"),
                                                    static_cast<uint16_t>(options % 10));
    SysLocale locale{};
    Sys<uint16_t(const char*, SysLocale*)>(sysslot::OmSel3, text.c_str(), &locale);
    Sys<uint64_t(const char*)>(sysslot::FlpSel2, text.c_str());
    return 0;
}
