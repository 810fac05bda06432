// Walking and listing the databases of the in-memory store: the search by type and creator that
// keeps its place in the caller's search state (system slot 103), the list of databases that a
// launcher shows (510), the open resource databases in search order (116), opening without
// overlays (128, the same as opening: this OS keeps no overlays), a database made from an image in
// memory (73), protecting a database against deletion (78) and the lock state of its records (99).
#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "common/FourCC.h"
#include "common/ResourceDb.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr uint16_t kErrParam = 0x0203;
constexpr uint16_t kErrDatabaseNotProtected = 0x021D;
constexpr size_t kListEntrySize = 52;
constexpr size_t kNameSize = 32;
constexpr uint16_t kAppNameResourceID = 1000;

bool Matches(const DatabaseEntry& db, uint32_t type, uint32_t creator) {
    return (type == 0 || db.type == type) && (creator == 0 || db.creator == creator);
}

// True when another database of the same type and creator has a higher version.
bool Superseded(const DatabaseEntry& db) {
    return FindDatabaseID([&](const DatabaseEntry& other) {
               return other.type == db.type && other.creator == db.creator && other.version > db.version;
           }) != 0;
}

// The next database of that type and creator (0 for either matches any) in the store's order,
// from the place that the search state keeps (word 0: the next index to look at); with
// onlyLatest, only a database that no other of its type and creator outranks by version.
uint16_t StandinDmGetNextDatabaseByTypeCreator(uint8_t newSearch, void* stateP, uint32_t type, uint32_t creator,
                                               uint8_t onlyLatest, uint16_t* cardNo, uint32_t* dbID) {
    if (!stateP) return kErrParam;
    auto* state = static_cast<SysDmSearchState*>(stateP);
    if (newSearch) *state = {};
    const size_t count = DatabaseCount();
    for (size_t i = state->words[0]; i < count; ++i) {
        bool hit = false;
        ReadDatabase(DatabaseIDAt(i), [&](const DatabaseEntry& db) { hit = Matches(db, type, creator); });
        if (!hit) continue;
        const uint32_t id = DatabaseIDAt(i);
        if (onlyLatest) {
            DatabaseEntry copy{};
            ReadDatabase(id, [&](const DatabaseEntry& db) {
                copy.type = db.type;
                copy.creator = db.creator;
                copy.version = db.version;
            });
            if (Superseded(copy)) continue;
        }
        state->words[0] = static_cast<uint32_t>(i + 1);
        if (cardNo) *cardNo = 0;
        if (dbID) *dbID = id;
        return 0;
    }
    state->words[0] = static_cast<uint32_t>(count);
    return dmErrCantFind;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmGetNextDatabaseByTypeCreator, StandinDmGetNextDatabaseByTypeCreator)

// The name a launcher shows for a database: its application-name resource when it has one and the
// caller asks for it, else the database's name.
std::string ShownName(uint32_t id, const std::string& name, bool lookupName) {
    if (!lookupName) return name;
    const uint16_t index =
        OsCall<syssig::DmFindResource>(sysslot::DmFindResource, id, FourCC("tAIN"), kAppNameResourceID, nullptr);
    if (index == 0xFFFF) return name;
    void* h = OsCall<syssig::DmGetResourceIndex>(sysslot::DmGetResourceIndex, id, index);
    if (!h) return name;
    const uint32_t size = OsCall<syssig::MemHandleSize>(sysslot::MemHandleSize, h);
    auto* p = static_cast<const char*>(OsCall<syssig::MemHandleLock>(sysslot::MemHandleLock, h));
    std::string shown = p ? std::string(p, strnlen(p, std::min<size_t>(size, kNameSize - 1))) : std::string();
    OsCall<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, h);
    return shown.empty() ? name : shown;
}

struct ListEntry {
    std::string name;
    uint32_t creator, type, id;
    uint16_t version;
};

// The databases of that type and creator (0 for either matches any), the latest version of each,
// sorted by name, as a handle of 52-byte entries (name, creator at 32, type at 36, version at 40,
// id at 44, in this machine's byte order); false with count 0 and no handle when none matches.
uint8_t StandinSysCreateDataBaseList(uint32_t type, uint32_t creator, uint16_t* count, void** list,
                                     uint8_t lookupName) {
    if (count) *count = 0;
    if (list) *list = nullptr;
    if (!count || !list) return 0;
    std::vector<ListEntry> found;
    FindDatabaseID([&](const DatabaseEntry& db) {
        if (Matches(db, type, creator)) found.push_back({db.name, db.creator, db.type, db.id, db.version});
        return false;
    });
    std::erase_if(found, [&](const ListEntry& e) {
        return std::any_of(found.begin(), found.end(), [&](const ListEntry& other) {
            return other.type == e.type && other.creator == e.creator && other.version > e.version;
        });
    });
    if (found.empty() || found.size() > 0xFFFF) return 0;
    for (ListEntry& e : found) e.name = ShownName(e.id, e.name, lookupName);
    std::stable_sort(found.begin(), found.end(),
                     [](const ListEntry& a, const ListEntry& b) { return strcasecmp(a.name.c_str(), b.name.c_str()) < 0; });
    void* h = OsCall<syssig::MemHandleNew>(sysslot::MemHandleNew, static_cast<uint32_t>(found.size() * kListEntrySize));
    if (!h) return 0;
    auto* p = static_cast<uint8_t*>(OsCall<syssig::MemHandleLock>(sysslot::MemHandleLock, h));
    std::memset(p, 0, found.size() * kListEntrySize);
    for (const ListEntry& e : found) {
        std::memcpy(p, e.name.data(), std::min(e.name.size(), kNameSize - 1));
        std::memcpy(p + 32, &e.creator, 4);
        std::memcpy(p + 36, &e.type, 4);
        std::memcpy(p + 40, &e.version, 2);
        std::memcpy(p + 44, &e.id, 4);
        p += kListEntrySize;
    }
    OsCall<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, h);
    *count = static_cast<uint16_t>(found.size());
    *list = h;
    return 1;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SysCreateDataBaseList, StandinSysCreateDataBaseList)

// The open databases that resource searches walk, the latest opened first: those made as resource
// databases and those that hold resources.
std::vector<uint32_t> OpenResourceDatabases() {
    std::vector<uint32_t> ids;
    for (uint32_t id : OpenDatabases()) {
        bool resourceDb = false;
        ReadDatabase(id, [&](const DatabaseEntry& db) { resourceDb = db.attributes & kResDbAttrResource; });
        if (resourceDb || OsCall<syssig::DmNumResources>(sysslot::DmNumResources, id) > 0) ids.push_back(id);
    }
    return ids;
}

// The open resource database after `dbRef` in search order (0: the first); 0 after the last.
uint32_t StandinDmNextOpenResDatabase(uint32_t dbRef) {
    const std::vector<uint32_t> ids = OpenResourceDatabases();
    if (dbRef == 0) return ids.empty() ? 0 : ids.front();
    auto it = std::find(ids.begin(), ids.end(), dbRef);
    return it == ids.end() || it + 1 == ids.end() ? 0 : *(it + 1);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmNextOpenResDatabase, StandinDmNextOpenResDatabase)

uint32_t StandinDmOpenDBNoOverlay(uint16_t cardNo, uint32_t dbID, uint16_t mode) {
    const uint32_t ref = cardNo == 0 ? OsCall<syssig::DmOpenDatabaseByID>(sysslot::DmOpenDatabaseByID, dbID, mode) : 0;
    SetLastDatabaseError(ref ? 0 : dmErrCantFind);
    return ref;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmOpenDBNoOverlay, StandinDmOpenDBNoOverlay)

// A database made from a file image held in a memory chunk (a locked resource, say): the chunk's
// size bounds the image. A pointer that does not start a chunk is refused, since nothing would
// tell where the image ends.
uint16_t StandinDmCreateDatabaseFromImage(void* image) {
    ChunkInfo info{};
    if (!image || !GetChunkInfo(image, &info)) return kErrParam;
    return CreateDatabaseFromImage(image, info.size, nullptr);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmCreateDatabaseFromImage, StandinDmCreateDatabaseFromImage)

// Counts a protection up, or one down; a protected database cannot be deleted.
uint16_t StandinDmDatabaseProtect(uint16_t cardNo, uint32_t dbID, uint8_t protect) {
    if (cardNo != 0) return dmErrCantFind;
    uint16_t err = 0;
    if (const uint16_t found = ChangeDatabase(StoreIDFromLocalID(dbID), [&](DatabaseEntry& db) {
            if (protect) {
                if (db.protectCount == 0xFFFF) err = kErrParam;
                else ++db.protectCount;
            } else if (db.protectCount == 0) {
                err = kErrDatabaseNotProtected;
            } else {
                --db.protectCount;
            }
        }))
        return found;
    return err;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmDatabaseProtect, StandinDmDatabaseProtect)

// The highest lock count of the database's records, how many records have it, and how many are
// busy; zeros for a reference that names no open database.
void StandinDmGetDatabaseLockState(uint32_t dbRef, uint8_t* highest, uint32_t* count, uint32_t* busy) {
    std::vector<void*> handles;
    uint32_t busyRecords = 0;
    ReadDatabase(dbRef, [&](const DatabaseEntry& db) {
        if (db.openReferences <= 0) return;
        for (const RecordEntry& r : db.records) {
            if (r.handle) handles.push_back(r.handle);
            busyRecords += (r.attributes & kRecordBusy) != 0;
        }
    });
    uint16_t top = 0;
    uint32_t atTop = 0;
    for (void* h : handles) {
        const uint16_t locks = OsCall<syssig::MemHandleLockCount>(sysslot::MemHandleLockCount, h);
        if (locks > top) top = locks, atTop = 0;
        atTop += locks == top;
    }
    if (highest) *highest = static_cast<uint8_t>(std::min<uint16_t>(top, 0xFF));
    if (count) *count = atTop;
    if (busy) *busy = busyRecords;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmGetDatabaseLockState, StandinDmGetDatabaseLockState)

}  // namespace
}  // namespace vantor::os
