// String lists (system slot 568): string `index` (from 0) of a string-list resource ('tSTL': a
// prefix string, a big-endian 16-bit count, then the strings, each zero-terminated), prefixed, is
// copied into the caller's buffer, cut to fit and terminated. The resource is looked for in the open
// databases; the system's own lists that no database here holds are built in. An index past the
// list, or a list found nowhere, gives an empty string.
#include <algorithm>
#include <cstring>
#include <string>

#include "common/FourCC.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

// The system's lists: their prefix is empty.
struct BuiltinList {
    uint16_t id;
    const char* strings[2];
};
constexpr BuiltinList kBuiltinLists[] = {
    // The alert of a system trap that this system does not have (string 1).
    {10052, {"System function", "This application called a system function that is not available"}},
};

// The prefixed string of a list resource's bytes; false when the index is past the list or the
// resource ends early.
bool ListString(const char* p, uint32_t size, uint16_t index, std::string* out) {
    const void* end = std::memchr(p, 0, size);
    if (!end) return false;
    const std::string prefix(p, static_cast<const char*>(end));
    uint32_t at = static_cast<uint32_t>(prefix.size()) + 1;
    if (size < at + 2) return false;
    const uint16_t count = static_cast<uint16_t>((static_cast<uint8_t>(p[at]) << 8) | static_cast<uint8_t>(p[at + 1]));
    at += 2;
    if (index >= count) return false;
    for (uint16_t i = 0;; ++i) {
        const void* stop = at < size ? std::memchr(p + at, 0, size - at) : nullptr;
        if (!stop) return false;
        if (i == index) {
            *out = prefix + std::string(p + at, static_cast<const char*>(stop));
            return true;
        }
        at = static_cast<uint32_t>(static_cast<const char*>(stop) - p) + 1;
    }
}

std::string FindString(uint16_t listID, uint16_t index) {
    std::string text;
    if (void* handle = OsCall<syssig::DmGetResource>(sysslot::DmGetResource, FourCC("tSTL"), listID)) {
        const auto* p = static_cast<const char*>(OsCall<void*(void*)>(sysslot::MemHandleLock, handle));
        const uint32_t size = OsCall<uint32_t(void*)>(sysslot::MemHandleSize, handle);
        const bool found = p && ListString(p, size, index, &text);
        if (p) OsCall<uint16_t(void*)>(sysslot::MemHandleUnlock, handle);
        return found ? text : std::string();
    }
    for (const BuiltinList& list : kBuiltinLists)
        if (list.id == listID && index < std::size(list.strings)) return list.strings[index];
    return text;
}

char* StandinSysStringByIndex(uint16_t listID, uint16_t index, char* text, uint16_t maxSize) {
    if (!text || maxSize == 0) return text;
    const std::string found = FindString(listID, index);
    const size_t n = std::min<size_t>(found.size(), maxSize - 1u);
    std::memcpy(text, found.data(), n);
    text[n] = 0;
    return text;
}
VANTOR_OS_SLOT(SysStringByIndex, StandinSysStringByIndex)

}  // namespace
}  // namespace vantor::os
