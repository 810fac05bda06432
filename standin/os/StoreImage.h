// The database store as its records lie in the storage heap (StoreImage.cpp); used by the store
// (Databases.cpp) under its lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "standin/os/DatabaseStore.h"

namespace vantor::os {

class StoreImage {
  public:
    // A new, empty store in the storage heap (formatting the heap first when asked); false when
    // the heap has no memory.
    bool Format(bool formatHeap);
    // Reads the store that the storage heap holds into `databases` and takes the heap back with
    // what it names in use, and the chunks of `keep` (those it cannot keep go to `lost`); false
    // (and why) when the heap holds no store or a damaged one. `dropped` counts the entries whose
    // chunks were gone, `shared` those that named a chunk or handle that an entry before them
    // named (damage: the first keeps it); both are left out, a record keeping its entry without data.
    bool Load(std::vector<DatabaseEntry>* databases, const std::vector<void*>& keep, std::vector<void*>* lost,
              std::string* why, uint32_t* dropped, uint32_t* shared);
    // Writes a database's header and entries after a change: in place where the change keeps
    // every chunk it names, else as a new header listed by a new directory. `all` is the store's
    // list in its order, `db` one of them. False when the heap has no room (nothing changes).
    bool Save(const std::vector<DatabaseEntry>& all, DatabaseEntry& db);
    // Lists `all` (from which a database was taken out) in a new directory, then frees the taken
    // database's header (if any) and the twins of the databases `all` no longer holds. False when
    // the heap has no room for the directory (nothing changes).
    bool Drop(const std::vector<DatabaseEntry>& all, void* removedHeader);
    // Frees the twins of the databases `all` no longer holds (one replaced by another).
    void FreeTwinsBut(const std::vector<DatabaseEntry>& all);
    // Whether the store has its records in the storage heap now.
    bool Ready() const { return header_ != nullptr; }
    // Forgets where the store lies (the storage heap went away).
    void Forget() {
        header_ = directory_ = nullptr;
        directoryTwin_ = nullptr;
        twins_.clear();
    }
    uint32_t DirectoryID() const;
    uint32_t Created() const { return created_; }

  private:
    bool WriteDirectory(const std::vector<DatabaseEntry>& all, const DatabaseEntry* with = nullptr,
                        void* withHeader = nullptr);
    void WriteHeader(uint8_t* chunk, uint32_t size, const std::vector<uint8_t>& image, uint32_t id);
    void MakeTwins(const std::vector<DatabaseEntry>& all);

    uint8_t* header_ = nullptr;     // the store's header: the storage heap's first chunk
    uint8_t* directory_ = nullptr;  // the directory the header names
    uint32_t created_ = 0;
    // Each database header and the directory have a twin: a chunk of the same size beside them,
    // which the next change that adds nothing (a removal on a full heap) is written into, the old
    // chunk becoming the twin. So such a change never needs room that other allocations may have
    // taken (the heap's chunks never move). A boot finds the twins free (no record names them) and
    // makes them again.
    std::map<uint32_t, void*> twins_;  // by database id
    void* directoryTwin_ = nullptr;
};

// Whether a database lives in the storage heap (ROM databases do not).
inline bool Persistent(const DatabaseEntry& db) { return !(db.id & 0x80000000u); }

}  // namespace vantor::os
