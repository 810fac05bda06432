// Database information and open references of the store: the information of a database
// by id (system slot 75) or by card and id (76, with dates, modification number and blocks), finding one by name, creator and type (90), opening by id (122), the
// identity of an open reference (124), deleting (82), attributes (148), the calling task's current
// application's database (512) and resources searched in its open databases (96, 105).
#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include "standin/os/DatabaseStore.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

uint16_t StandinDmDatabaseInfoByID(uint32_t dbID, char* name, uint16_t* attributes, uint16_t* version,
                                   uint32_t* creationDate, uint32_t* type, uint32_t* creator) {
    dbID = StoreIDFromLocalID(dbID);  // as slot 87 answers it, too
    bool found = ReadDatabase(dbID, [&](const DatabaseEntry& db) {
        if (name) {
            size_t n = std::min<size_t>(db.name.size(), 31);
            std::memcpy(name, db.name.data(), n);
            name[n] = 0;
        }
        if (attributes) *attributes = db.attributes;
        if (version) *version = db.version;
        if (creationDate) *creationDate = db.created;
        if (type) *type = db.type;
        if (creator) *creator = db.creator;
    });
    return found ? 0 : dmErrCantFind;
}
VANTOR_OS_SLOT(DmDatabaseInfoByID, StandinDmDatabaseInfoByID)

// The information of a database named by card and id (slot 76), as the device shell's database
// directory asks for it; a block's local id is its handle's (made on first asking).
uint16_t StandinDmDatabaseInfo(uint16_t cardNo, uint32_t dbID, char* name, uint16_t* attributes, uint16_t* version,
                               uint32_t* created, uint32_t* modified, uint32_t* backedUp, uint32_t* modNum,
                               uint32_t* appInfoID, uint32_t* sortInfoID, uint32_t* type, uint32_t* creator) {
    if (cardNo != 0) return dmErrCantFind;
    const uint16_t err = StandinDmDatabaseInfoByID(dbID, name, attributes, version, created, type, creator);
    if (err != 0) return err;
    dbID = StoreIDFromLocalID(dbID);
    ReadDatabase(dbID, [&](const DatabaseEntry& db) {
        if (modified) *modified = db.modified;
        if (backedUp) *backedUp = db.backedUp;
        if (modNum) *modNum = db.modificationNumber;
    });
    if (appInfoID) *appInfoID = AppInfoLocalID(dbID);
    if (sortInfoID) *sortInfoID = SortInfoLocalID(dbID);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmDatabaseInfo, StandinDmDatabaseInfo)

// A reference is the database's id; the open count is the references open on it.
uint16_t StandinDmOpenDatabaseIdentity(uint32_t dbRef, uint32_t* dbID, uint16_t* openCount, uint16_t* mode) {
    bool open = false;
    ReadDatabase(dbRef, [&](const DatabaseEntry& db) {
        open = db.openReferences > 0;
        if (!open) return;
        if (dbID) *dbID = db.id;
        if (openCount) *openCount = static_cast<uint16_t>(db.openReferences);
        if (mode) *mode = db.openMode;
    });
    return open ? 0 : sysErrParamErr;
}
VANTOR_OS_SLOT(DmOpenDatabaseIdentity, StandinDmOpenDatabaseIdentity)


uint32_t StandinDmFindDatabaseByNameCreatorType(const char* name, uint32_t creator, uint32_t type) {
    if (!name) return 0;
    return FindDatabaseID([&](const DatabaseEntry& db) {
        return db.name == name && (creator == 0 || db.creator == creator) && (type == 0 || db.type == type);
    });
}
VANTOR_OS_SLOT(DmFindDatabaseByNameCreatorType, StandinDmFindDatabaseByNameCreatorType)

uint32_t StandinDmOpenDatabaseByID(uint32_t dbID, uint16_t mode) {
    dbID = StoreIDFromLocalID(dbID);
    const uint16_t err = ChangeDatabase(dbID, [&](DatabaseEntry& db) { NoteOpened(db, mode); });
    SetLastDatabaseError(err);
    return err ? 0 : dbID;
}
VANTOR_OS_SLOT(DmOpenDatabaseByID, StandinDmOpenDatabaseByID)

uint16_t StandinDmDeleteDatabaseByID(uint32_t dbID) {
    dbID = StoreIDFromLocalID(dbID);
    bool open = false, protectedDb = false;
    if (!ReadDatabase(dbID, [&](const DatabaseEntry& db) {
            open = db.openReferences > 0;
            protectedDb = db.protectCount > 0;
        }))
        return dmErrCantFind;
    if (open) return dmErrDatabaseOpen;
    if (protectedDb) return dmErrDatabaseProtected;
    return RemoveDatabase(dbID);
}
VANTOR_OS_SLOT(DmDeleteDatabaseByID, StandinDmDeleteDatabaseByID)

uint16_t StandinDmSetDatabaseAttributes(uint32_t dbID, uint16_t attributes) {
    // Whether the database holds records or resources stays as it was made.
    return ChangeDatabase(dbID, [&](DatabaseEntry& db) {
        db.attributes = static_cast<uint16_t>((attributes & ~kResDbAttrResource) | (db.attributes & kResDbAttrResource));
    });
}
VANTOR_OS_SLOT(DmSetDatabaseAttributes, StandinDmSetDatabaseAttributes)

// The calling task's current application: a launch on one task leaves every other task's as it was.
thread_local uint32_t tCurrentApp = 0;

uint16_t StandinSysCurAppDatabase(uint16_t* cardNo, uint32_t* dbID) {
    if (cardNo) *cardNo = 0;
    if (dbID) *dbID = tCurrentApp;
    return tCurrentApp ? 0 : dmErrCantFind;
}
VANTOR_OS_SLOT(SysCurAppDatabase, StandinSysCurAppDatabase)


void* ResourceIn(uint32_t dbID, uint32_t type, uint16_t id) {
    auto find = reinterpret_cast<syssig::DmFindResource*>(SystemTable()[sysslot::DmFindResource]);
    auto get = reinterpret_cast<syssig::DmGetResourceIndex*>(SystemTable()[sysslot::DmGetResourceIndex]);
    uint16_t index = find(dbID, type, id, nullptr);
    return index == 0xFFFF ? nullptr : get(dbID, index);
}

// The resource, or null; either way the calling task's last error says which (0x0210 when missing).
void* Found(void* handle) {
    SetLastDatabaseError(handle ? 0 : dmErrResourceNotFound);
    return handle;
}

// Only the database that the calling task opened last (with none of its own, the one opened last).
void* StandinDmGet1Resource(uint32_t type, uint16_t id) {
    auto open = OpenDatabases();
    return Found(open.empty() ? nullptr : ResourceIn(open.front(), type, id));
}
VANTOR_OS_SLOT(DmGet1Resource, StandinDmGet1Resource)

// Every open database in the calling task's search order.
void* StandinDmGetResource(uint32_t type, uint16_t id) {
    for (uint32_t db : OpenDatabases())
        if (void* h = ResourceIn(db, type, id)) return Found(h);
    return Found(nullptr);
}
VANTOR_OS_SLOT(DmGetResource, StandinDmGetResource)

}  // namespace

// Sorted by (own, latest open): the calling task's own opens come first, each group latest first.
std::vector<uint32_t> OpenDatabases() {
    const uint32_t task = CurrentTaskKey();
    std::vector<std::tuple<bool, uint32_t, uint32_t>> open;
    FindDatabaseID([&](const DatabaseEntry& db) {
        uint32_t own = 0, any = 0;
        for (const OpenReference& o : db.opens) {
            any = std::max(any, o.order);
            if (o.task == task) own = std::max(own, o.order);
        }
        if (db.openReferences > 0) open.emplace_back(own != 0, own ? own : any, db.id);
        return false;
    });
    std::sort(open.rbegin(), open.rend());
    std::vector<uint32_t> ids;
    for (auto& [mine, order, id] : open) ids.push_back(id);
    return ids;
}

void SetCurrentAppDatabase(uint32_t id) { tCurrentApp = id; }

}  // namespace vantor::os
