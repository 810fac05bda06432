// File streams (system slots 229-239): a stream is a record database of the store, marked as a
// stream, whose records hold its bytes in order, each at most 4 KB. An open stream keeps its bytes
// in memory and writes them back into the database's records when it is flushed or closed; the
// database stays open while the stream is. A stream handle is an object of this file, checked
// against the open streams before any use.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "standin/os/DatabaseStore.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr uint16_t kErrMemory = 0x1601;
constexpr uint16_t kErrParam = 0x1602;
constexpr uint16_t kErrNotFound = 0x1604;
constexpr uint16_t kErrTypeCreatorMismatch = 0x1605;
constexpr uint16_t kErrReplace = 0x1606;
constexpr uint16_t kErrInUse = 0x1609;
constexpr uint16_t kErrReadOnly = 0x160A;
constexpr uint16_t kErrBadStream = 0x160B;
constexpr uint16_t kErrOutOfBounds = 0x160D;
constexpr uint16_t kErrEndOfFile = 0x1610;
constexpr uint16_t kErrNotStream = 0x1611;

// Open modes: one of the first four, with any of the flags after them.
constexpr uint32_t kModeReadOnly = 0x80000000u;
constexpr uint32_t kModeReadWrite = 0x40000000u;  // a new stream, or an existing one emptied
constexpr uint32_t kModeUpdate = 0x20000000u;     // keeps what the stream holds
constexpr uint32_t kModeAppend = 0x10000000u;     // keeps it, and every write goes to the end
constexpr uint32_t kModeDontOverwrite = 0x00800000u;
constexpr uint32_t kModeExclusive = 0x00040000u;
constexpr uint32_t kModeAnyTypeCreator = 0x00020000u;
constexpr uint32_t kModeTemporary = 0x00010000u;  // deleted when closed
constexpr uint32_t kModeAccess = kModeReadOnly | kModeReadWrite | kModeUpdate | kModeAppend;

constexpr uint16_t kAttrStream = 0x0080;  // the database attribute that marks a stream
constexpr uint16_t kModeDatabaseRead = 1, kModeDatabaseWrite = 2;
constexpr size_t kBlockSize = 4096;
constexpr size_t kMaxStreamSize = 16u << 20;  // what one stream may hold
constexpr uint32_t kEpochOffset = 2082844800u;  // seconds from 1904 (the OS's dates) to 1970

enum : uint8_t { kOriginBeginning = 1, kOriginCurrent = 2, kOriginEnd = 3 };

// FileControl operations.
enum : uint8_t {
    kOpDestructiveRead = 1,
    kOpGetEOFStatus = 2,
    kOpGetLastError = 3,
    kOpClearError = 4,
    kOpGetIOErrorStatus = 5,
    kOpGetCreatedStatus = 6,
    kOpGetOpenDbRef = 7,
    kOpFlush = 8,
};

struct Stream {
    uint32_t db = 0;
    uint32_t mode = 0;
    std::vector<uint8_t> bytes;
    size_t position = 0;
    bool dirty = false, atEnd = false, created = false, destructive = false;
    uint16_t lastError = 0;
    bool Writable() const { return !(mode & kModeReadOnly); }
};

struct Streams {
    std::mutex mutex;
    std::set<Stream*> open;
};
Streams& Ss() {
    static Streams streams;
    return streams;
}

// Runs `f` on an open stream with the streams locked; the stream's error for a handle that names
// none. The error `f` answers becomes the stream's last error.
template <typename F>
uint16_t WithStream(void* handle, F f) {
    std::lock_guard lock(Ss().mutex);
    auto* stream = static_cast<Stream*>(handle);
    if (!handle || !Ss().open.count(stream)) return kErrBadStream;
    const uint16_t err = f(*stream);
    if (err) stream->lastError = err;
    return err;
}

// The bytes of a stream database's records, in order.
std::vector<uint8_t> ReadBlocks(uint32_t db) {
    std::vector<uint8_t> bytes;
    for (void* h : RecordHandlesOf(db)) {
        if (!h) continue;
        const uint32_t size = OsCall<syssig::MemHandleSize>(sysslot::MemHandleSize, h);
        auto* p = static_cast<const uint8_t*>(OsCall<syssig::MemHandleLock>(sysslot::MemHandleLock, h));
        if (p) bytes.insert(bytes.end(), p, p + size);
        OsCall<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, h);
    }
    return bytes;
}

// Puts the stream's bytes into its database in place of the records it held: the new records are
// made first and take the old ones' place in one change of the database; an error of the storage
// heap leaves the old records.
uint16_t Flush(Stream& s) {
    if (!s.dirty) return 0;
    std::vector<RecordEntry> made;
    for (size_t at = 0; at < s.bytes.size(); at += kBlockSize) {
        void* h = StorageHandleCopy(s.bytes.data() + at, std::min(kBlockSize, s.bytes.size() - at));
        if (!h) {
            for (const RecordEntry& r : made) OsCall<syssig::MemHandleFree>(sysslot::MemHandleFree, r.handle);
            return kErrMemory;
        }
        made.push_back({h, 0, 0});
    }
    std::vector<RecordEntry> old;
    const uint16_t err = ChangeDatabase(s.db, [&](DatabaseEntry& db) {
        for (RecordEntry& r : made) r.uniqueID = db.uniqueIDSeed = (db.uniqueIDSeed + 1) & 0x00FFFFFF;
        old = db.records;
        db.records = made;
        ++db.modificationNumber;
        db.modified = static_cast<uint32_t>(std::time(nullptr)) + kEpochOffset;
    });
    if (err) {
        for (const RecordEntry& r : made) OsCall<syssig::MemHandleFree>(sysslot::MemHandleFree, r.handle);
        return err == dmErrMemError ? kErrMemory : err;
    }
    for (const RecordEntry& r : old)
        if (r.handle) OsCall<syssig::MemHandleFree>(sysslot::MemHandleFree, r.handle);
    s.dirty = false;
    return 0;
}

bool IsOpenStream(uint32_t db) {
    return std::any_of(Ss().open.begin(), Ss().open.end(), [&](const Stream* s) { return s->db == db; });
}

void* StandinFileOpen(uint16_t cardNo, const char* name, uint32_t type, uint32_t creator, uint32_t mode,
                      uint16_t* errP) {
    uint16_t err = 0;
    auto answer = [&](Stream* s) -> void* {
        if (errP) *errP = err;
        return s;
    };
    const uint32_t access = mode & kModeAccess;
    if (cardNo != 0 || !name || !*name || strnlen(name, 32) >= 32 || (access & (access - 1)) || !access) {
        err = kErrParam;
        return answer(nullptr);
    }
    std::lock_guard lock(Ss().mutex);
    const std::string wanted = name;
    uint32_t id = FindDatabaseID([&](const DatabaseEntry& db) { return db.name == wanted; });
    auto stream = std::make_unique<Stream>();
    stream->mode = mode;
    if (id) {
        uint16_t attributes = 0;
        uint32_t dbType = 0, dbCreator = 0;
        ReadDatabase(id, [&](const DatabaseEntry& db) {
            attributes = db.attributes;
            dbType = db.type;
            dbCreator = db.creator;
        });
        if (!(attributes & kAttrStream)) err = kErrNotStream;
        else if (!(mode & kModeAnyTypeCreator) && ((type && type != dbType) || (creator && creator != dbCreator)))
            err = kErrTypeCreatorMismatch;
        else if ((access == kModeReadWrite) && (mode & kModeDontOverwrite))
            err = kErrReplace;
        else if (IsOpenStream(id) &&
                 ((mode & kModeExclusive) || access != kModeReadOnly ||
                  std::any_of(Ss().open.begin(), Ss().open.end(), [&](const Stream* s) {
                      return s->db == id && ((s->mode & kModeExclusive) || s->Writable());
                  })))
            err = kErrInUse;
        if (err) return answer(nullptr);
        if (access == kModeReadWrite) stream->dirty = true;  // emptied
        else stream->bytes = ReadBlocks(id);
    } else {
        if (access == kModeReadOnly) {
            err = kErrNotFound;
            return answer(nullptr);
        }
        DatabaseEntry made{0, name, type, creator, 0};
        made.attributes = kAttrStream;
        made.created = made.modified = static_cast<uint32_t>(std::time(nullptr)) + kEpochOffset;
        id = AddDatabaseEntry(std::move(made));
        if (!id) {
            err = kErrMemory;
            return answer(nullptr);
        }
        stream->created = true;
    }
    stream->db = id;
    if (access == kModeAppend) stream->position = stream->bytes.size();
    ChangeDatabase(id, [&](DatabaseEntry& db) {
        NoteOpened(db, access == kModeReadOnly ? kModeDatabaseRead : kModeDatabaseRead | kModeDatabaseWrite);
    });
    Stream* s = stream.release();
    Ss().open.insert(s);
    return answer(s);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileOpen, StandinFileOpen)

// Writes the stream back and closes it; a temporary stream's database is deleted.
uint16_t StandinFileClose(void* handle) {
    std::unique_ptr<Stream> stream;
    uint16_t err = 0;
    {
        std::lock_guard lock(Ss().mutex);
        auto* s = static_cast<Stream*>(handle);
        if (!handle || !Ss().open.erase(s)) return kErrBadStream;
        stream.reset(s);
        if (!(s->mode & kModeTemporary)) err = Flush(*s);
    }
    OsCall<syssig::DmCloseDatabase>(sysslot::DmCloseDatabase, stream->db);
    if (stream->mode & kModeTemporary) OsCall<syssig::DmDeleteDatabaseByID>(sysslot::DmDeleteDatabaseByID, stream->db);
    return err;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileClose, StandinFileClose)

uint16_t StandinFileDelete(uint16_t cardNo, const char* name) {
    if (cardNo != 0 || !name) return kErrParam;
    std::lock_guard lock(Ss().mutex);
    const std::string wanted = name;
    const uint32_t id = FindDatabaseID([&](const DatabaseEntry& db) { return db.name == wanted; });
    if (!id) return kErrNotFound;
    bool stream = false;
    ReadDatabase(id, [&](const DatabaseEntry& db) { stream = db.attributes & kAttrStream; });
    if (!stream) return kErrNotStream;
    if (IsOpenStream(id)) return kErrInUse;
    return OsCall<syssig::DmDeleteDatabaseByID>(sysslot::DmDeleteDatabaseByID, id) ? kErrInUse : 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileDelete, StandinFileDelete)

// Reads whole objects from the position into base + offset (through the storage heap's write
// when the buffer is a storage chunk); the number read, with the end-of-file error when fewer
// than asked for were there. In destructive-read mode what is read leaves the stream.
uint32_t StandinFileReadLow(void* handle, void* base, int32_t offset, uint8_t dataStoreBased, uint32_t objectSize,
                            uint32_t count, uint16_t* errP) {
    uint32_t read = 0;
    const uint16_t err = WithStream(handle, [&](Stream& s) -> uint16_t {
        if (!base || offset < 0 || objectSize == 0) return kErrParam;
        const size_t available = (s.bytes.size() - std::min(s.position, s.bytes.size())) / objectSize;
        read = static_cast<uint32_t>(std::min<size_t>(count, available));
        const size_t n = size_t{read} * objectSize;
        if (n) {
            const uint8_t* from = s.bytes.data() + s.position;
            if (dataStoreBased) {
                if (OsCall<syssig::DmWrite>(sysslot::DmWrite, base, static_cast<uint32_t>(offset),
                                            static_cast<const void*>(from), static_cast<uint32_t>(n))) {
                    read = 0;
                    return kErrParam;
                }
            } else {
                std::memcpy(static_cast<uint8_t*>(base) + offset, from, n);
            }
        }
        s.position += n;
        if (s.destructive && n) {
            s.bytes.erase(s.bytes.begin(), s.bytes.begin() + static_cast<ptrdiff_t>(s.position));
            s.position = 0;
            s.dirty = true;
        }
        s.atEnd = read < count;
        return s.atEnd ? kErrEndOfFile : 0;
    });
    if (errP) *errP = err;
    return read;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileReadLow, StandinFileReadLow)

// Writes whole objects at the position (at the end for an appending stream); the number written.
uint32_t StandinFileWrite(void* handle, const void* data, uint32_t objectSize, uint32_t count, uint16_t* errP) {
    uint32_t written = 0;
    const uint16_t err = WithStream(handle, [&](Stream& s) -> uint16_t {
        if (!s.Writable()) return kErrReadOnly;
        const uint64_t n = uint64_t{objectSize} * count;
        if (n == 0) return 0;
        if (!data) return kErrParam;
        if (s.mode & kModeAppend) s.position = s.bytes.size();
        if (s.position + n > kMaxStreamSize) return kErrMemory;
        if (s.position + n > s.bytes.size()) s.bytes.resize(s.position + n);
        std::memcpy(s.bytes.data() + s.position, data, n);
        s.position += n;
        s.dirty = true;
        written = count;
        return 0;
    });
    if (errP) *errP = err;
    return written;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileWrite, StandinFileWrite)

// Moves the position from the start (origin 1), the position (2) or the end (3). Past the end, a
// writable stream grows (zeros) and a read-only one stops at its end with the end-of-file error.
uint16_t StandinFileSeek(void* handle, int32_t offset, uint8_t origin) {
    return WithStream(handle, [&](Stream& s) -> uint16_t {
        if (origin < kOriginBeginning || origin > kOriginEnd) return kErrParam;
        const int64_t from = origin == kOriginBeginning ? 0
                             : origin == kOriginCurrent ? static_cast<int64_t>(s.position)
                                                        : static_cast<int64_t>(s.bytes.size());
        const int64_t to = from + offset;
        if (to < 0) return kErrOutOfBounds;
        s.atEnd = false;
        if (static_cast<uint64_t>(to) > s.bytes.size()) {
            if (!s.Writable()) {
                s.position = s.bytes.size();
                s.atEnd = true;
                return kErrEndOfFile;
            }
            if (static_cast<uint64_t>(to) > kMaxStreamSize) return kErrMemory;
            s.bytes.resize(static_cast<size_t>(to));
            s.dirty = true;
        }
        s.position = static_cast<size_t>(to);
        return 0;
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileSeek, StandinFileSeek)

// The position, with the stream's size.
uint32_t StandinFileTell(void* handle, uint32_t* sizeP, uint16_t* errP) {
    uint32_t position = 0;
    const uint16_t err = WithStream(handle, [&](Stream& s) -> uint16_t {
        position = static_cast<uint32_t>(s.position);
        if (sizeP) *sizeP = static_cast<uint32_t>(s.bytes.size());
        return 0;
    });
    if (errP) *errP = err;
    return err ? 0xFFFFFFFFu : position;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileTell, StandinFileTell)

// Cuts the stream to `size` bytes (no longer than it is); the position stays within it.
uint16_t StandinFileTruncate(void* handle, int32_t size) {
    return WithStream(handle, [&](Stream& s) -> uint16_t {
        if (!s.Writable()) return kErrReadOnly;
        if (size < 0 || static_cast<size_t>(size) > s.bytes.size()) return kErrParam;
        s.bytes.resize(static_cast<size_t>(size));
        s.position = std::min(s.position, s.bytes.size());
        s.dirty = true;
        return 0;
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileTruncate, StandinFileTruncate)

// The stream's states, each answered in a value of the width *lengthP is set to (1 for the flags,
// 2 for the last error, 4 for the database reference); destructive-read mode and flushing.
uint16_t StandinFileControl(uint8_t op, void* handle, void* valueP, uint32_t* lengthP) {
    auto* value = static_cast<uint32_t*>(valueP);
    auto answer = [&](uint32_t v, uint32_t width) -> uint16_t {
        if (!value || !lengthP) return kErrParam;
        *value = v;
        *lengthP = width;
        return 0;
    };
    std::lock_guard lock(Ss().mutex);
    auto* stream = static_cast<Stream*>(handle);
    if (!handle || !Ss().open.count(stream)) return kErrBadStream;
    Stream& s = *stream;
    switch (op) {
    case kOpDestructiveRead:
        s.destructive = true;
        return 0;
    case kOpGetEOFStatus: return answer(s.atEnd, 1);
    case kOpGetLastError: return answer(s.lastError, 2);
    case kOpClearError:
        s.lastError = 0;
        s.atEnd = false;
        return 0;
    case kOpGetIOErrorStatus: return answer(s.lastError != 0 && s.lastError != kErrEndOfFile, 1);
    case kOpGetCreatedStatus: return answer(s.created, 1);
    case kOpGetOpenDbRef: return answer(s.db, 4);
    case kOpFlush: {
        const uint16_t err = Flush(s);
        if (err) s.lastError = err;
        return err;
    }
    default: return kErrParam;
    }
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FileControl, StandinFileControl)

}  // namespace

// Forgets every open stream (the databases go with the store's reset).
void ResetFileStreams() {
    std::lock_guard lock(Ss().mutex);
    for (Stream* s : Ss().open) delete s;
    Ss().open.clear();
}

}  // namespace vantor::os
