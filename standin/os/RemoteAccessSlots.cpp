// What Kez's remote-access server asks of the OS: the memory semaphore (system slots 363 and 362,
// a reader-writer lock: write access excludes everyone, read access only writers; 68K applications
// reach it too), the database
// count and the database id by index (117, 98), the import callback (915: a database made from a
// file image), the OS reset (559, which asks Kez for a soft reset) and the export of a database
// through a write callback (193: the whole file image, resources or records included), and the sync log (65,
// set with SetSyncLog).
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/BigEndian.h"
#include "common/ResourceDb.h"

#include "common/module/KezCalls.h"
#include "common/module/KezSlots.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/SlotRegistration.h"
#include "standin/os/StandinOs.h"

namespace vantor::os {
namespace {

// The memory semaphore: any number of readers or one writer, held per OS task (thread). A task
// may take it again while it holds it (the holds nest, a writer may also read) without waiting for
// itself; a reader's request to write, which would wait for its own hold, and a release the task
// does not hold are refused with memErrInvalidParam, so that no caller can stop a task for ever or
// release another's hold.
struct MemorySemaphore {
    std::mutex lock;
    std::condition_variable changed;
    std::thread::id writer;
    uint32_t writes = 0;
    std::map<std::thread::id, uint32_t> readers;
} gMemorySemaphore;

uint16_t StandinMemSemaphoreReserve(uint8_t writeAccess) {
    MemorySemaphore& m = gMemorySemaphore;
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> hold(m.lock);
    if (writeAccess) {
        if (m.writer == me) {
            ++m.writes;
            return 0;
        }
        if (m.readers.count(me)) return memErrInvalidParam;
        m.changed.wait(hold, [&] { return m.writes == 0 && m.readers.empty(); });
        m.writer = me;
        m.writes = 1;
        return 0;
    }
    if (m.writer != me && !m.readers.count(me)) m.changed.wait(hold, [&] { return m.writes == 0; });
    ++m.readers[me];
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::MemSemaphoreReserve, StandinMemSemaphoreReserve)

uint16_t StandinMemSemaphoreRelease(uint8_t writeAccess) {
    MemorySemaphore& m = gMemorySemaphore;
    const std::thread::id me = std::this_thread::get_id();
    std::lock_guard<std::mutex> hold(m.lock);
    if (writeAccess) {
        if (m.writes == 0 || m.writer != me) return memErrInvalidParam;
        if (--m.writes == 0) m.writer = std::thread::id();
    } else {
        auto reader = m.readers.find(me);
        if (reader == m.readers.end()) return memErrInvalidParam;
        if (--reader->second == 0) m.readers.erase(reader);
    }
    m.changed.notify_all();
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::MemSemaphoreRelease, StandinMemSemaphoreRelease)

}  // namespace

MemSemaphoreHolds MemSemaphoreHeld() {
    MemorySemaphore& m = gMemorySemaphore;
    const std::thread::id me = std::this_thread::get_id();
    std::lock_guard<std::mutex> hold(m.lock);
    auto reader = m.readers.find(me);
    return {reader == m.readers.end() ? 0 : reader->second, m.writer == me ? m.writes : 0};
}

bool MemSemaphoreDropTo(MemSemaphoreHolds kept) {
    MemorySemaphore& m = gMemorySemaphore;
    const std::thread::id me = std::this_thread::get_id();
    std::lock_guard<std::mutex> hold(m.lock);
    bool dropped = false;
    if (m.writer == me && m.writes > kept.writes) {
        m.writes = kept.writes;
        if (m.writes == 0) m.writer = std::thread::id();
        dropped = true;
    }
    auto reader = m.readers.find(me);
    if (reader != m.readers.end() && reader->second > kept.reads) {
        reader->second = kept.reads;
        if (reader->second == 0) m.readers.erase(reader);
        dropped = true;
    }
    if (dropped) m.changed.notify_all();
    return dropped;
}

namespace {

uint16_t StandinDmCountDatabases(uint16_t) { return static_cast<uint16_t>(DatabaseCount()); }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmCountDatabases, StandinDmCountDatabases)

// The databases of a card: all of them are on card 0.
uint16_t StandinDmNumDatabases(uint16_t cardNo) { return cardNo == 0 ? static_cast<uint16_t>(DatabaseCount()) : 0; }
VANTOR_OS_SLOT(DmNumDatabases, StandinDmNumDatabases)
uint32_t StandinDmGetDatabase(uint16_t cardNo, uint16_t index) { return cardNo == 0 ? DatabaseIDAt(index) : 0; }
VANTOR_OS_SLOT(DmGetDatabase, StandinDmGetDatabase)

uint32_t StandinDmGetDatabaseByIndex(uint16_t, uint16_t index) { return DatabaseIDAt(index); }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmGetDatabaseByIndex, StandinDmGetDatabaseByIndex)

VANTOR_OS_LIBRARY_SLOT(System, sysslot::HALImportFileCallback, CreateDatabaseFromImage)

using ExportWriter = uint16_t (*)(const void* data, uint32_t* size, void* userData);

// Hands one block to the export's writer; 0 or the writer's error.
uint16_t WriteBlock(ExportWriter write, void* userData, const void* data, size_t size) {
    if (size == 0) return 0;
    auto n = static_cast<uint32_t>(size);
    return write(data, &n, userData);
}

// Writes a database as a file image, in the layout the import reads: the 78-byte header, the
// entry list and its two zero bytes, the application-info and sort-info blocks, then each
// resource's or record's bytes in the database's order.
uint16_t StandinExgDBWriteNative(ExportWriter write, void* userData, const char*, uint32_t dbID, uint16_t) {
    if (!write) return sysErrParamErr;
    std::vector<std::vector<uint8_t>> parts;
    if (uint16_t err = DatabaseImageParts(StoreIDFromLocalID(dbID), &parts)) return err;
    for (const std::vector<uint8_t>& part : parts)
        if (uint16_t err = WriteBlock(write, userData, part.data(), part.size())) return err;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::ExgDBWriteNative, StandinExgDBWriteNative)

void StandinSysReset() {
    if (ModuleProc* kez = KezTable()) reinterpret_cast<kezsig::HALReset*>(kez[kezslot::HALReset])(0);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SysReset, StandinSysReset)

std::mutex gSyncLogLock;
std::string gSyncLog;

// The sync log: its length through `length` (without the terminator) and, when `log` is given,
// at most that many bytes of it with a terminator after them.
uint16_t StandinDlkGetSyncInfo(uint32_t* succeeded, uint32_t* last, uint8_t* state, char* name, char* log,
                               int32_t* length) {
    std::lock_guard lock(gSyncLogLock);
    if (succeeded) *succeeded = 0;
    if (last) *last = 0;
    if (state) *state = 0;
    if (name) *name = 0;
    if (!length) return sysErrParamErr;
    if (log) {
        size_t n = std::min<size_t>(gSyncLog.size(), *length > 0 ? static_cast<size_t>(*length) : 0);
        std::memcpy(log, gSyncLog.data(), n);
        log[n] = 0;
    }
    *length = static_cast<int32_t>(gSyncLog.size());
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DlkGetSyncInfo, StandinDlkGetSyncInfo)

}  // namespace

uint16_t DatabaseImageParts(uint32_t id, std::vector<std::vector<uint8_t>>* parts) {
    std::vector<uint8_t> header(kResDbHeaderSize, 0);
    bool resources = false;
    bool found = ReadDatabase(id, [&](const DatabaseEntry& db) {
        WriteDatabaseHeader(db, header.data());
        resources = db.attributes & kResDbAttrResource;
    });
    if (!found) return dmErrCantFind;
    const std::vector<uint8_t> appInfo = AppInfoBytes(id), sortInfo = SortInfoBytes(id);

    auto* table = SystemTable();
    auto sizeOf = reinterpret_cast<syssig::MemHandleSize*>(table[sysslot::MemHandleSize]);
    auto lock = reinterpret_cast<syssig::MemHandleLock*>(table[sysslot::MemHandleLock]);
    auto unlock = reinterpret_cast<syssig::MemHandleUnlock*>(table[sysslot::MemHandleUnlock]);
    // Resources: {type, id, offset}; records: {offset, attributes, 3-byte unique id}.
    std::vector<void*> handles;
    std::vector<std::array<uint8_t, kResDbEntrySize>> entries;
    if (resources) {
        auto info = reinterpret_cast<syssig::DmResourceInfo*>(table[sysslot::DmResourceInfo]);
        auto byIndex = reinterpret_cast<syssig::DmGetResourceIndex*>(table[sysslot::DmGetResourceIndex]);
        const uint16_t count = reinterpret_cast<syssig::DmNumResources*>(table[sysslot::DmNumResources])(id);
        for (uint16_t i = 0; i < count; ++i) {
            uint32_t type = 0;
            uint16_t resourceID = 0;
            if (uint16_t err = info(id, i, &type, &resourceID, nullptr)) return err;
            std::array<uint8_t, kResDbEntrySize> entry{};
            WriteBE32(entry.data(), type);
            WriteBE16(entry.data() + 4, resourceID);
            entries.push_back(entry);
            handles.push_back(byIndex(id, i));
        }
    } else {
        std::vector<RecordEntry> records;
        ReadDatabase(id, [&](const DatabaseEntry& db) { records = db.records; });
        for (const RecordEntry& r : records) {
            std::array<uint8_t, kResDbEntrySize> entry{};
            WriteBE32(entry.data() + 4, r.uniqueID & 0x00FFFFFF);
            entry[4] = r.attributes;
            entries.push_back(entry);
            handles.push_back(r.handle);
        }
    }
    if (entries.size() > 0xFFFF) return dmErrNotValidRecord;
    const size_t entrySize = resources ? kResDbEntrySize : 8;
    const size_t offsetAt = resources ? 6 : 0;
    WriteBE16(&header[76], static_cast<uint16_t>(entries.size()));
    size_t offset = kResDbHeaderSize + entries.size() * entrySize + 2;
    if (!appInfo.empty()) WriteBE32(&header[52], static_cast<uint32_t>(offset));
    offset += appInfo.size();
    if (!sortInfo.empty()) WriteBE32(&header[56], static_cast<uint32_t>(offset));
    offset += sortInfo.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        WriteBE32(entries[i].data() + offsetAt, static_cast<uint32_t>(offset));
        header.insert(header.end(), entries[i].begin(), entries[i].begin() + static_cast<ptrdiff_t>(entrySize));
        offset += handles[i] ? sizeOf(handles[i]) : 0;
    }
    header.insert(header.end(), 2, 0);
    parts->clear();
    parts->push_back(std::move(header));
    parts->push_back(appInfo);
    parts->push_back(sortInfo);
    for (void* handle : handles) {
        const uint32_t size = handle ? sizeOf(handle) : 0;
        if (!size) continue;
        auto* p = static_cast<const uint8_t*>(lock(handle));
        parts->emplace_back(p, p + size);
        unlock(handle);
    }
    return 0;
}

void SetSyncLog(const std::string& text) {
    std::lock_guard lock(gSyncLogLock);
    gSyncLog = text;
}

}  // namespace vantor::os
