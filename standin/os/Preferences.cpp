// Preferences: an application's preferences (system slots 380, 381, 386, 387) are resources of the
// saved or the unsaved preference database (384), of the application's creator as type and the
// caller's id, holding the version (16 bits, big-endian) and then the preferences' bytes; the
// system's preferences (382, 383, 388, 389) are values kept by the OS, 0 until set.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "common/BigEndian.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr uint16_t kNoPreferenceFound = 0xFFFF;  // -1 as the caller reads it
constexpr uint32_t kVersionBytes = 2;
// The system's preferences record as the OS hands it out: the 68K glue reads its first bytes.
constexpr size_t kSystemPrefsBytes = 512;

uint32_t OpenPreferences(uint8_t saved) {
    return OsCall<uint32_t(uint8_t)>(sysslot::PrefOpenPreferenceDB, saved);
}
void Close(uint32_t ref) { OsCall<syssig::DmCloseDatabase>(sysslot::DmCloseDatabase, ref); }
void* Resource(uint32_t ref, uint32_t creator, uint16_t id) {
    const uint16_t index = OsCall<syssig::DmFindResource>(sysslot::DmFindResource, ref, creator, id, nullptr);
    return index == 0xFFFF ? nullptr : OsCall<syssig::DmGetResourceIndex>(sysslot::DmGetResourceIndex, ref, index);
}

// The version and bytes of an application's preferences; false when there are none.
bool ReadPreferences(uint32_t creator, uint16_t id, uint8_t saved, uint16_t* version, std::vector<uint8_t>* bytes) {
    const uint32_t ref = OpenPreferences(saved);
    if (!ref) return false;
    void* h = Resource(ref, creator, id);
    const uint32_t size = h ? OsCall<syssig::MemHandleSize>(sysslot::MemHandleSize, h) : 0;
    const bool found = size >= kVersionBytes;
    if (found) {
        auto* p = static_cast<const uint8_t*>(OsCall<syssig::MemHandleLock>(sysslot::MemHandleLock, h));
        *version = ReadBE16(p);
        bytes->assign(p + kVersionBytes, p + size);
        OsCall<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, h);
    }
    Close(ref);
    return found;
}

void WritePreferences(uint32_t creator, uint16_t id, int16_t version, const void* prefs, uint16_t size,
                      uint8_t saved) {
    const uint32_t ref = OpenPreferences(saved);
    if (!ref) return;
    const uint32_t total = kVersionBytes + (prefs ? size : 0);
    void* h = Resource(ref, creator, id);
    h = h ? OsCall<syssig::DmResizeResource>(sysslot::DmResizeResource, h, total)
          : OsCall<syssig::DmNewResource>(sysslot::DmNewResource, ref, creator, id, total);
    if (h) {
        std::vector<uint8_t> bytes(total);
        WriteBE16(bytes.data(), static_cast<uint16_t>(version));
        if (prefs && size) std::memcpy(bytes.data() + kVersionBytes, prefs, size);
        void* p = OsCall<syssig::MemHandleLock>(sysslot::MemHandleLock, h);
        OsCall<syssig::DmWrite>(sysslot::DmWrite, p, 0u, static_cast<const void*>(bytes.data()), total);
        OsCall<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, h);
    } else {
        OsCall<syssig::SysTrace>(sysslot::SysTrace, uint16_t{0}, "standin/os: no room for the preferences of 0x%lx",
                                 static_cast<unsigned long>(creator));
    }
    Close(ref);
}

// The version, or -1 when there are none. *size gives the buffer's size (no buffer: 0) and
// answers the preferences' size; as many bytes as fit are copied.
uint16_t StandinPrefGetAppPreferences(uint32_t creator, uint16_t id, void* prefs, uint16_t* size, uint8_t saved) {
    uint16_t version = 0;
    std::vector<uint8_t> bytes;
    if (!ReadPreferences(creator, id, saved, &version, &bytes)) return kNoPreferenceFound;
    if (size) {
        if (prefs && !bytes.empty()) std::memcpy(prefs, bytes.data(), std::min<size_t>(*size, bytes.size()));
        *size = static_cast<uint16_t>(std::min<size_t>(bytes.size(), 0xFFFF));
    }
    return version;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PrefGetAppPreferences, StandinPrefGetAppPreferences)

void StandinPrefSetAppPreferences(uint32_t creator, uint16_t id, int16_t version, const void* prefs, uint16_t size,
                                  uint8_t saved) {
    WritePreferences(creator, id, version, prefs, size, saved);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PrefSetAppPreferences, StandinPrefSetAppPreferences)

// The first form: the saved preferences of id 0, found only with the version asked for.
uint8_t StandinPrefGetAppPreferencesV10(uint32_t creator, int16_t version, void* prefs, uint16_t size) {
    uint16_t stored = 0;
    std::vector<uint8_t> bytes;
    if (!ReadPreferences(creator, 0, 1, &stored, &bytes) || stored != static_cast<uint16_t>(version)) return 0;
    if (prefs) std::memcpy(prefs, bytes.data(), std::min<size_t>(size, bytes.size()));
    return 1;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PrefGetAppPreferencesV10, StandinPrefGetAppPreferencesV10)

void StandinPrefSetAppPreferencesV10(uint32_t creator, int16_t version, const void* prefs, uint16_t size) {
    WritePreferences(creator, 0, version, prefs, size, 1);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PrefSetAppPreferencesV10, StandinPrefSetAppPreferencesV10)

uint32_t StandinPrefOpenPreferenceDBV10() { return OpenPreferences(1); }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PrefOpenPreferenceDBV10, StandinPrefOpenPreferenceDBV10)

struct SystemPreferences {
    std::mutex mutex;
    std::map<uint8_t, uint32_t> values;
    uint8_t record[kSystemPrefsBytes] = {};
};
SystemPreferences& Sp() {
    static SystemPreferences prefs;
    return prefs;
}

uint32_t StandinPrefGetPreference(uint8_t choice) {
    std::lock_guard lock(Sp().mutex);
    auto it = Sp().values.find(choice);
    return it == Sp().values.end() ? 0 : it->second;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PrefGetPreference, StandinPrefGetPreference)

void StandinPrefSetPreference(uint8_t choice, uint32_t value) {
    std::lock_guard lock(Sp().mutex);
    Sp().values[choice] = value;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PrefSetPreference, StandinPrefSetPreference)

void StandinPrefGetPreferences(void* record) {
    if (!record) return;
    std::lock_guard lock(Sp().mutex);
    std::memcpy(record, Sp().record, sizeof Sp().record);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PrefGetPreferences, StandinPrefGetPreferences)

void StandinPrefSetPreferences(const void* record) {
    if (!record) return;
    std::lock_guard lock(Sp().mutex);
    std::memcpy(Sp().record, record, sizeof Sp().record);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PrefSetPreferences, StandinPrefSetPreferences)

}  // namespace
}  // namespace vantor::os
