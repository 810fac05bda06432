// The stand-in's database store, shared by the files that give database slots their behaviour,
// and what tests use to set up databases beyond AddDatabase (StandinOs.h). A database reference is
// the database's id: finding or opening one counts a reference that closing drops.
//
// The store's tables are kept in memory and written through to the storage heap on every change
// (StoreImage.cpp): each database's header and entry list in a chunk of its own, listed in the
// store's directory, as the device keeps them. Its records, resources and blocks are handles of the
// storage heap. A boot on a storage heap that holds a store reads the tables back from it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/ResourceDb.h"

namespace vantor::os {

// Record attributes: the low four bits are the category.
constexpr uint8_t kRecordDelete = 0x80;
constexpr uint8_t kRecordDirty = 0x40;
constexpr uint8_t kRecordBusy = 0x20;
constexpr uint8_t kRecordSecret = 0x10;

// One record of a record database: its handle in the storage heap (null once deleted), its
// attributes and its 24-bit unique id.
struct RecordEntry {
    void* handle;
    uint8_t attributes;
    uint32_t uniqueID;
};

// One resource of a resource database: its type and id, and its handle in the storage heap.
struct ResourceEntry {
    uint32_t type;
    uint16_t id;
    void* handle;
};

// One open reference of a database: the task that opened it and when (resource searches start at
// the latest of the calling task's own).
struct OpenReference {
    uint32_t task;
    uint32_t order;
};

struct DatabaseEntry {
    uint32_t id;
    std::string name;
    uint32_t type;
    uint32_t creator;
    uint16_t version;
    int openReferences = 0;
    uint16_t attributes = 0;
    uint32_t created = 0;
    uint16_t openMode = 0;
    std::vector<OpenReference> opens{};  // one per open reference, oldest first
    std::vector<uint8_t> appInfo{};  // the application-info block (category names), empty for none
    std::vector<uint8_t> sortInfo{};  // the sort-info block, empty for none
    // The blocks as handles, once a caller asked for their local ids or set them (0 for none): the
    // handle is then the block, and appInfo follows it when the handle is set.
    uint32_t appInfoID = 0;
    uint32_t sortInfoID = 0;
    uint32_t modified = 0;
    uint32_t backedUp = 0;
    uint32_t modificationNumber = 0;
    uint32_t uniqueIDSeed = 0;
    uint16_t protectCount = 0;  // protections asked for and not yet taken back: no deleting
    std::vector<RecordEntry> records{};
    std::vector<ResourceEntry> resources{};
    void* headerChunk = nullptr;  // the chunk that holds the database's header in the storage heap
};

// The application-info block of a database file image: from the offset its header names to the
// first resource or record (or the end of the image); empty for none or for a block that does not
// lie between the header's list and the data.
std::vector<uint8_t> DatabaseImageAppInfo(const uint8_t* image, size_t size);

// A handle in the storage heap (Memory.cpp), zeroed; null when the heap is full.
void* StorageHandleNew(uint32_t size);
// A handle in the storage heap holding a copy of `bytes`; null when the heap is full.
void* StorageHandleCopy(const void* bytes, size_t size);
// The application-info and sort-info blocks of a database as they are now: the handle's bytes
// where a handle holds the block, else the stored bytes.
std::vector<uint8_t> AppInfoBytes(uint32_t id);
std::vector<uint8_t> SortInfoBytes(uint32_t id);
// The local id of the application-info block's handle (made from the stored bytes when none holds
// it yet), and of the sort-info block's; 0 for none.
uint32_t AppInfoLocalID(uint32_t id);
uint32_t SortInfoLocalID(uint32_t id);
// The handles of a database's records in order (null for a deleted record).
std::vector<void*> RecordHandlesOf(uint32_t id);
// The fields of a database's 78-byte file header that it keeps itself (name, attributes, version,
// dates, modification number, type, creator, unique-id seed), written big-endian into `header`; the
// blocks' fields and the entry count are the caller's.
void WriteDatabaseHeader(const DatabaseEntry& db, uint8_t* header);
// A database as the blocks of its file image, in order (header and list, application-info block,
// sort-info block, then each resource's or record's bytes); 0 or the error.
uint16_t DatabaseImageParts(uint32_t id, std::vector<std::vector<uint8_t>>* parts);
// The error that DmGetLastErr (system slot 101) answers to the calling task: the last-error field of
// its task record (525), which each task has of its own.
void SetLastDatabaseError(uint16_t err);
uint16_t LastDatabaseError();
// The calling task's OS record (system slot 525, common/module/OsGlobals.h), zero at first.
uint8_t* TaskRecordBytes();

// Runs `f` on the database with that id under the store's lock and writes what it changed
// through to the storage heap: 0, or dmErrCantFind (0x0207) when there is none, or dmErrMemError
// (0x0201) when the storage heap has no room to keep the change, which is then undone (the
// database's tables are as they were before `f`; what else `f` did is the caller's to undo).
// ReadDatabase only reads, and answers whether there is such a database.
uint16_t ChangeDatabase(uint32_t id, const std::function<void(DatabaseEntry&)>& f);
bool ReadDatabase(uint32_t id, const std::function<void(const DatabaseEntry&)>& f);
// Adds a whole database (its records, resources and blocks made before) to the store in one step,
// under a new id, which it answers; 0 when the storage heap has no room for its header.
uint32_t AddDatabaseEntry(DatabaseEntry entry);
// The id of the first database that `match` accepts, or 0.
uint32_t FindDatabaseID(const std::function<bool(const DatabaseEntry&)>& match);
// Removes a database from the store and frees its records, resources and blocks: 0, dmErrCantFind,
// or dmErrMemError when the heap has no room for the store's new directory (nothing changes).
uint16_t RemoveDatabase(uint32_t id);
// Puts a whole database (its records, resources and blocks made before) in the place of the store's
// database `oldID` in one change, under a new id (*newID), and frees the old one's: 0, or
// dmErrCantFind, dmErrDatabaseOpen (0x021B), dmErrDatabaseProtected (0x021C) or dmErrMemError, and
// then nothing changes (the new one's handles stay the caller's).
uint16_t ReplaceDatabase(uint32_t oldID, DatabaseEntry entry, uint32_t* newID);
// Marks a database as just opened with `mode` by the calling task (one more reference).
void NoteOpened(DatabaseEntry& db, uint16_t mode);
// The calling task, as the store tells tasks apart: each thread is one, never reused.
uint32_t CurrentTaskKey();
// The database that system slot 512 names as the calling task's current application's; each task
// has its own (0, none, until it runs one).
void SetCurrentAppDatabase(uint32_t id);
// Adds a database with a chosen id (ids with bit 31 set are those the OS keeps in ROM).
uint32_t AddDatabaseWithID(uint32_t id, const char* name, uint32_t type, uint32_t creator, uint16_t version);
// The number of databases in the store, and the id of the one at `index` (0 past the end).
size_t DatabaseCount();
uint32_t DatabaseIDAt(size_t index);
// The store's id of a database named by its id or by the local id that slot 87 answers.
uint32_t StoreIDFromLocalID(uint32_t localID);
// The id of a database as slot 87 answers it to applications.
uint32_t LocalIDFromStoreID(uint32_t id);
// The open databases as the calling task searches them: those it opened itself, the latest opened
// first, then those only other tasks hold open, the latest opened first.
std::vector<uint32_t> OpenDatabases();
// Counts a change of a database's records: its modification number up, its modification date now.
void NoteRecordsChanged(DatabaseEntry& db);

// Runs `f` on the open record database that `dbRef` names, under the store's lock; its result, or
// 0x0203 for a reference that names no open database and 0x020C for a resource database.
// WithRecords writes what `f` changed through to the storage heap, and answers 0x0201 (the change
// undone) when the heap has no room to keep it; ReadRecords only reads.
template <typename F>
uint16_t WithRecords(uint32_t dbRef, F f) {
    uint16_t err = 0x0203;
    const uint16_t kept = ChangeDatabase(dbRef, [&](DatabaseEntry& db) {
        if (db.openReferences <= 0) return;
        err = (db.attributes & kResDbAttrResource) ? 0x020C : f(db);
    });
    return kept == 0x0201 ? kept : err;
}
template <typename F>
uint16_t ReadRecords(uint32_t dbRef, F f) {
    uint16_t err = 0x0203;
    ReadDatabase(dbRef, [&](const DatabaseEntry& db) {
        if (db.openReferences <= 0) return;
        err = (db.attributes & kResDbAttrResource) ? 0x020C : f(db);
    });
    return err;
}

// The store in the storage heap: a boot (kez-host) reads it back, or makes a new one when the heap
// holds none (formatted) or a damaged one (formatted, and the reason answered); the store's
// tables are replaced by what the heap holds. The chunks of `keep` (feature memory) stay too;
// those that cannot go to `lost`. Its directory's local id and creation date are what MemStoreInfo
// answers.
bool LoadStore(std::string* damage, const std::vector<void*>& keep, std::vector<void*>* lost);
// False when the storage heap has no room for a new store (the disk is full): the store then
// refuses every change that needs room until a change finds it.
bool FormatStore();
// Whether the store has its records in the storage heap.
bool StoreInPlace();
// Forgets the store's tables and where it lies, without touching the heap (which is going away).
void ForgetStore();
uint32_t StoreDirectoryID();
uint32_t StoreCreated();

}  // namespace vantor::os
