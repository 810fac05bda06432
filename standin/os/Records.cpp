// Record databases of the store: creating (system slot 74) and deleting (83) a database,
// finding (88, 89) and opening (126) one, its information (125, 149, 97, 80) and its records, each a
// handle of the storage heap with its attributes and unique id (69, 84, 85, 68, 91, 104, 111, 112,
// 113, 119, 120, 130, 131, 132, 134, 135, 137, 139, 140, 141, 146, 150), and the writes into a
// record (147, 152, 154). A database reference is the database's id, valid while it is open.
// Changing a record counts the database's modification number up and sets its modification date.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/ResourceDb.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr uint16_t kErrMemory = 0x0201;
constexpr uint16_t kErrIndex = 0x0202;
constexpr uint16_t kErrParam = 0x0203;
constexpr uint16_t kErrRecordDeleted = 0x020A;
constexpr uint16_t kErrRecordBusy = 0x020F;
constexpr uint16_t kErrUniqueIDNotFound = 0x0218;
constexpr uint16_t kErrAlreadyExists = 0x0219;
constexpr uint16_t kErrInvalidName = 0x021A;

constexpr uint16_t kAppendIndex = 0xFFFF;
constexpr uint16_t kAllCategories = 0xFFFF;
constexpr uint8_t kCategoryMask = 0x0F;
constexpr uint32_t kUniqueIDMask = 0x00FFFFFF;
// Seconds from 1904 (the OS's dates) to 1970.
constexpr uint32_t kEpochOffset = 2082844800u;

uint32_t Now() { return static_cast<uint32_t>(std::time(nullptr)) + kEpochOffset; }

void* Lock(void* h) { return OsCall<syssig::MemHandleLock>(sysslot::MemHandleLock, h); }
void Unlock(void* h) { OsCall<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, h); }
uint32_t SizeOf(void* h) { return OsCall<syssig::MemHandleSize>(sysslot::MemHandleSize, h); }
void Free(void* h) { OsCall<syssig::MemHandleFree>(sysslot::MemHandleFree, h); }
uint32_t LocalIDOf(void* h) { return h ? OsCall<syssig::MemHandleToLocalID>(sysslot::MemHandleToLocalID, h) : 0; }
void* HandleOf(uint32_t localID) {
    return localID ? OsCall<syssig::MemLocalIDToGlobal>(sysslot::MemLocalIDToGlobal, localID, uint16_t{0}) : nullptr;
}

std::vector<uint8_t> HandleBytes(void* h) {
    if (!h) return {};
    const uint32_t size = SizeOf(h);
    auto* p = static_cast<const uint8_t*>(Lock(h));
    std::vector<uint8_t> bytes(p, p + (p ? size : 0));
    Unlock(h);
    return bytes;
}

// The same for calls that answer a handle: null on failure, with the error kept for DmGetLastErr.
template <typename F>
void* HandleFromRecords(uint32_t dbRef, F f) {
    void* h = nullptr;
    const uint16_t err = WithRecords(dbRef, [&](DatabaseEntry& db) { return f(db, &h); });
    SetLastDatabaseError(err);
    return err ? nullptr : h;
}
template <typename F>
void* HandleFromReadRecords(uint32_t dbRef, F f) {
    void* h = nullptr;
    const uint16_t err = ReadRecords(dbRef, [&](const DatabaseEntry& db) { return f(db, &h); });
    SetLastDatabaseError(err);
    return err ? nullptr : h;
}

// ---- databases ----

uint16_t StandinDmCreateDatabase(uint16_t cardNo, const char* name, uint32_t creator, uint32_t type, uint8_t resDB) {
    if (cardNo != 0) return kErrParam;
    if (!name || !*name || strnlen(name, 32) >= 32) return kErrInvalidName;
    if (FindDatabaseID([&](const DatabaseEntry& db) { return db.name == name; })) return kErrAlreadyExists;
    DatabaseEntry db{0, name, type, creator, 0};
    if (resDB) db.attributes |= kResDbAttrResource;
    db.created = db.modified = Now();
    return AddDatabaseEntry(std::move(db)) ? 0 : kErrMemory;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmCreateDatabase, StandinDmCreateDatabase)

uint16_t StandinDmDeleteDatabase(uint16_t cardNo, uint32_t dbID) {
    if (cardNo != 0) return dmErrCantFind;
    return OsCall<syssig::DmDeleteDatabaseByID>(sysslot::DmDeleteDatabaseByID, dbID);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmDeleteDatabase, StandinDmDeleteDatabase)

// The local id of a database by name, as slot 87 answers it.
uint32_t StandinDmFindDatabase(uint16_t cardNo, const char* name) {
    return cardNo == 0 ? OsCall<syssig::DmFindDatabaseByName>(sysslot::DmFindDatabaseByName, cardNo, name) : 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmFindDatabase, StandinDmFindDatabase)

// The newest database of that type and creator (0 for either matches any).
uint16_t StandinDmFindDatabaseWithTypeCreator(uint32_t type, uint32_t creator, uint16_t* cardNo, uint32_t* dbID) {
    uint32_t found = 0;
    uint16_t newest = 0;
    FindDatabaseID([&](const DatabaseEntry& db) {
        if ((type == 0 || db.type == type) && (creator == 0 || db.creator == creator) &&
            (!found || db.version > newest)) {
            found = db.id;
            newest = db.version;
        }
        return false;
    });
    if (!found) return dmErrCantFind;
    if (cardNo) *cardNo = 0;
    if (dbID) *dbID = found;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmFindDatabaseWithTypeCreator, StandinDmFindDatabaseWithTypeCreator)

uint32_t StandinDmOpenDatabase(uint16_t cardNo, uint32_t dbID, uint16_t mode) {
    if (cardNo != 0) {
        SetLastDatabaseError(dmErrCantFind);
        return 0;
    }
    const uint32_t ref = OsCall<syssig::DmOpenDatabaseByID>(sysslot::DmOpenDatabaseByID, dbID, mode);
    SetLastDatabaseError(ref ? 0 : dmErrCantFind);
    return ref;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmOpenDatabase, StandinDmOpenDatabase)

uint16_t StandinDmOpenDatabaseInfo(uint32_t dbRef, uint32_t* dbID, uint16_t* openCount, uint16_t* mode,
                                   uint16_t* cardNo, uint8_t* resDB) {
    uint16_t err = kErrParam;
    ReadDatabase(dbRef, [&](const DatabaseEntry& db) {
        if (db.openReferences <= 0) return;
        err = 0;
        if (dbID) *dbID = db.id;
        if (openCount) *openCount = static_cast<uint16_t>(db.openReferences);
        if (mode) *mode = db.openMode;
        if (cardNo) *cardNo = 0;
        if (resDB) *resDB = (db.attributes & kResDbAttrResource) ? 1 : 0;
    });
    return err;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmOpenDatabaseInfo, StandinDmOpenDatabaseInfo)

// Sets what the caller gives: a null pointer leaves that field. A block's local id makes that
// handle the block (0 drops it; the handle is the caller's to free).
uint16_t StandinDmSetDatabaseInfo(uint16_t cardNo, uint32_t dbID, char* name, uint16_t* attributes,
                                  uint16_t* version, uint32_t* created, uint32_t* modified, uint32_t* backedUp,
                                  uint32_t* modNum, uint32_t* appInfoID, uint32_t* sortInfoID, uint32_t* type,
                                  uint32_t* creator) {
    if (cardNo != 0) return dmErrCantFind;
    dbID = StoreIDFromLocalID(dbID);
    if (name) {
        if (!*name || strnlen(name, 32) >= 32) return kErrInvalidName;
        const std::string wanted = name;
        if (FindDatabaseID([&](const DatabaseEntry& db) { return db.name == wanted && db.id != dbID; }))
            return kErrAlreadyExists;
    }
    // The blocks' bytes, read before the store is locked.
    std::vector<uint8_t> appBytes, sortBytes;
    if (appInfoID) appBytes = HandleBytes(HandleOf(*appInfoID));
    if (sortInfoID) sortBytes = HandleBytes(HandleOf(*sortInfoID));
    return ChangeDatabase(dbID, [&](DatabaseEntry& db) {
        if (name) db.name = name;
        // Whether the database holds records or resources stays as it was made.
        if (attributes)
            db.attributes = static_cast<uint16_t>((*attributes & ~kResDbAttrResource) | (db.attributes & kResDbAttrResource));
        if (version) db.version = *version;
        if (created) db.created = *created;
        if (modified) db.modified = *modified;
        if (backedUp) db.backedUp = *backedUp;
        if (modNum) db.modificationNumber = *modNum;
        if (appInfoID) {
            db.appInfoID = *appInfoID;
            db.appInfo = appBytes;
        }
        if (sortInfoID) {
            db.sortInfoID = *sortInfoID;
            db.sortInfo = sortBytes;
        }
        if (type) db.type = *type;
        if (creator) db.creator = *creator;
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmSetDatabaseInfo, StandinDmSetDatabaseInfo)

uint32_t StandinDmGetAppInfoID(uint32_t dbRef) {
    uint32_t id = 0;
    ReadDatabase(dbRef, [&](const DatabaseEntry& db) {
        if (db.openReferences > 0) id = db.id;
    });
    return id ? AppInfoLocalID(id) : 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmGetAppInfoID, StandinDmGetAppInfoID)

// The number of records, and the bytes of the database: its records (or resources) and blocks.
uint16_t StandinDmDatabaseSize(uint16_t cardNo, uint32_t dbID, uint32_t* numRecords, uint32_t* totalBytes,
                               uint32_t* dataBytes) {
    if (cardNo != 0) return dmErrCantFind;
    dbID = StoreIDFromLocalID(dbID);
    std::vector<void*> handles;
    bool resources = false;
    if (!ReadDatabase(dbID, [&](const DatabaseEntry& db) {
            resources = db.attributes & kResDbAttrResource;
            if (resources)
                for (const ResourceEntry& r : db.resources) handles.push_back(r.handle);
            else
                for (const RecordEntry& r : db.records) handles.push_back(r.handle);
        }))
        return dmErrCantFind;
    const auto count = static_cast<uint32_t>(handles.size());
    uint32_t data = static_cast<uint32_t>(AppInfoBytes(dbID).size() + SortInfoBytes(dbID).size());
    for (void* h : handles)
        if (h) data += SizeOf(h);
    if (numRecords) *numRecords = count;
    if (dataBytes) *dataBytes = data;
    if (totalBytes) *totalBytes = data + kResDbHeaderSize + count * (resources ? kResDbEntrySize : 8);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmDatabaseSize, StandinDmDatabaseSize)

// The open database after `dbRef` (0: the first), in the calling task's search order; 0 after the
// last.
uint32_t StandinDmNextOpenDatabase(uint32_t dbRef) {
    const std::vector<uint32_t> ids = OpenDatabases();
    if (dbRef == 0) return ids.empty() ? 0 : ids.front();
    auto it = std::find(ids.begin(), ids.end(), dbRef);
    return it == ids.end() || it + 1 == ids.end() ? 0 : *(it + 1);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmNextOpenDatabase, StandinDmNextOpenDatabase)

// ---- records ----

uint16_t StandinDmNumRecords(uint32_t dbRef) {
    uint16_t count = 0;
    ReadRecords(dbRef, [&](const DatabaseEntry& db) {
        count = static_cast<uint16_t>(std::min<size_t>(db.records.size(), 0xFFFF));
        return uint16_t{0};
    });
    return count;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmNumRecords, StandinDmNumRecords)

bool InCategory(const RecordEntry& r, uint16_t category) {
    return !(r.attributes & kRecordDelete) && (category == kAllCategories || (r.attributes & kCategoryMask) == category);
}

uint16_t StandinDmNumRecordsInCategory(uint32_t dbRef, uint16_t category) {
    uint16_t count = 0;
    ReadRecords(dbRef, [&](const DatabaseEntry& db) {
        for (const RecordEntry& r : db.records) count += InCategory(r, category);
        return uint16_t{0};
    });
    return count;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmNumRecordsInCategory, StandinDmNumRecordsInCategory)

// A new record of `size` bytes at *at (past the end: appended), busy and dirty, with a new unique
// id; *at answers where it went.
void* StandinDmNewRecord(uint32_t dbRef, uint16_t* at, uint32_t size) {
    void* made = nullptr;
    void* record = HandleFromRecords(dbRef, [&](DatabaseEntry& db, void** out) -> uint16_t {
        if (!at || size == 0) return kErrParam;
        if (db.records.size() >= kAppendIndex) return kErrIndex;
        void* h = made = StorageHandleNew(size);
        if (!h) return kErrMemory;
        const size_t index = std::min<size_t>(*at, db.records.size());
        db.uniqueIDSeed = (db.uniqueIDSeed + 1) & kUniqueIDMask;
        if (db.uniqueIDSeed == 0) db.uniqueIDSeed = 1;
        db.records.insert(db.records.begin() + static_cast<ptrdiff_t>(index),
                          RecordEntry{h, static_cast<uint8_t>(kRecordBusy | kRecordDirty), db.uniqueIDSeed});
        *at = static_cast<uint16_t>(index);
        NoteRecordsChanged(db);
        *out = h;
        return 0;
    });
    // A record the store could not keep is not made.
    if (!record && made) Free(made);
    return record;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmNewRecord, StandinDmNewRecord)

// A handle in the storage heap for the database's use (a record to attach, a block).
void* StandinDmNewHandle(uint32_t dbRef, uint32_t size) {
    uint16_t err = kErrParam;
    ReadDatabase(dbRef, [&](const DatabaseEntry& db) { err = db.openReferences > 0 ? 0 : kErrParam; });
    void* h = err ? nullptr : StorageHandleNew(size);
    SetLastDatabaseError(err ? err : h ? 0 : kErrMemory);
    return h;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmNewHandle, StandinDmNewHandle)

// The record's handle without marking it busy; null for a deleted record.
uint32_t StandinDmQueryRecord(uint32_t dbRef, uint16_t index) {
    void* h = HandleFromReadRecords(dbRef, [&](const DatabaseEntry& db, void** out) -> uint16_t {
        if (index >= db.records.size()) return kErrIndex;
        if (!db.records[index].handle) return kErrRecordDeleted;
        *out = db.records[index].handle;
        return 0;
    });
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h));
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmQueryRecord, StandinDmQueryRecord)

// The record's handle for changing it: marked busy until it is released.
uint32_t StandinDmGetRecord(uint32_t dbRef, uint16_t index) {
    void* h = HandleFromRecords(dbRef, [&](DatabaseEntry& db, void** out) -> uint16_t {
        if (index >= db.records.size()) return kErrIndex;
        RecordEntry& r = db.records[index];
        if (!r.handle) return kErrRecordDeleted;
        if (r.attributes & kRecordBusy) return kErrRecordBusy;
        r.attributes |= kRecordBusy;
        *out = r.handle;
        return 0;
    });
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h));
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmGetRecord, StandinDmGetRecord)

uint16_t StandinDmReleaseRecord(uint32_t dbRef, uint16_t index, uint8_t dirty) {
    return WithRecords(dbRef, [&](DatabaseEntry& db) -> uint16_t {
        if (index >= db.records.size()) return kErrIndex;
        RecordEntry& r = db.records[index];
        r.attributes &= static_cast<uint8_t>(~kRecordBusy);
        if (dirty) {
            r.attributes |= kRecordDirty;
            NoteRecordsChanged(db);
        }
        return 0;
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmReleaseRecord, StandinDmReleaseRecord)

void* StandinDmResizeRecord(uint32_t dbRef, uint16_t index, uint32_t size) {
    return HandleFromRecords(dbRef, [&](DatabaseEntry& db, void** out) -> uint16_t {
        if (index >= db.records.size()) return kErrIndex;
        RecordEntry& r = db.records[index];
        if (!r.handle) return kErrRecordDeleted;
        if (size == 0) return kErrParam;
        if (OsCall<syssig::MemHandleResize>(sysslot::MemHandleResize, r.handle, size) != 0) return kErrMemory;
        NoteRecordsChanged(db);
        *out = r.handle;
        return 0;
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmResizeRecord, StandinDmResizeRecord)

// Removing takes the record out of the list and frees its handle; deleting frees the handle and
// keeps the entry (marked deleted, for the next sync); archiving keeps both, marked deleted.
enum class Removal { Remove, Delete, Archive };

template <Removal How>
uint16_t StandinRemoval(uint32_t dbRef, uint16_t index) {
    void* freed = nullptr;
    const uint16_t err = WithRecords(dbRef, [&](DatabaseEntry& db) -> uint16_t {
        if (index >= db.records.size()) return kErrIndex;
        RecordEntry& r = db.records[index];
        if (How != Removal::Archive) {
            freed = r.handle;
            r.handle = nullptr;
        }
        if (How == Removal::Remove) db.records.erase(db.records.begin() + index);
        else r.attributes = static_cast<uint8_t>((r.attributes & ~kRecordBusy) | kRecordDelete | kRecordDirty);
        NoteRecordsChanged(db);
        return 0;
    });
    if (!err && freed) Free(freed);
    return err;
}
uint16_t StandinDmRemoveRecord(uint32_t dbRef, uint16_t index) { return StandinRemoval<Removal::Remove>(dbRef, index); }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmRemoveRecord, StandinDmRemoveRecord)
uint16_t StandinDmDeleteRecord(uint32_t dbRef, uint16_t index) { return StandinRemoval<Removal::Delete>(dbRef, index); }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmDeleteRecord, StandinDmDeleteRecord)
uint16_t StandinDmArchiveRecord(uint32_t dbRef, uint16_t index) { return StandinRemoval<Removal::Archive>(dbRef, index); }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmArchiveRecord, StandinDmArchiveRecord)

// Puts a handle into the database: with `oldH`, in place of the record at *at (whose handle is
// handed back through oldH); without, as a new record at *at (past the end: appended).
uint16_t StandinDmAttachRecord(uint32_t dbRef, uint16_t* at, void* newH, uint32_t* oldH) {
    // A record lives in the storage heap (a handle made by DmNewHandle): any other is refused.
    if (!newH || !OsCall<syssig::MemHandleDataStorage>(sysslot::MemHandleDataStorage, newH)) return kErrParam;
    void* replaced = nullptr;
    uint16_t index = at ? *at : 0;
    const uint16_t err = WithRecords(dbRef, [&](DatabaseEntry& db) -> uint16_t {
        if (!at || SizeOf(newH) == 0) return kErrParam;
        for (const RecordEntry& r : db.records)
            if (r.handle == newH) return kErrParam;
        if (oldH) {
            if (index >= db.records.size()) return kErrIndex;
            RecordEntry& r = db.records[index];
            replaced = r.handle;
            r.handle = newH;
            r.attributes = static_cast<uint8_t>((r.attributes & ~kRecordDelete) | kRecordDirty);
        } else {
            if (db.records.size() >= kAppendIndex) return kErrIndex;
            index = static_cast<uint16_t>(std::min<size_t>(index, db.records.size()));
            db.uniqueIDSeed = (db.uniqueIDSeed + 1) & kUniqueIDMask;
            if (db.uniqueIDSeed == 0) db.uniqueIDSeed = 1;
            db.records.insert(db.records.begin() + index, RecordEntry{newH, kRecordDirty, db.uniqueIDSeed});
        }
        NoteRecordsChanged(db);
        return 0;
    });
    // The caller hears of the change only once it is kept.
    if (!err) {
        if (oldH) *oldH = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(replaced));
        else *at = index;
    }
    return err;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmAttachRecord, StandinDmAttachRecord)

// Takes the record out of the database and hands its handle to the caller.
uint16_t StandinDmDetachRecord(uint32_t dbRef, uint16_t index, uint32_t* oldH) {
    void* detached = nullptr;
    const uint16_t err = WithRecords(dbRef, [&](DatabaseEntry& db) -> uint16_t {
        if (index >= db.records.size()) return kErrIndex;
        if (!oldH) return kErrParam;
        detached = db.records[index].handle;
        db.records.erase(db.records.begin() + index);
        NoteRecordsChanged(db);
        return 0;
    });
    if (!err) *oldH = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(detached));
    return err;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmDetachRecord, StandinDmDetachRecord)

// Moves the record at `from` so that it stands before the record that was at `to`.
uint16_t StandinDmMoveRecord(uint32_t dbRef, uint16_t from, uint16_t to) {
    return WithRecords(dbRef, [&](DatabaseEntry& db) -> uint16_t {
        if (from >= db.records.size() || to > db.records.size()) return kErrIndex;
        if (to == from || to == from + 1) return 0;
        const RecordEntry r = db.records[from];
        db.records.erase(db.records.begin() + from);
        db.records.insert(db.records.begin() + (to > from ? to - 1 : to), r);
        NoteRecordsChanged(db);
        return 0;
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmMoveRecord, StandinDmMoveRecord)

uint16_t StandinDmRecordInfo(uint32_t dbRef, uint16_t index, uint16_t* attributes, uint32_t* uniqueID,
                             uint32_t* chunk) {
    return ReadRecords(dbRef, [&](const DatabaseEntry& db) -> uint16_t {
        if (index >= db.records.size()) return kErrIndex;
        const RecordEntry& r = db.records[index];
        if (attributes) *attributes = r.attributes;
        if (uniqueID) *uniqueID = r.uniqueID;
        if (chunk) *chunk = LocalIDOf(r.handle);
        return 0;
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmRecordInfo, StandinDmRecordInfo)

// Sets the attributes (the busy bit stays the store's) and the unique id.
uint16_t StandinDmSetRecordInfo(uint32_t dbRef, uint16_t index, uint16_t* attributes, uint32_t* uniqueID) {
    return WithRecords(dbRef, [&](DatabaseEntry& db) -> uint16_t {
        if (index >= db.records.size()) return kErrIndex;
        RecordEntry& r = db.records[index];
        if (attributes)
            r.attributes = static_cast<uint8_t>((*attributes & ~kRecordBusy) | (r.attributes & kRecordBusy));
        if (uniqueID) r.uniqueID = *uniqueID & kUniqueIDMask;
        NoteRecordsChanged(db);
        return 0;
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmSetRecordInfo, StandinDmSetRecordInfo)

uint16_t StandinDmFindRecordByID(uint32_t dbRef, uint32_t uniqueID, uint16_t* index) {
    return ReadRecords(dbRef, [&](const DatabaseEntry& db) -> uint16_t {
        for (size_t i = 0; i < db.records.size(); ++i) {
            if (db.records[i].uniqueID != uniqueID) continue;
            if (index) *index = static_cast<uint16_t>(i);
            return 0;
        }
        return kErrUniqueIDNotFound;
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmFindRecordByID, StandinDmFindRecordByID)

// Removes every record marked secret.
uint16_t StandinDmRemoveSecretRecords(uint32_t dbRef) {
    std::vector<void*> freed;
    const uint16_t err = WithRecords(dbRef, [&](DatabaseEntry& db) -> uint16_t {
        std::erase_if(db.records, [&](const RecordEntry& r) {
            if (!(r.attributes & kRecordSecret)) return false;
            if (r.handle) freed.push_back(r.handle);
            return true;
        });
        if (!freed.empty()) NoteRecordsChanged(db);
        return 0;
    });
    if (!err)
        for (void* h : freed) Free(h);
    return err;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmRemoveSecretRecords, StandinDmRemoveSecretRecords)

// Clears the busy bit of every record.
uint16_t StandinDmResetRecordStates(uint32_t dbRef) {
    return WithRecords(dbRef, [&](DatabaseEntry& db) -> uint16_t {
        for (RecordEntry& r : db.records) r.attributes &= static_cast<uint8_t>(~kRecordBusy);
        return 0;
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmResetRecordStates, StandinDmResetRecordStates)

// ---- categories ----

// The first record of the category at *index or after it (deleted records are skipped).
void* StandinDmQueryNextInCategory(uint32_t dbRef, uint16_t* index, uint16_t category) {
    return HandleFromReadRecords(dbRef, [&](const DatabaseEntry& db, void** out) -> uint16_t {
        if (!index) return kErrParam;
        for (size_t i = *index; i < db.records.size(); ++i) {
            if (!InCategory(db.records[i], category)) continue;
            *index = static_cast<uint16_t>(i);
            *out = db.records[i].handle;
            return 0;
        }
        return kErrIndex;
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmQueryNextInCategory, StandinDmQueryNextInCategory)

// The position of the record at `index` among the records of the category before it.
uint16_t StandinDmPositionInCategory(uint32_t dbRef, uint16_t index, uint16_t category) {
    uint16_t position = 0;
    ReadRecords(dbRef, [&](const DatabaseEntry& db) -> uint16_t {
        for (size_t i = 0; i < std::min<size_t>(index, db.records.size()); ++i) position += InCategory(db.records[i], category);
        return 0;
    });
    return position;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmPositionInCategory, StandinDmPositionInCategory)

// From *index, `offset` records of the category further in `direction` (1 forward, else back);
// offset 0 finds the nearest one at *index or beyond.
uint16_t StandinDmSeekRecordInCategory(uint32_t dbRef, uint16_t* index, uint16_t offset, int16_t direction,
                                       uint16_t category) {
    return ReadRecords(dbRef, [&](const DatabaseEntry& db) -> uint16_t {
        if (!index) return kErrParam;
        const long step = direction == 1 ? 1 : -1;
        long i = *index;
        uint16_t left = offset;
        if (left == 0) {
            for (; i >= 0 && i < static_cast<long>(db.records.size()); i += step)
                if (InCategory(db.records[static_cast<size_t>(i)], category)) break;
        } else {
            while (left > 0) {
                i += step;
                if (i < 0 || i >= static_cast<long>(db.records.size())) break;
                if (InCategory(db.records[static_cast<size_t>(i)], category)) --left;
            }
        }
        if (i < 0 || i >= static_cast<long>(db.records.size())) return kErrIndex;
        *index = static_cast<uint16_t>(i);
        return 0;
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmSeekRecordInCategory, StandinDmSeekRecordInCategory)

// ---- writes into a record ----

// Fills through the storage write in pieces of a fixed buffer, the last piece first: when it lies
// inside the record so does every other, and a range that does not is refused before any byte
// changes (a caller's count never sizes a buffer).
uint16_t StandinDmSet(void* record, uint32_t offset, uint32_t bytes, uint8_t value) {
    uint8_t fill[256];
    std::memset(fill, value, sizeof fill);
    auto write = [&](uint32_t at, uint32_t count) {
        return OsCall<syssig::DmWrite>(sysslot::DmWrite, record, at, static_cast<const void*>(fill), count);
    };
    if (bytes > UINT32_MAX - offset) {
        const uint16_t err = write(offset, 0);  // an invalid record says so first
        return err ? err : dmErrWriteOutOfBounds;
    }
    uint32_t piece = std::min<uint32_t>(bytes, sizeof fill);
    if (uint16_t err = write(offset + bytes - piece, piece)) return err;
    for (uint32_t at = 0; at < bytes - piece; at += sizeof fill)
        if (uint16_t err = write(offset + at, std::min<uint32_t>(bytes - piece - at, sizeof fill)))
            return err;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmSet, StandinDmSet)

uint16_t StandinDmStrCopy(void* record, uint32_t offset, const char* text) {
    if (!text) return kErrParam;
    return OsCall<syssig::DmWrite>(sysslot::DmWrite, record, offset, static_cast<const void*>(text),
                                   static_cast<uint32_t>(std::strlen(text) + 1));
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmStrCopy, StandinDmStrCopy)

// Whether a write of `bytes` at `offset` would stay inside the record: a write of nothing tells.
uint16_t StandinDmWriteCheck(void* record, uint32_t offset, uint32_t bytes) {
    ChunkInfo info;
    if (!record || !GetChunkInfo(record, &info)) return dmErrNotValidRecord;
    return offset > info.size || bytes > info.size - offset ? dmErrWriteOutOfBounds : 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmWriteCheck, StandinDmWriteCheck)

}  // namespace

void NoteRecordsChanged(DatabaseEntry& db) {
    ++db.modificationNumber;
    db.modified = Now();
}

uint32_t AppInfoLocalID(uint32_t id) {
    std::vector<uint8_t> bytes;
    uint32_t localID = 0;
    ReadDatabase(id, [&](const DatabaseEntry& db) {
        localID = db.appInfoID;
        bytes = db.appInfo;
    });
    if (localID || bytes.empty()) return localID;
    // The block came with an image: it becomes a handle from now on.
    void* h = StorageHandleCopy(bytes.data(), bytes.size());
    if (!h) return 0;
    localID = LocalIDOf(h);
    bool taken = false;
    uint32_t other = 0;
    const uint16_t err = ChangeDatabase(id, [&](DatabaseEntry& db) {
        other = db.appInfoID;
        if (db.appInfoID) return;
        db.appInfoID = localID;
        taken = true;
    });
    if (!err && taken) return localID;
    Free(h);
    return err ? 0 : other;
}

uint32_t SortInfoLocalID(uint32_t id) {
    uint32_t localID = 0;
    ReadDatabase(id, [&](const DatabaseEntry& db) { localID = db.sortInfoID; });
    return localID;
}

std::vector<uint8_t> AppInfoBytes(uint32_t id) {
    uint32_t localID = 0;
    std::vector<uint8_t> bytes;
    ReadDatabase(id, [&](const DatabaseEntry& db) {
        localID = db.appInfoID;
        bytes = db.appInfo;
    });
    return localID ? HandleBytes(HandleOf(localID)) : bytes;
}

std::vector<uint8_t> SortInfoBytes(uint32_t id) {
    uint32_t localID = 0;
    std::vector<uint8_t> bytes;
    ReadDatabase(id, [&](const DatabaseEntry& db) {
        localID = db.sortInfoID;
        bytes = db.sortInfo;
    });
    return localID ? HandleBytes(HandleOf(localID)) : bytes;
}

std::vector<void*> RecordHandlesOf(uint32_t id) {
    std::vector<void*> handles;
    ReadDatabase(id, [&](const DatabaseEntry& db) {
        for (const RecordEntry& r : db.records) handles.push_back(r.handle);
    });
    return handles;
}

void* StorageHandleCopy(const void* bytes, size_t size) {
    if (size > UINT32_MAX) return nullptr;
    void* h = StorageHandleNew(static_cast<uint32_t>(size));
    if (!h || size == 0) return h;
    void* p = Lock(h);
    OsCall<syssig::DmWrite>(sysslot::DmWrite, p, 0u, bytes, static_cast<uint32_t>(size));
    Unlock(h);
    return h;
}

}  // namespace vantor::os
