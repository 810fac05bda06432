// The connection manager: named connection profiles held in memory for the OS's life.
//
// A profile has an id (32-bit, never reused), a name, the fixed fields of the older calls (port,
// speed, volume, handshake, init and reset strings, modem and pulse flags) and a set of settings
// keyed by parameter id. The parameter id's bits 0x7800 give a setting's kind as its callers
// convert it (0x1800 a 32-bit value, 0x1000 a 16-bit value, 0 a Boolean byte, 0x07FF with kind 0 a
// 32-bit value, others bytes as given); bit 0x4000 asks for the bytes unconverted and is not part of
// the key. Parameter kCncParamName is the profile's name (a zero-ended text).
//
// Selectors of the dispatch (system slots): 0 (391) starts the manager, 1 (43) gets a setting, 2 (44)
// sets one, 3 (37) creates a profile, 4 (42) deletes one, 5 (39) finds one by name, 6 (35) and 7 (36)
// get and set the current profile, 8 (38) gives the id at an index, 9 (40) the index of an id,
// 10 (34) the count, 11 (41) and 12 (33) open and close the profile store, 13 (393) checks that an
// id names a profile, 14 (394) copies a profile to a new id, 15 (390) restores the store as it was
// at start (empty) and 16 (392) saves it (it lives in memory: nothing to write).
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr uint16_t kCncErrBadParam = 0x1F01;
constexpr uint16_t kCncErrNotFound = 0x1F02;
constexpr uint16_t kCncErrExists = 0x1F03;
constexpr uint16_t kCncErrNoSetting = 0x1F04;
constexpr uint16_t kCncErrBufferTooSmall = 0x1F05;
constexpr uint16_t kCncErrMemory = 0x1F06;

constexpr uint16_t kParamRaw = 0x4000;
constexpr uint16_t kCncParamName = 0x2001;
// Longest name and strings of a profile, their ending zero included.
constexpr size_t kNameSize = 32;
constexpr size_t kStringSize = 64;
constexpr size_t kMaxProfiles = 256;
constexpr size_t kMaxSettingSize = 1024;

struct Profile {
    uint32_t id = 0;
    std::string name;
    uint32_t port = 0, speed = 0;
    uint16_t volume = 0, handshake = 0;
    std::string init, reset;
    uint8_t isModem = 0, pulse = 0;
    std::map<uint16_t, std::vector<uint8_t>> settings;
};

struct Store {
    std::mutex mutex;
    std::vector<Profile> profiles;  // in the order they were made
    uint32_t nextId = 1;
    uint32_t current = 0;
};

Store& S() {
    static Store s;
    return s;
}

Profile* ById(Store& s, uint32_t id) {
    for (Profile& p : s.profiles)
        if (p.id == id) return &p;
    return nullptr;
}

Profile* ByName(Store& s, const char* name) {
    if (strnlen(name, kNameSize) >= kNameSize) return nullptr;
    for (Profile& p : s.profiles)
        if (p.name == name) return &p;
    return nullptr;
}

bool Fits(const char* text, size_t size) { return !text || strnlen(text, size) < size; }

void CopyOut(char* to, const std::string& text) {
    if (to) std::memcpy(to, text.c_str(), text.size() + 1);
}

// ---- the older calls: profiles by name ----

uint16_t StandinCncAddProfile(const char* name, uint32_t port, uint32_t speed, uint16_t volume, uint16_t handshake,
                              const char* init, const char* reset, uint8_t isModem, uint8_t pulse) {
    if (!name || !*name || !Fits(name, kNameSize) || !Fits(init, kStringSize) || !Fits(reset, kStringSize))
        return kCncErrBadParam;
    Store& s = S();
    std::lock_guard lock(s.mutex);
    Profile* p = ByName(s, name);
    if (!p) {
        if (s.profiles.size() >= kMaxProfiles) return kCncErrMemory;
        s.profiles.push_back({});
        p = &s.profiles.back();
        p->id = s.nextId++;
        p->name = name;
    }
    p->port = port;
    p->speed = speed;
    p->volume = volume;
    p->handshake = handshake;
    p->init = init ? init : "";
    p->reset = reset ? reset : "";
    p->isModem = isModem;
    p->pulse = pulse;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::CncAddProfile, StandinCncAddProfile)

uint16_t StandinCncDeleteProfile(const char* name) {
    if (!name) return kCncErrBadParam;
    Store& s = S();
    std::lock_guard lock(s.mutex);
    auto it = std::find_if(s.profiles.begin(), s.profiles.end(), [&](const Profile& p) { return p.name == name; });
    if (it == s.profiles.end()) return kCncErrNotFound;
    if (s.current == it->id) s.current = 0;
    s.profiles.erase(it);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::CncDeleteProfile, StandinCncDeleteProfile)

// A profile's fields by name (no name: the current profile). The strings go to the caller's
// buffers, which hold 64 bytes; a null buffer skips its string.
uint16_t StandinCncGetProfileInfo(const char* name, uint32_t* port, uint32_t* speed, uint16_t* volume,
                                  uint16_t* handshake, char* init, char* reset, uint8_t* isModem, uint8_t* pulse) {
    Store& s = S();
    std::lock_guard lock(s.mutex);
    Profile* p = name ? ByName(s, name) : ById(s, s.current);
    if (!p) return kCncErrNotFound;
    if (port) *port = p->port;
    if (speed) *speed = p->speed;
    if (volume) *volume = p->volume;
    if (handshake) *handshake = p->handshake;
    CopyOut(init, p->init);
    CopyOut(reset, p->reset);
    if (isModem) *isModem = p->isModem;
    if (pulse) *pulse = p->pulse;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::CncGetProfileInfo, StandinCncGetProfileInfo)

// The profiles' names: one new chunk that holds the list of name addresses followed by the names
// (the caller frees the chunk); no profiles: no chunk and count 0.
uint16_t StandinCncGetProfileList(uint32_t** list, uint16_t* count) {
    if (!list || !count) return kCncErrBadParam;
    Store& s = S();
    std::lock_guard lock(s.mutex);
    *list = nullptr;
    *count = 0;
    if (s.profiles.empty()) return 0;
    size_t size = 4 * s.profiles.size();
    for (const Profile& p : s.profiles) size += p.name.size() + 1;
    auto* chunk = static_cast<uint8_t*>(OsCall<syssig::MemPtrNew>(sysslot::MemPtrNew, static_cast<uint32_t>(size)));
    if (!chunk) return kCncErrMemory;
    auto* entries = reinterpret_cast<uint32_t*>(chunk);
    char* text = reinterpret_cast<char*>(chunk + 4 * s.profiles.size());
    for (size_t i = 0; i < s.profiles.size(); ++i) {
        std::memcpy(text, s.profiles[i].name.c_str(), s.profiles[i].name.size() + 1);
        entries[i] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text));
        text += s.profiles[i].name.size() + 1;
    }
    *list = entries;
    *count = static_cast<uint16_t>(s.profiles.size());
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::CncGetProfileList, StandinCncGetProfileList)

// ---- the dispatch: profiles by id and their settings ----

uint16_t StandinCncMgrStart() { return 0; }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::CncMgrSel0, StandinCncMgrStart)

// A setting's value into `buffer` (size in *size, the value's size out). A null buffer asks only
// for the size; a buffer too small answers kCncErrBufferTooSmall with the size needed.
uint16_t StandinCncProfileSettingGet(uint32_t id, uint16_t param, void* buffer, uint16_t* size) {
    if (!size) return kCncErrBadParam;
    Store& s = S();
    std::lock_guard lock(s.mutex);
    Profile* p = ById(s, id);
    if (!p) return kCncErrNotFound;
    const uint16_t key = param & ~kParamRaw;
    std::vector<uint8_t> value;
    if (key == kCncParamName) {
        value.assign(p->name.begin(), p->name.end());
        value.push_back(0);
    } else {
        auto it = p->settings.find(key);
        if (it == p->settings.end()) return kCncErrNoSetting;
        value = it->second;
    }
    const uint16_t room = *size;
    *size = static_cast<uint16_t>(value.size());
    if (!buffer) return 0;
    if (room < value.size()) return kCncErrBufferTooSmall;
    std::memcpy(buffer, value.data(), value.size());
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::CncMgrSel1, StandinCncProfileSettingGet)

uint16_t StandinCncProfileSettingSet(uint32_t id, uint16_t param, void* buffer, uint16_t size) {
    if ((!buffer && size) || size > kMaxSettingSize) return kCncErrBadParam;
    const uint16_t key = param & ~kParamRaw;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    Store& s = S();
    std::lock_guard lock(s.mutex);
    Profile* p = ById(s, id);
    if (!p) return kCncErrNotFound;
    if (key == kCncParamName) {
        const char* name = static_cast<const char*>(buffer);
        if (!name || !size || strnlen(name, size) == size || strnlen(name, size) >= kNameSize || !*name)
            return kCncErrBadParam;
        Profile* other = ByName(s, name);
        if (other && other != p) return kCncErrExists;
        p->name = name;
        return 0;
    }
    p->settings[key].assign(bytes, bytes + size);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::CncMgrSel2, StandinCncProfileSettingSet)

// A new profile without a name or settings.
uint16_t StandinCncProfileCreate(uint32_t* id) {
    if (!id) return kCncErrBadParam;
    Store& s = S();
    std::lock_guard lock(s.mutex);
    if (s.profiles.size() >= kMaxProfiles) return kCncErrMemory;
    s.profiles.push_back({});
    s.profiles.back().id = *id = s.nextId++;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::CncMgrSel3, StandinCncProfileCreate)

uint16_t StandinCncProfileDelete(uint32_t id) {
    Store& s = S();
    std::lock_guard lock(s.mutex);
    auto it = std::find_if(s.profiles.begin(), s.profiles.end(), [&](const Profile& p) { return p.id == id; });
    if (it == s.profiles.end()) return kCncErrNotFound;
    if (s.current == id) s.current = 0;
    s.profiles.erase(it);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::CncMgrSel4, StandinCncProfileDelete)

uint16_t StandinCncProfileLocate(void* nameP, uint32_t* id) {
    const char* name = static_cast<const char*>(nameP);
    if (!name || !id) return kCncErrBadParam;
    Store& s = S();
    std::lock_guard lock(s.mutex);
    Profile* p = ByName(s, name);
    if (!p) return kCncErrNotFound;
    *id = p->id;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::CncMgrSel5, StandinCncProfileLocate)

uint16_t StandinCncProfileGetCurrent(uint32_t* id) {
    if (!id) return kCncErrBadParam;
    Store& s = S();
    std::lock_guard lock(s.mutex);
    if (!ById(s, s.current)) return kCncErrNotFound;
    *id = s.current;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::CncMgrSel6, StandinCncProfileGetCurrent)

uint16_t StandinCncProfileSetCurrent(uint32_t id) {
    Store& s = S();
    std::lock_guard lock(s.mutex);
    if (!ById(s, id)) return kCncErrNotFound;
    s.current = id;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::CncMgrSel7, StandinCncProfileSetCurrent)

uint16_t StandinCncProfileGetIdAt(uint16_t index, uint32_t* id) {
    if (!id) return kCncErrBadParam;
    Store& s = S();
    std::lock_guard lock(s.mutex);
    if (index >= s.profiles.size()) return kCncErrNotFound;
    *id = s.profiles[index].id;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::CncMgrSel8, StandinCncProfileGetIdAt)

uint16_t StandinCncProfileGetIndex(uint32_t id, uint16_t* index) {
    if (!index) return kCncErrBadParam;
    Store& s = S();
    std::lock_guard lock(s.mutex);
    for (size_t i = 0; i < s.profiles.size(); ++i)
        if (s.profiles[i].id == id) {
            *index = static_cast<uint16_t>(i);
            return 0;
        }
    return kCncErrNotFound;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::CncMgrSel9, StandinCncProfileGetIndex)

uint16_t StandinCncProfileCount(uint16_t* count) {
    if (!count) return kCncErrBadParam;
    Store& s = S();
    std::lock_guard lock(s.mutex);
    *count = static_cast<uint16_t>(s.profiles.size());
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::CncMgrSel10, StandinCncProfileCount)

// The store lives in memory and is always open: opening and closing it succeed.
uint16_t StandinCncProfileOpenStore() { return 0; }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::CncMgrSel11, StandinCncProfileOpenStore)
uint16_t StandinCncProfileCloseStore() { return 0; }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::CncMgrSel12, StandinCncProfileCloseStore)

uint16_t StandinCncProfileCheck(uint32_t id) {
    Store& s = S();
    std::lock_guard lock(s.mutex);
    return ById(s, id) ? 0 : kCncErrNotFound;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::CncMgrSel13, StandinCncProfileCheck)

// A copy of a profile under a new id, without a name (names stay unique).
uint16_t StandinCncProfileCopy(uint32_t id, uint32_t* newId) {
    if (!newId) return kCncErrBadParam;
    Store& s = S();
    std::lock_guard lock(s.mutex);
    Profile* p = ById(s, id);
    if (!p) return kCncErrNotFound;
    if (s.profiles.size() >= kMaxProfiles) return kCncErrMemory;
    Profile copy = *p;
    copy.name.clear();
    copy.id = *newId = s.nextId++;
    s.profiles.push_back(std::move(copy));
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::CncMgrSel14, StandinCncProfileCopy)

uint16_t StandinCncRestoreDefaults() {
    Store& s = S();
    std::lock_guard lock(s.mutex);
    s.profiles.clear();
    s.current = 0;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::CncMgrSel15, StandinCncRestoreDefaults)

uint16_t StandinCncSave() { return 0; }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::CncMgrSel16, StandinCncSave)

}  // namespace
}  // namespace vantor::os
