// The database store: its tables in memory, written through to the storage heap on every change
// (StoreImage.cpp) and read back from it at a boot; the search for the newest database by type and
// creator (system slot 102) and closing a database reference (71).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string>

#include "standin/os/DatabaseStore.h"
#include "standin/os/SlotRegistration.h"
#include "standin/os/StoreImage.h"

namespace vantor::os {
namespace {

using Database = DatabaseEntry;

constexpr uint32_t kFirstID = 0x1000;

struct Store {
    std::mutex mutex;
    std::vector<Database> databases;
    uint32_t nextId = kFirstID;
    StoreImage image;
};

Store& S() {
    static Store store;
    return store;
}

std::atomic<uint32_t> gDirectoryID{0}, gCreated{0};

void Publish(const Store& s) {
    gDirectoryID = s.image.DirectoryID();
    gCreated = s.image.Created();
}

void TraceRefused(const char* what, const std::string& name) {
    OsCall<syssig::SysTrace>(sysslot::SysTrace, uint16_t{0x0100},
                             "storage: no room to keep %s the database \"%s\": refused", what, name.c_str());
}

// The handles a database owns: its records', its resources' and its blocks'.
std::vector<void*> OwnedHandles(const Database& db) {
    std::vector<void*> handles;
    for (const RecordEntry& r : db.records)
        if (r.handle) handles.push_back(r.handle);
    for (const ResourceEntry& r : db.resources)
        if (r.handle) handles.push_back(r.handle);
    for (uint32_t localID : {db.appInfoID, db.sortInfoID})
        if (localID) handles.push_back(OsCall<syssig::MemLocalIDToGlobal>(sysslot::MemLocalIDToGlobal, localID, uint16_t{0}));
    return handles;
}

// Frees handles and chunks (a block may be either).
void FreeHandles(const std::vector<void*>& handles) {
    for (void* h : handles) {
        if (!h) continue;
        if (OsCall<syssig::MemHandleFree>(sysslot::MemHandleFree, h) != 0)
            OsCall<syssig::MemChunkFree>(sysslot::MemChunkFree, h);
    }
}

bool Matches(const Database& db, uint32_t type, uint32_t creator) {
    return (type == 0 || db.type == type) && (creator == 0 || db.creator == creator);
}

// Walks the store from the position kept in the search state; 0 for type or creator matches any.
// With latestOnly, a database is skipped when another of the same type and creator has a higher
// version. Each hit opens a reference that slot 71 closes.
uint16_t StandinDmFindNewestDatabase(uint8_t newSearch, uint32_t type, uint32_t creator,
                                     uint8_t latestOnly, SysDmSearchState* state, uint32_t* dbRef) {
    if (!state || !dbRef) return sysErrParamErr;
    auto& s = S();
    std::lock_guard lock(s.mutex);
    if (newSearch) state->words[0] = 0;
    for (uint32_t i = state->words[0]; i < s.databases.size(); ++i) {
        Database& db = s.databases[i];
        if (!Matches(db, type, creator)) continue;
        if (latestOnly) {
            bool newer = false;
            for (const Database& other : s.databases)
                newer |= other.type == db.type && other.creator == db.creator && other.version > db.version;
            if (newer) continue;
        }
        state->words[0] = i + 1;
        NoteOpened(db, db.openMode);
        *dbRef = db.id;
        return 0;
    }
    state->words[0] = static_cast<uint32_t>(s.databases.size());
    return dmErrCantFind;
}
VANTOR_OS_SLOT(DmFindNewestDatabase, StandinDmFindNewestDatabase)

// Closes the calling task's latest reference of the database; a task that holds none closes the
// latest one another task opened.
uint16_t StandinDmCloseDatabase(uint32_t dbRef) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    const uint32_t task = CurrentTaskKey();
    for (Database& db : s.databases) {
        if (db.id != dbRef || db.openReferences <= 0) continue;
        --db.openReferences;
        auto& opens = db.opens;
        auto own = std::find_if(opens.rbegin(), opens.rend(), [&](const OpenReference& o) { return o.task == task; });
        if (own != opens.rend()) opens.erase(std::next(own).base());
        else if (!opens.empty()) opens.pop_back();
        return 0;
    }
    return sysErrParamErr;
}
VANTOR_OS_SLOT(DmCloseDatabase, StandinDmCloseDatabase)

uint32_t Add(Database entry) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    if (!entry.id) entry.id = s.nextId++;
    s.databases.push_back(std::move(entry));
    Database& db = s.databases.back();
    if (s.image.Save(s.databases, db)) {
        Publish(s);
        return db.id;
    }
    // No room for its header: the database is not made.
    TraceRefused("the new", db.name);
    s.databases.pop_back();
    return 0;
}

}  // namespace

void ResetDatabases() {
    std::vector<void*> handles;
    {
        auto& s = S();
        std::lock_guard lock(s.mutex);
        for (const Database& db : s.databases) {
            auto owned = OwnedHandles(db);
            handles.insert(handles.end(), owned.begin(), owned.end());
            if (db.headerChunk) handles.push_back(db.headerChunk);
        }
        s.databases.clear();
        s.image.Drop(s.databases, nullptr);
        Publish(s);
    }
    FreeHandles(handles);
}

bool LoadStore(std::string* damage, const std::vector<void*>& keep, std::vector<void*>* lost) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    std::vector<Database> loaded;
    uint32_t dropped = 0, shared = 0;
    const bool found = s.image.Load(&loaded, keep, lost, damage, &dropped, &shared);
    if (found) {
        s.databases = std::move(loaded);
        s.nextId = kFirstID;
        for (const Database& db : s.databases) s.nextId = std::max(s.nextId, db.id + 1);
        if (dropped)
            OsCall<syssig::SysTrace>(sysslot::SysTrace, uint16_t{0x0100},
                                     "storage: %u entries whose chunks were gone were left out", dropped);
        // Two owners of one chunk would share its bytes: damage, reported, and the first owner keeps it.
        if (shared) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "storage: the storage heap is damaged (%u entries named what another entry names): "
                          "each chunk was kept by its first owner",
                          shared);
            std::fprintf(stderr, "%s\n", line);
            OsCall<syssig::SysTrace>(sysslot::SysTrace, uint16_t{0x0100}, "%s", line);
        }
    } else {
        s.databases.clear();
        s.nextId = kFirstID;
        if (!s.image.Format(true)) s.image.Forget();
    }
    Publish(s);
    return found;
}

bool FormatStore() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    s.databases.clear();
    s.nextId = kFirstID;
    const bool made = s.image.Format(true);
    if (!made) s.image.Forget();
    Publish(s);
    return made;
}

bool StoreInPlace() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    return s.image.Ready();
}

void ForgetStore() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    s.databases.clear();
    s.image.Forget();
    gDirectoryID = 0;
}

uint32_t StoreDirectoryID() { return gDirectoryID; }
uint32_t StoreCreated() { return gCreated; }

uint32_t AddDatabase(const char* name, uint32_t type, uint32_t creator, uint16_t version) {
    return Add({0, name ? name : "", type, creator, version});
}

uint32_t AddDatabaseWithID(uint32_t id, const char* name, uint32_t type, uint32_t creator, uint16_t version) {
    return Add({id, name ? name : "", type, creator, version});
}

uint32_t AddDatabaseEntry(DatabaseEntry entry) {
    entry.id = 0;
    entry.headerChunk = nullptr;
    return Add(std::move(entry));
}

// Called with the store locked, which guards the count.
void NoteOpened(DatabaseEntry& db, uint16_t mode) {
    static uint32_t order = 0;
    ++db.openReferences;
    db.openMode = mode;
    db.opens.push_back({CurrentTaskKey(), ++order});
}

uint32_t CurrentTaskKey() {
    static std::atomic<uint32_t> next{0};
    thread_local const uint32_t key = ++next;
    return key;
}

// The change is made on the database's tables and written through; one the storage heap has no
// room to keep is undone before the call answers, so that what a caller was told stays true after
// any end of the process.
uint16_t ChangeDatabase(uint32_t id, const std::function<void(DatabaseEntry&)>& f) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    for (Database& db : s.databases) {
        if (db.id != id) continue;
        Database before = db;
        f(db);
        if (!s.image.Save(s.databases, db)) {
            TraceRefused("a change of", db.name);
            db = std::move(before);
            return dmErrMemError;
        }
        Publish(s);
        return 0;
    }
    return dmErrCantFind;
}

bool ReadDatabase(uint32_t id, const std::function<void(const DatabaseEntry&)>& f) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    for (const Database& db : s.databases) {
        if (db.id != id) continue;
        f(db);
        return true;
    }
    return false;
}

uint32_t FindDatabaseID(const std::function<bool(const DatabaseEntry&)>& match) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    for (const Database& db : s.databases)
        if (match(db)) return db.id;
    return 0;
}

// The database leaves the directory before its handles are freed: a process ended between the two
// leaves handles no database names, which the next boot finds free.
uint16_t RemoveDatabase(uint32_t id) {
    auto& s = S();
    std::vector<void*> handles;
    {
        std::lock_guard lock(s.mutex);
        auto it = std::find_if(s.databases.begin(), s.databases.end(), [&](const Database& db) { return db.id == id; });
        if (it == s.databases.end()) return dmErrCantFind;
        Database removed = std::move(*it);
        const auto at = s.databases.erase(it);
        if (!s.image.Drop(s.databases, removed.headerChunk)) {
            TraceRefused("the deletion of", removed.name);
            s.databases.insert(at, std::move(removed));
            return dmErrMemError;
        }
        Publish(s);
        handles = OwnedHandles(removed);
    }
    FreeHandles(handles);
    return 0;
}

// The new database takes the old one's place in one change of the directory; the old one's handles
// are freed after. A process ended at any moment leaves the old database or the new one, whole.
uint16_t ReplaceDatabase(uint32_t oldID, DatabaseEntry entry, uint32_t* newID) {
    auto& s = S();
    std::vector<void*> handles;
    {
        std::lock_guard lock(s.mutex);
        auto it = std::find_if(s.databases.begin(), s.databases.end(),
                               [&](const Database& db) { return db.id == oldID && Persistent(db); });
        if (it == s.databases.end()) return dmErrCantFind;
        if (it->openReferences > 0) return dmErrDatabaseOpen;
        if (it->protectCount > 0) return dmErrDatabaseProtected;
        entry.id = s.nextId++;
        entry.headerChunk = nullptr;
        Database old = std::exchange(*it, std::move(entry));
        if (!s.image.Save(s.databases, *it)) {
            TraceRefused("the new image of", old.name);
            *it = std::move(old);
            return dmErrMemError;
        }
        Publish(s);
        s.image.FreeTwinsBut(s.databases);
        *newID = it->id;
        handles = OwnedHandles(old);
        if (old.headerChunk) handles.push_back(old.headerChunk);
    }
    FreeHandles(handles);
    return 0;
}

size_t DatabaseCount() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    return s.databases.size();
}

uint32_t DatabaseIDAt(size_t index) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    return index < s.databases.size() ? s.databases[index].id : 0;
}

int OpenReferences(uint32_t dbID) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    for (const Database& db : s.databases)
        if (db.id == dbID) return db.openReferences;
    return -1;
}

}  // namespace vantor::os
