// The exchange manager's registry: which applications take which kinds of data (system slots
// 209, 210), the default application of a type (213, 198), the applications and the types
// registered (199, 200), and the application that would receive a socket's object (201).
//
// A registration names a creator, a kind (a file extension, a MIME type, a creator code, a URL
// scheme, or any other 16-bit id) and one type of that kind; types travel as tab-separated lists
// and compare without regard to case. The applications of a type come in the order they
// registered, with the default first.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/FourCC.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr uint16_t kErrNoReceiver = 0x1503, kErrNotFound = 0x150C, kErrBadParam = 0x150D, kErrMemory = 0x150A;
constexpr uint16_t kKindCreator = 0xFFFB;  // the type is a 32-bit creator code, not text
constexpr uint16_t kKindType = 0xFFFE;     // MIME types
constexpr uint16_t kKindExtension = 0xFFFF;
constexpr char kSeparator = '\t';
constexpr size_t kMaxTypeText = 4096;  // the longest type list taken from a caller
// The native socket: the target creator at 8, the type and name pointers at 56 and 60.
constexpr size_t kTargetOffset = 8, kTypeOffset = 56, kNameOffset = 60;

struct Registration {
    uint32_t creator;
    uint16_t kind;
    std::string type;  // lower case
    std::string description;
    uint16_t flags;
};

struct Registry {
    std::mutex mutex;
    std::vector<Registration> registrations;
    std::map<std::pair<uint16_t, std::string>, uint32_t> defaults;
};
Registry& R() {
    static Registry registry;
    return registry;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A creator code's text: its four characters.
std::string CreatorText(uint32_t code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) text[static_cast<size_t>(i)] = static_cast<char>(code >> (24 - 8 * i));
    return text;
}

// The type argument as text: for the creator-code kind a native 32-bit code.
std::string TypeText(uint16_t kind, const char* type) {
    if (!type) return {};
    if (kind == kKindCreator) {
        uint32_t code;
        std::memcpy(&code, type, 4);
        return Lower(CreatorText(code));
    }
    return Lower(std::string(type, strnlen(type, kMaxTypeText)));
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find(kSeparator, at), text.size());
        parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// Replaces the creator's registrations of that kind with the listed types.
uint16_t Register(uint32_t creator, uint16_t kind, const char* types, const char* descriptions, uint16_t flags) {
    if (creator == 0) return kErrBadParam;
    std::vector<std::string> names;
    if (kind == kKindCreator) {
        if (types) names.push_back(TypeText(kind, types));
    } else if (types && *types) {
        names = Split(TypeText(kind, types));
    }
    const std::vector<std::string> texts =
        descriptions ? Split(std::string(descriptions, strnlen(descriptions, kMaxTypeText))) : std::vector<std::string>{};
    std::lock_guard lock(R().mutex);
    std::erase_if(R().registrations, [&](const Registration& r) { return r.creator == creator && r.kind == kind; });
    for (size_t i = 0; i < names.size(); ++i)
        if (!names[i].empty())
            R().registrations.push_back({creator, kind, names[i], i < texts.size() ? texts[i] : std::string(), flags});
    return 0;
}

uint16_t StandinExgRegisterData(uint32_t creator, uint16_t kind, const char* types) {
    return Register(creator, kind, types, nullptr, 0);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgRegisterData, StandinExgRegisterData)

uint16_t StandinExgRegisterDatatype(uint32_t creator, uint16_t kind, const char* types, const char* descriptions,
                                    uint16_t flags) {
    return Register(creator, kind, types, descriptions, flags);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgRegisterDatatype, StandinExgRegisterDatatype)

// Makes `creator` the default application of one type (0: no default, the first registered).
uint16_t StandinExgSetDefaultApplication(uint32_t creator, uint16_t kind, const char* type) {
    if (!type) return kErrBadParam;
    const std::string key = TypeText(kind, type);
    std::lock_guard lock(R().mutex);
    if (creator) R().defaults[{kind, key}] = creator;
    else R().defaults.erase({kind, key});
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgSetDefaultApplication, StandinExgSetDefaultApplication)

// The registrations for one type, the default's first (with the registry locked).
std::vector<Registration> ApplicationsFor(uint16_t kind, const std::string& type) {
    std::vector<Registration> found;
    for (const Registration& r : R().registrations)
        if (r.kind == kind && r.type == type) found.push_back(r);
    auto it = R().defaults.find({kind, type});
    if (it != R().defaults.end()) {
        auto d = std::find_if(found.begin(), found.end(), [&](const Registration& r) { return r.creator == it->second; });
        if (d != found.end()) std::rotate(found.begin(), d, d + 1);
        else found.insert(found.begin(), Registration{it->second, kind, type, {}, 0});
    }
    return found;
}

uint16_t StandinExgGetDefaultApplication(uint32_t* creator, uint16_t kind, const char* type) {
    if (!creator || !type) return kErrBadParam;
    std::lock_guard lock(R().mutex);
    const std::vector<Registration> found = ApplicationsFor(kind, TypeText(kind, type));
    if (found.empty()) return kErrNotFound;
    *creator = found.front().creator;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgGetDefaultApplication, StandinExgGetDefaultApplication)

// A copy of `text` with its zero in a new chunk of the dynamic heap, which the caller frees.
char* NewText(const std::string& text) {
    auto* p = static_cast<char*>(OsCall<syssig::MemPtrNew>(sysslot::MemPtrNew, static_cast<uint32_t>(text.size() + 1)));
    if (p) std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

// An application's name: its database's, else its creator code.
std::string ApplicationName(uint32_t creator) {
    std::string name;
    const uint32_t appl = FourCC("appl");
    FindDatabaseID([&](const DatabaseEntry& db) {
        if (db.creator != creator || db.type != appl) return false;
        name = db.name;
        return true;
    });
    return name.empty() ? CreatorText(creator) : name;
}

std::string Join(const std::vector<std::string>& parts) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? std::string(1, kSeparator) : std::string()) + parts[i];
    return text;
}

// The applications registered for one type: their creators (an array in a new chunk), count,
// names and descriptions (tab-separated texts in new chunks), each only where asked for; none
// registered gives a count of 0 and no chunks.
uint16_t StandinExgGetRegisteredApplications(uint32_t** creators, uint32_t* count, char** names, char** descriptions,
                                             uint16_t kind, const char* type) {
    if (!type) return kErrBadParam;
    std::vector<Registration> found;
    {
        std::lock_guard lock(R().mutex);
        found = ApplicationsFor(kind, TypeText(kind, type));
    }
    if (creators) *creators = nullptr;
    if (names) *names = nullptr;
    if (descriptions) *descriptions = nullptr;
    if (count) *count = static_cast<uint32_t>(found.size());
    if (found.empty()) return 0;
    std::vector<std::string> nameList, descriptionList;
    for (const Registration& r : found) {
        nameList.push_back(ApplicationName(r.creator));
        descriptionList.push_back(r.description);
    }
    if (creators) {
        auto* list = static_cast<uint32_t*>(
            OsCall<syssig::MemPtrNew>(sysslot::MemPtrNew, static_cast<uint32_t>(4 * found.size())));
        if (!list) return kErrMemory;
        for (size_t i = 0; i < found.size(); ++i) list[i] = found[i].creator;
        *creators = list;
    }
    if (names && !(*names = NewText(Join(nameList)))) return kErrMemory;
    if (descriptions && !(*descriptions = NewText(Join(descriptionList)))) return kErrMemory;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgGetRegisteredApplications, StandinExgGetRegisteredApplications)

// Every type registered of one kind, once each, as a tab-separated text in a new chunk with its
// size (zero included); none: no chunk and size 0.
uint16_t StandinExgGetRegisteredTypes(char** types, uint32_t* size, uint16_t kind) {
    if (!types || !size) return kErrBadParam;
    std::vector<std::string> found;
    {
        std::lock_guard lock(R().mutex);
        for (const Registration& r : R().registrations)
            if (r.kind == kind && std::find(found.begin(), found.end(), r.type) == found.end()) found.push_back(r.type);
    }
    *types = nullptr;
    *size = 0;
    if (found.empty()) return 0;
    const std::string text = Join(found);
    if (!(*types = NewText(text))) return kErrMemory;
    *size = static_cast<uint32_t>(text.size() + 1);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgGetRegisteredTypes, StandinExgGetRegisteredTypes)

// The application that would receive the socket's object: its target creator when set, else the
// default application of its MIME type, else that of its name's extension; with the registered
// description of that type (empty for none) in `description`.
uint16_t StandinExgGetTargetApplication(void* socket, uint8_t /*unwrap*/, uint32_t* creator, char* description,
                                        uint32_t descriptionSize) {
    if (!socket || !creator) return kErrBadParam;
    auto* bytes = static_cast<uint8_t*>(socket);
    uint32_t target;
    const char *type, *name;
    std::memcpy(&target, bytes + kTargetOffset, 4);
    std::memcpy(&type, bytes + kTypeOffset, sizeof type);
    std::memcpy(&name, bytes + kNameOffset, sizeof name);
    std::string text;
    if (!target) {
        std::lock_guard lock(R().mutex);
        std::vector<Registration> found;
        if (type && *type) found = ApplicationsFor(kKindType, TypeText(kKindType, type));
        if (found.empty() && name) {
            const char* dot = std::strrchr(name, '.');
            if (dot && dot[1]) found = ApplicationsFor(kKindExtension, TypeText(kKindExtension, dot + 1));
        }
        if (!found.empty()) {
            target = found.front().creator;
            text = found.front().description;
        }
    }
    if (!target) return kErrNoReceiver;
    *creator = target;
    if (description && descriptionSize) {
        const size_t n = std::min<size_t>(text.size(), descriptionSize - 1);
        std::memcpy(description, text.data(), n);
        description[n] = 0;
    }
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgGetTargetApplication, StandinExgGetTargetApplication)

}  // namespace

void ResetExchangeRegistry() {
    std::lock_guard lock(R().mutex);
    R().registrations.clear();
    R().defaults.clear();
}

}  // namespace vantor::os
