// The database store's records in the storage heap, laid out as the device keeps them, so that
// the store outlives the process (kez-host keeps the heap in Kez's storage file) and a heap walk
// names what it sees:
//   - the store's header, the heap's first chunk (16 bytes): 'VSTR', version 1, a reserved word,
//     the local id of the database directory, the store's creation date;
//   - the directory: a chunk holding the next list's local id (0), the number of databases and
//     each database header's local id;
//   - a database's header: a chunk holding the 78-byte header of the database file format (name,
//     attributes, version, dates, modification number, the blocks' local ids, type, creator,
//     unique-id seed, no further list, the number of entries), the entries (a record: its handle's
//     local id (0 for a deleted record without one), its attributes and its 24-bit unique id; a
//     resource: its type, its id and its handle's local id), two zero bytes, room for more
//     entries, and the store's id of the database in its last four bytes.
// Local ids are the chunks' addresses (a handle's with bit 0 set), as the memory manager answers
// them.
//
// A change that keeps every chunk a header names (dates, attributes, names of nothing but bytes,
// entries added at the end) is written into the header in place, the new entries before the count
// that takes them in. Any other change writes the header anew and a new directory that lists it;
// the store's header then turns to the new directory in one store, and only then are the old
// directory and header freed. So a process ended at any moment leaves the store as it was before
// the change or after it, and the records whose handles it names whole.
#include "standin/os/StoreImage.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>

#include "common/BigEndian.h"
#include "common/ResourceDb.h"
#include "standin/os/SlotRegistration.h"
#include "standin/os/StorageHeap.h"

namespace vantor::os {
namespace {

constexpr uint32_t kStoreMagic = 0x56535452;  // 'VSTR'
constexpr uint16_t kStoreVersion = 1;
constexpr uint32_t kStoreHeaderBytes = 16;
constexpr uint32_t kDirectoryAt = 8;  // in the store's header
constexpr uint32_t kCreatedAt = 12;
constexpr uint32_t kDirectoryHead = 6;
constexpr size_t kHeader = kResDbHeaderSize;  // the header before the entries
constexpr size_t kCountAt = 76;
constexpr size_t kTrailer = 6;  // two zero bytes, and the database's id in the chunk's last four
constexpr size_t kRecordEntry = 8;
constexpr uint32_t kUniqueIDMask = 0x00FFFFFF;
constexpr uint32_t kEpochOffset = 2082844800u;  // seconds from 1904 to 1970

uint8_t* Pointer(uint32_t localID) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(localID)); }
uint32_t LocalID(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
uint32_t HandleID(const void* handle) { return handle ? LocalID(handle) | 1 : 0; }

bool ResourceDatabase(uint16_t attributes) { return attributes & kResDbAttrResource; }
size_t EntrySize(uint16_t attributes) { return ResourceDatabase(attributes) ? kResDbEntrySize : kRecordEntry; }
size_t EntryCount(const DatabaseEntry& db) {
    return ResourceDatabase(db.attributes) ? db.resources.size() : db.records.size();
}
// Where an entry keeps its handle's local id.
size_t HandleAt(uint16_t attributes) { return ResourceDatabase(attributes) ? 6 : 0; }

// A header written anew has room for half as many entries again, so that most additions are
// written in place.
uint32_t NewHeaderSize(size_t count, uint16_t attributes) {
    return static_cast<uint32_t>(kHeader + (count + count / 2 + 4) * EntrySize(attributes) + kTrailer);
}
uint32_t DirectorySize(size_t databases) { return static_cast<uint32_t>(kDirectoryHead + 4 * databases); }

uint32_t ChunkSize(const void* p) {
    ChunkInfo info;
    return p && GetChunkInfo(p, &info) ? info.size : 0;
}
void FreeChunk(void* p) {
    if (p) OsCall<syssig::MemChunkFree>(sysslot::MemChunkFree, p);
}

// The header and entries of a database as the heap keeps them (the busy bits are not kept).
std::vector<uint8_t> HeaderImage(const DatabaseEntry& db) {
    const size_t count = std::min<size_t>(EntryCount(db), 0xFFFF);
    const size_t entry = EntrySize(db.attributes);
    std::vector<uint8_t> b(kHeader + count * entry, 0);
    WriteDatabaseHeader(db, b.data());
    WriteBE32(&b[52], db.appInfoID);
    WriteBE32(&b[56], db.sortInfoID);
    WriteBE16(&b[kCountAt], static_cast<uint16_t>(count));
    uint8_t* e = b.data() + kHeader;
    for (size_t i = 0; i < count; ++i, e += entry) {
        if (ResourceDatabase(db.attributes)) {
            const ResourceEntry& r = db.resources[i];
            WriteBE32(e, r.type);
            WriteBE16(e + 4, r.id);
            WriteBE32(e + 6, HandleID(r.handle));
        } else {
            const RecordEntry& r = db.records[i];
            WriteBE32(e, HandleID(r.handle));
            WriteBE32(e + 4, r.uniqueID & kUniqueIDMask);
            e[4] = static_cast<uint8_t>(r.attributes & ~kRecordBusy);
        }
    }
    return b;
}

// Whether `image` can be written over the header at `old` (of `capacity` entries) in place: the
// same name and kind, the same blocks, and every entry both hold naming the same chunk.
bool FitsInPlace(const uint8_t* old, size_t capacity, const std::vector<uint8_t>& image) {
    const uint16_t attributes = ReadBE16(&image[32]);
    if (ResourceDatabase(ReadBE16(old + 32)) != ResourceDatabase(attributes)) return false;
    if (std::memcmp(old, image.data(), 32) != 0 || std::memcmp(old + 52, &image[52], 8) != 0) return false;
    const size_t entry = EntrySize(attributes), at = HandleAt(attributes);
    const size_t oldCount = ReadBE16(old + kCountAt), count = ReadBE16(&image[kCountAt]);
    if (count > capacity) return false;
    for (size_t i = 0; i < std::min(oldCount, count); ++i)
        if (std::memcmp(old + kHeader + i * entry + at, &image[kHeader + i * entry + at], 4) != 0) return false;
    return true;
}

// Writes the runs of [from, to) where `image` differs from `old`.
void WriteDifferences(uint8_t* old, const std::vector<uint8_t>& image, size_t from, size_t to) {
    for (size_t i = from; i < to;) {
        if (old[i] == image[i]) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < to && old[end] != image[end]) ++end;
        StorageWrite(old, static_cast<uint32_t>(i), &image[i], static_cast<uint32_t>(end - i));
        i = end;
    }
}

// What a store read back from the heap found wrong in its entries, and the chunks and handles
// (by local id) that an owner named already: each has one owner, the first to name it.
struct LoadCounts {
    std::set<uint32_t> owned;
    uint32_t gone = 0;    // entries whose chunk is not there
    uint32_t shared = 0;  // entries that name what another names
};

// Claims a chunk or handle by its local id for one owner; false (counted) for one that is not
// there or that another owner named before.
bool ClaimFor(uint32_t id, uint32_t* size, LoadCounts* counts) {
    if (!id) return false;
    if (counts->owned.count(id)) {
        ++counts->shared;
        return false;
    }
    const bool held = (id & 1) ? StorageClaimHandle(Pointer(id & ~1u), size) : StorageClaimChunk(Pointer(id), size);
    if (!held) {
        ++counts->gone;
        return false;
    }
    counts->owned.insert(id);
    return true;
}

// The entries of a header that can be read back: false for a header that is no database's.
bool ParseHeader(const uint8_t* h, uint32_t size, DatabaseEntry* db, LoadCounts* counts) {
    if (size < kHeader + kTrailer) return false;
    const size_t nameLength = strnlen(reinterpret_cast<const char*>(h), 32);
    if (nameLength == 0 || nameLength == 32) return false;
    const uint16_t attributes = ReadBE16(h + 32);
    const size_t entry = EntrySize(attributes), count = ReadBE16(h + kCountAt);
    if (ReadBE32(h + 72) != 0 || kHeader + count * entry + kTrailer > size) return false;
    db->id = ReadBE32(h + size - 4);
    if (db->id == 0 || !Persistent(*db)) return false;
    db->name.assign(reinterpret_cast<const char*>(h), nameLength);
    db->attributes = attributes;
    db->version = ReadBE16(h + 34);
    db->created = ReadBE32(h + 36);
    db->modified = ReadBE32(h + 40);
    db->backedUp = ReadBE32(h + 44);
    db->modificationNumber = ReadBE32(h + 48);
    db->type = ReadBE32(h + 60);
    db->creator = ReadBE32(h + 64);
    db->uniqueIDSeed = ReadBE32(h + 68);
    // A block is a handle (bit 0) or a chunk; one whose chunk is gone is taken as none.
    for (uint32_t* block : {&db->appInfoID, &db->sortInfoID}) {
        const uint32_t id = ReadBE32(h + (block == &db->appInfoID ? 52 : 56));
        uint32_t blockSize = 0;
        *block = ClaimFor(id, &blockSize, counts) ? id : 0;
    }
    // An entry whose handle is gone, or another's, is left out (a resource) or keeps no handle (a
    // record).
    const uint8_t* e = h + kHeader;
    for (size_t i = 0; i < count; ++i, e += entry) {
        uint32_t id = ReadBE32(e + HandleAt(attributes));
        uint32_t chunkSize = 0;
        if (id && !(id & 1)) {
            ++counts->gone;  // an entry's data is a handle's
            id = 0;
        }
        const bool held = ClaimFor(id, &chunkSize, counts);
        void* handle = held ? Pointer(id & ~1u) : nullptr;
        if (ResourceDatabase(attributes)) {
            if (handle) db->resources.push_back({ReadBE32(e), ReadBE16(e + 4), handle});
        } else {
            db->records.push_back({handle, static_cast<uint8_t>(e[4] & ~kRecordBusy), ReadBE32(e + 4) & kUniqueIDMask});
        }
    }
    return true;
}

}  // namespace

void WriteDatabaseHeader(const DatabaseEntry& db, uint8_t* header) {
    std::memcpy(header, db.name.data(), std::min<size_t>(db.name.size(), 31));
    WriteBE16(header + 32, db.attributes);
    WriteBE16(header + 34, db.version);
    WriteBE32(header + 36, db.created);
    WriteBE32(header + 40, db.modified);
    WriteBE32(header + 44, db.backedUp);
    WriteBE32(header + 48, db.modificationNumber);
    WriteBE32(header + 60, db.type);
    WriteBE32(header + 64, db.creator);
    WriteBE32(header + 68, db.uniqueIDSeed);
}

uint32_t StoreImage::DirectoryID() const { return LocalID(directory_); }

bool StoreImage::Format(bool formatHeap) {
    Forget();
    if (formatHeap && !StorageFormat()) return false;
    auto* header = static_cast<uint8_t*>(StorageRecordNew(kStoreHeaderBytes));
    if (!header) return false;
    created_ = static_cast<uint32_t>(std::time(nullptr)) + kEpochOffset;
    uint8_t bytes[kStoreHeaderBytes] = {};
    WriteBE32(bytes, kStoreMagic);
    WriteBE16(bytes + 4, kStoreVersion);
    WriteBE32(bytes + kCreatedAt, created_);
    StorageWrite(header, 0, bytes, sizeof bytes);
    header_ = header;
    if (WriteDirectory({})) return true;
    FreeChunk(header);
    header_ = nullptr;
    return false;
}

bool StoreImage::Load(std::vector<DatabaseEntry>* databases, const std::vector<void*>& keep, std::vector<void*>* lost,
                      std::string* why, uint32_t* dropped, uint32_t* shared) {
    Forget();
    databases->clear();
    LoadCounts counts;
    if (!StorageAdoptBegin(why)) return false;
    uint8_t* header = StorageFirstChunk();
    uint32_t size = 0;
    if (!StorageClaimChunk(header, &size) || size < kStoreHeaderBytes || ReadBE32(header) != kStoreMagic ||
        ReadBE16(header + 4) != kStoreVersion) {
        *why = "it holds no database store";
        return false;
    }
    uint8_t* directory = Pointer(ReadBE32(header + kDirectoryAt));
    uint32_t directorySize = 0;
    if (!StorageClaimChunk(directory, &directorySize) || directorySize < kDirectoryHead || ReadBE32(directory) != 0 ||
        kDirectoryHead + 4u * ReadBE16(directory + 4) > directorySize) {
        *why = "its database directory is damaged";
        return false;
    }
    // The store's own chunks first, so that an entry naming one of them is seen as another's.
    counts.owned = {LocalID(header), LocalID(directory)};
    const uint16_t count = ReadBE16(directory + 4);
    std::vector<std::pair<uint8_t*, uint32_t>> headers;
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t* h = Pointer(ReadBE32(directory + kDirectoryHead + 4 * i));
        uint32_t headerSize = 0;
        if (!counts.owned.insert(LocalID(h)).second || !StorageClaimChunk(h, &headerSize)) {
            *why = "the header of its database " + std::to_string(i) + " is damaged";
            return false;
        }
        headers.emplace_back(h, headerSize);
    }
    std::set<uint32_t> ids;
    std::set<std::string> names;
    for (size_t i = 0; i < headers.size(); ++i) {
        DatabaseEntry db{};
        if (!ParseHeader(headers[i].first, headers[i].second, &db, &counts) || !ids.insert(db.id).second ||
            !names.insert(db.name).second) {
            *why = "the header of its database " + std::to_string(i) + " is damaged";
            databases->clear();
            return false;
        }
        db.headerChunk = headers[i].first;
        databases->push_back(std::move(db));
    }
    for (void* p : keep) {
        uint32_t keptSize = 0;
        if (counts.owned.count(LocalID(p)) || !StorageClaimChunk(p, &keptSize)) lost->push_back(p);
    }
    StorageAdoptEnd();
    *dropped = counts.gone;
    *shared = counts.shared;
    header_ = header;
    directory_ = directory;
    created_ = ReadBE32(header + kCreatedAt);
    MakeTwins(*databases);
    return true;
}

bool StoreImage::Save(const std::vector<DatabaseEntry>& all, DatabaseEntry& db) {
    if (!Persistent(db)) return true;
    if (!header_ && !Format(false)) return false;
    // A block that came as bytes (with an image) is kept in a handle of its own from now on.
    std::vector<uint32_t*> made;
    for (auto [bytes, localID] : {std::pair{&db.appInfo, &db.appInfoID}, std::pair{&db.sortInfo, &db.sortInfoID}}) {
        if (*localID || bytes->empty()) continue;
        void* h = StorageHandleNew(static_cast<uint32_t>(bytes->size()));
        if (!h) continue;
        void* p = OsCall<syssig::MemHandleLock>(sysslot::MemHandleLock, h);
        StorageWrite(p, 0, bytes->data(), static_cast<uint32_t>(bytes->size()));
        OsCall<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, h);
        *localID = HandleID(h);
        made.push_back(localID);
    }
    // A header that cannot be written leaves the blocks as they were.
    auto undo = [&] {
        for (uint32_t* localID : made) {
            OsCall<syssig::MemHandleFree>(sysslot::MemHandleFree, Pointer(*localID & ~1u));
            *localID = 0;
        }
        return false;
    };
    const std::vector<uint8_t> image = HeaderImage(db);
    const size_t entry = EntrySize(db.attributes), count = ReadBE16(&image[kCountAt]);
    auto* old = static_cast<uint8_t*>(db.headerChunk);
    if (old) {
        const uint32_t size = ChunkSize(old);
        const size_t capacity = size >= kHeader + kTrailer ? (size - kHeader - kTrailer) / EntrySize(ReadBE16(old + 32)) : 0;
        if (FitsInPlace(old, capacity, image)) {
            const size_t oldCount = ReadBE16(old + kCountAt);
            if (count > oldCount)
                StorageWrite(old, static_cast<uint32_t>(kHeader + oldCount * entry), &image[kHeader + oldCount * entry],
                             static_cast<uint32_t>((count - oldCount) * entry));
            WriteDifferences(old, image, 0, kCountAt);
            WriteDifferences(old, image, kHeader, kHeader + std::min(oldCount, count) * entry);
            if (count != oldCount) StorageStore16(old + kCountAt, static_cast<uint16_t>(count));
            return true;
        }
    }
    // A change that adds nothing (a removal, a deletion, a new name) is written into the database's
    // twin, of the old header's size, which the heap already holds: it needs no room. One that adds
    // entries (or a new database) takes a new header with room to grow and its twin, where the heap
    // has room for both.
    const bool grows = !old || count > ReadBE16(old + kCountAt);
    const uint32_t size = grows ? NewHeaderSize(count, db.attributes) : ChunkSize(old);
    void*& twin = twins_[db.id];
    uint8_t* chunk = nullptr;
    void* newTwin = nullptr;
    if (!grows && twin && ChunkSize(twin) == size) {
        chunk = static_cast<uint8_t*>(twin);
    } else {
        chunk = static_cast<uint8_t*>(StorageRecordNew(size));
        if (chunk && grows && !(newTwin = StorageRecordNew(size))) {
            FreeChunk(chunk);
            chunk = nullptr;
        }
    }
    if (!chunk) return undo();
    WriteHeader(chunk, size, image, db.id);
    if (!WriteDirectory(all, &db, chunk)) {
        if (chunk != twin) FreeChunk(chunk);
        FreeChunk(newTwin);
        return undo();
    }
    db.headerChunk = chunk;
    if (grows) {
        FreeChunk(old);
        FreeChunk(twin);
        twin = newTwin;
    } else {
        if (chunk != twin) FreeChunk(twin);
        twin = old;  // the old header is the twin of the next change
    }
    return true;
}

// Writes a header's image, the zeros of its room and the database's id into `chunk` of `size`.
void StoreImage::WriteHeader(uint8_t* chunk, uint32_t size, const std::vector<uint8_t>& image, uint32_t id) {
    std::vector<uint8_t> bytes(size, 0);
    std::copy(image.begin(), image.end(), bytes.begin());
    WriteBE32(&bytes[size - 4], id);
    StorageWrite(chunk, 0, bytes.data(), size);
}

bool StoreImage::Drop(const std::vector<DatabaseEntry>& all, void* removedHeader) {
    if (!header_) return true;
    if (!WriteDirectory(all)) return false;
    FreeChunk(removedHeader);
    FreeTwinsBut(all);
    return true;
}

// Frees the twins of the databases that `all` no longer holds.
void StoreImage::FreeTwinsBut(const std::vector<DatabaseEntry>& all) {
    std::set<uint32_t> kept;
    for (const DatabaseEntry& db : all) kept.insert(db.id);
    for (auto it = twins_.begin(); it != twins_.end();) {
        if (kept.count(it->first)) {
            ++it;
            continue;
        }
        FreeChunk(it->second);
        it = twins_.erase(it);
    }
}

// A new directory of the persistent databases of `all` in their order (`with` by `withHeader`),
// which the store's header then names. It goes into the directory's twin when that holds it (a
// directory that lists no more databases); else into a new chunk, with a new twin beside it, where
// the heap has room for both. The old directory is then the twin.
bool StoreImage::WriteDirectory(const std::vector<DatabaseEntry>& all, const DatabaseEntry* with, void* withHeader) {
    std::vector<uint32_t> headers;
    for (const DatabaseEntry& db : all) {
        const void* h = &db == with ? withHeader : db.headerChunk;
        if (Persistent(db) && h) headers.push_back(LocalID(h));
    }
    if (headers.size() > 0xFFFF) return false;
    std::vector<uint8_t> bytes(DirectorySize(headers.size()), 0);
    WriteBE16(&bytes[4], static_cast<uint16_t>(headers.size()));
    for (size_t i = 0; i < headers.size(); ++i) WriteBE32(&bytes[kDirectoryHead + 4 * i], headers[i]);
    const uint32_t need = static_cast<uint32_t>(bytes.size());
    uint8_t* directory = nullptr;
    void* newTwin = nullptr;
    if (directoryTwin_ && ChunkSize(directoryTwin_) >= need) {
        directory = static_cast<uint8_t*>(directoryTwin_);
        bytes.resize(ChunkSize(directory), 0);
    } else {
        directory = static_cast<uint8_t*>(StorageRecordNew(need));
        if (directory && !(newTwin = StorageRecordNew(need))) {
            FreeChunk(directory);
            directory = nullptr;
        }
        if (!directory) return false;
    }
    StorageWrite(directory, 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    StorageStore32(header_ + kDirectoryAt, LocalID(directory));
    if (directory == directoryTwin_) {
        directoryTwin_ = directory_;
    } else {
        FreeChunk(directory_);
        FreeChunk(directoryTwin_);
        directoryTwin_ = newTwin;
    }
    directory_ = directory;
    return true;
}

// Makes the twins a boot finds missing (a chunk no record names is free after it): the largest
// first, so that the room the last run's twins left takes them again.
void StoreImage::MakeTwins(const std::vector<DatabaseEntry>& all) {
    std::vector<std::pair<uint32_t, uint32_t>> wanted;  // size, database id
    for (const DatabaseEntry& db : all)
        if (Persistent(db) && db.headerChunk) wanted.emplace_back(ChunkSize(db.headerChunk), db.id);
    std::sort(wanted.rbegin(), wanted.rend());
    const uint32_t directory = ChunkSize(directory_);
    bool directoryMade = false;
    for (const auto& [size, id] : wanted) {
        if (!directoryMade && directory >= size) {
            directoryTwin_ = StorageRecordNew(directory);
            directoryMade = true;
        }
        twins_[id] = StorageRecordNew(size);
    }
    if (!directoryMade) directoryTwin_ = StorageRecordNew(directory);
}

}  // namespace vantor::os
