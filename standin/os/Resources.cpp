// Resource databases of the store: creating a database by name (system slot 72), marking it (77),
// the preference databases (384), and its resources, each a handle of the storage heap (92, 93,
// 101, 106, 114, 121, 136, 138, 142, 143), handles attached to a database as resources, detached
// from it or given another type and id (70, 86, 151). A database is named by the reference that
// the newest-database search gives.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/FourCC.h"
#include "common/module/OsGlobals.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr uint16_t dmErrIndexOutOfRange = 0x0202;
constexpr uint16_t dmErrAlreadyExists = 0x0219;
constexpr uint16_t dmErrInvalidParam = 0x0203;

bool Has(const DatabaseEntry& db, uint32_t type, uint16_t id) {
    return std::any_of(db.resources.begin(), db.resources.end(),
                       [&](const ResourceEntry& r) { return r.type == type && r.id == id; });
}

uint16_t StandinDmCreateDatabaseNamed(uint16_t /*cardNo*/, const char* name, uint32_t creator, uint32_t type,
                                      uint8_t resDB) {
    if (!name || !*name) return sysErrParamErr;
    if (FindDatabaseID([&](const DatabaseEntry& db) { return db.name == name; })) return dmErrAlreadyExists;
    DatabaseEntry db{0, name, type, creator, 1};
    if (resDB) db.attributes |= kResDbAttrResource;
    return AddDatabaseEntry(std::move(db)) ? 0 : dmErrMemError;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmCreateDatabaseNamed, StandinDmCreateDatabaseNamed)

// The index of the `typeIndex`-th resource of that type in the database, or 0xFFFF.
uint16_t StandinDmFindResourceType(uint32_t dbRef, uint32_t type, uint16_t typeIndex) {
    uint16_t found = 0xFFFF;
    ReadDatabase(dbRef, [&](const DatabaseEntry& db) {
        for (size_t i = 0; i < db.resources.size() && i < 0xFFFF; ++i)
            if (db.resources[i].type == type && typeIndex-- == 0) {
                found = static_cast<uint16_t>(i);
                return;
            }
    });
    return found;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmFindResourceType, StandinDmFindResourceType)

// The preference databases, the saved one and the unsaved one: resource databases made on first
// use, opened read-write for the caller, who closes them.
uint32_t StandinPrefOpenPreferenceDB(uint8_t saved) {
    const std::string name = saved ? "Preferences" : "Unsaved Preferences";
    StandinDmCreateDatabaseNamed(0, name.c_str(), FourCC("psys"), FourCC("pref"), 1);
    const uint32_t id = FindDatabaseID([&](const DatabaseEntry& db) { return db.name == name; });
    return id ? OsCall<syssig::DmOpenDatabaseByID>(sysslot::DmOpenDatabaseByID, id, uint16_t{3}) : 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::PrefOpenPreferenceDB, StandinPrefOpenPreferenceDB)

uint16_t StandinDmMarkDatabase(uint32_t /*dbRef*/, uint8_t /*flag*/) { return 0; }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmMarkDatabase, StandinDmMarkDatabase)

uint16_t StandinDmGetLastErr() { return LastDatabaseError(); }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmGetLastErr, StandinDmGetLastErr)

uint16_t StandinDmNumResources(uint32_t dbRef) {
    uint16_t count = 0;
    ReadDatabase(dbRef, [&](const DatabaseEntry& db) { count = static_cast<uint16_t>(db.resources.size()); });
    return count;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmNumResources, StandinDmNumResources)

uint16_t StandinDmFindResource(uint32_t dbRef, uint32_t type, uint16_t id, void* handle) {
    uint16_t found = 0xFFFF;
    ReadDatabase(dbRef, [&](const DatabaseEntry& db) {
        const auto& list = db.resources;
        for (size_t i = 0; i < list.size() && i < 0xFFFF; ++i) {
            if (handle ? list[i].handle == handle : (list[i].type == type && list[i].id == id)) {
                found = static_cast<uint16_t>(i);
                return;
            }
        }
    });
    return found;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmFindResource, StandinDmFindResource)

void* StandinDmGetResourceIndex(uint32_t dbRef, uint16_t index) {
    void* handle = nullptr;
    ReadDatabase(dbRef, [&](const DatabaseEntry& db) {
        if (index < db.resources.size()) handle = db.resources[index].handle;
    });
    return handle;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmGetResourceIndex, StandinDmGetResourceIndex)

// The chunk is given as its local ID, as record info gives a record's, so that callers that match
// local IDs (the debugger's heap walk) find a resource's owner.
uint16_t StandinDmResourceInfo(uint32_t dbRef, uint16_t index, uint32_t* type, uint16_t* id, uint32_t* chunk) {
    void* handle = nullptr;
    bool found = false;
    ReadDatabase(dbRef, [&](const DatabaseEntry& db) {
        if (index >= db.resources.size()) return;
        found = true;
        if (type) *type = db.resources[index].type;
        if (id) *id = db.resources[index].id;
        handle = db.resources[index].handle;
    });
    if (!found) return dmErrIndexOutOfRange;
    if (chunk) *chunk = handle ? OsCall<syssig::MemHandleToLocalID>(sysslot::MemHandleToLocalID, handle) : 0;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmResourceInfo, StandinDmResourceInfo)

// A new resource: a handle of the storage heap, where the database keeps it.
void* StandinDmNewResource(uint32_t dbRef, uint32_t type, uint16_t id, uint32_t size) {
    bool exists = false, taken = false;
    if (!ReadDatabase(dbRef, [&](const DatabaseEntry& db) { taken = Has(db, type, id); })) {
        SetLastDatabaseError(dmErrInvalidParam);
        return nullptr;
    }
    if (taken) {
        SetLastDatabaseError(dmErrAlreadyExists);
        return nullptr;
    }
    void* h = StorageHandleNew(size);
    if (!h) {
        SetLastDatabaseError(dmErrMemError);
        return nullptr;
    }
    const uint16_t err = ChangeDatabase(dbRef, [&](DatabaseEntry& db) {
        exists = Has(db, type, id);
        if (!exists) db.resources.push_back({type, id, h});
    });
    if (exists || err) {
        OsCall<syssig::MemHandleFree>(sysslot::MemHandleFree, h);
        SetLastDatabaseError(exists ? dmErrAlreadyExists : err == dmErrMemError ? err : dmErrInvalidParam);
        return nullptr;
    }
    return h;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmNewResource, StandinDmNewResource)

void* StandinDmResizeResource(void* handle, uint32_t size) {
    if (OsCall<syssig::MemHandleResize>(sysslot::MemHandleResize, handle, size) != 0) {
        SetLastDatabaseError(dmErrMemError);
        return nullptr;
    }
    return handle;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmResizeResource, StandinDmResizeResource)

uint16_t StandinDmReleaseResource(void* /*handle*/) { return 0; }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmReleaseResource, StandinDmReleaseResource)

// The resource leaves the database before its handle is freed.
uint16_t StandinDmRemoveResourceByIndex(uint32_t dbRef, uint16_t index) {
    void* h = nullptr;
    const uint16_t err = ChangeDatabase(dbRef, [&](DatabaseEntry& db) {
        if (index >= db.resources.size()) return;
        h = db.resources[index].handle;
        db.resources.erase(db.resources.begin() + index);
    });
    if (err == dmErrMemError) return err;
    if (!h) return dmErrIndexOutOfRange;
    return OsCall<syssig::MemHandleFree>(sysslot::MemHandleFree, h);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmRemoveResourceByIndex, StandinDmRemoveResourceByIndex)

// Whether the handle is some database's resource or record.
bool OwnedByADatabase(const void* handle) {
    return FindDatabaseID([&](const DatabaseEntry& db) {
               return std::any_of(db.resources.begin(), db.resources.end(),
                                  [&](const ResourceEntry& r) { return r.handle == handle; }) ||
                      std::any_of(db.records.begin(), db.records.end(),
                                  [&](const RecordEntry& r) { return r.handle == handle; });
           }) != 0;
}

// Puts a caller's handle into an open database as a resource of that type and id; the handle is
// the database's from then on. A type and id the database has already, a handle that is already
// some database's, or one outside the storage heap (where a database keeps its resources, made by
// DmNewHandle) is refused.
uint16_t StandinDmAttachResource(uint32_t dbRef, void* handle, uint32_t type, uint16_t id) {
    if (!handle || !OsCall<syssig::MemHandleDataStorage>(sysslot::MemHandleDataStorage, handle) ||
        OwnedByADatabase(handle))
        return dmErrInvalidParam;
    uint16_t err = dmErrInvalidParam;
    const uint16_t kept = ChangeDatabase(dbRef, [&](DatabaseEntry& db) {
        if (db.openReferences <= 0) return;
        if (Has(db, type, id)) {
            err = dmErrAlreadyExists;
            return;
        }
        db.resources.push_back({type, id, handle});
        err = 0;
    });
    return kept == dmErrMemError ? kept : err;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmAttachResource, StandinDmAttachResource)

// Takes the resource at `index` out of the database and hands its handle to the caller.
uint16_t StandinDmDetachResource(uint32_t dbRef, uint16_t index, uint32_t* oldH) {
    if (!oldH) return dmErrInvalidParam;
    uint16_t err = dmErrIndexOutOfRange;
    void* detached = nullptr;
    const uint16_t kept = ChangeDatabase(dbRef, [&](DatabaseEntry& db) {
        if (index >= db.resources.size()) return;
        detached = db.resources[index].handle;
        db.resources.erase(db.resources.begin() + index);
        err = 0;
    });
    if (kept == dmErrMemError) return kept;
    if (!err) *oldH = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(detached));
    return err;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmDetachResource, StandinDmDetachResource)

// Gives the resource at `index` the type and id the caller passes (a null pointer keeps that
// one); refused when another resource of the database has them.
uint16_t StandinDmSetResourceInfo(uint32_t dbRef, uint16_t index, uint32_t* type, uint16_t* id) {
    uint16_t err = dmErrIndexOutOfRange;
    const uint16_t kept = ChangeDatabase(dbRef, [&](DatabaseEntry& db) {
        auto& list = db.resources;
        if (index >= list.size()) return;
        const uint32_t newType = type ? *type : list[index].type;
        const uint16_t newID = id ? *id : list[index].id;
        for (size_t i = 0; i < list.size(); ++i)
            if (i != index && list[i].type == newType && list[i].id == newID) {
                err = dmErrAlreadyExists;
                return;
            }
        list[index].type = newType;
        list[index].id = newID;
        err = 0;
    });
    return kept == dmErrMemError ? kept : err;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmSetResourceInfo, StandinDmSetResourceInfo)

}  // namespace

void SetLastDatabaseError(uint16_t err) { std::memcpy(TaskRecordBytes() + kTaskRecordLastError, &err, 2); }

uint16_t LastDatabaseError() {
    uint16_t err = 0;
    std::memcpy(&err, TaskRecordBytes() + kTaskRecordLastError, 2);
    return err;
}

void ResetResources() { SetLastDatabaseError(0); }

}  // namespace vantor::os
