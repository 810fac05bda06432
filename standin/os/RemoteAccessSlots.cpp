// What Kez's remote-access server asks of the OS: the memory semaphore (system slots 363 and 362,
// a reader-writer lock: write access excludes everyone, read access only writers), the database
// count and the database id by index (117, 98), the import callback (915: a database made from a
// file image), the OS reset (559, which asks Kez for a soft reset) and the export of a database
// through a write callback (193: the whole file image, resources included), and the sync log (65,
// set with SetSyncLog).
#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/BigEndian.h"
#include "common/ResourceDb.h"

#include "common/module/KezCalls.h"
#include "common/module/KezSlots.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

std::shared_mutex gMemorySemaphore;

uint16_t StandinMemSemaphoreReserve(uint8_t writeAccess) {
    if (writeAccess) gMemorySemaphore.lock();
    else gMemorySemaphore.lock_shared();
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::MemSemaphoreReserve, StandinMemSemaphoreReserve)

uint16_t StandinMemSemaphoreRelease(uint8_t writeAccess) {
    if (writeAccess) gMemorySemaphore.unlock();
    else gMemorySemaphore.unlock_shared();
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::MemSemaphoreRelease, StandinMemSemaphoreRelease)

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
// entry list and its two zero bytes, the application-info block, then each resource's bytes in
// the database's order. The store keeps no records, so a record database goes out with an empty
// list; header fields the store does not keep (modification and backup dates, modification
// number, sort-info block, unique-id seed) are written as 0.
uint16_t StandinExgDBWriteNative(ExportWriter write, void* userData, const char*, uint32_t dbID, uint16_t) {
    if (!write) return sysErrParamErr;
    uint32_t id = StoreIDFromLocalID(dbID);
    std::vector<uint8_t> header(kResDbHeaderSize, 0);
    std::vector<uint8_t> appInfo;
    bool resources = false;
    bool found = WithDatabase(id, [&](DatabaseEntry& db) {
        std::memcpy(header.data(), db.name.data(), std::min<size_t>(db.name.size(), 31));
        WriteBE16(&header[32], db.attributes);
        WriteBE16(&header[34], db.version);
        WriteBE32(&header[36], db.created);
        WriteBE32(&header[60], db.type);
        WriteBE32(&header[64], db.creator);
        appInfo = db.appInfo;
        resources = db.attributes & kResDbAttrResource;
    });
    if (!found) return dmErrCantFind;

    auto* table = SystemTable();
    uint16_t count = resources ? reinterpret_cast<syssig::DmNumResources*>(table[sysslot::DmNumResources])(id) : 0;
    auto info = reinterpret_cast<syssig::DmResourceInfo*>(table[sysslot::DmResourceInfo]);
    auto byIndex = reinterpret_cast<syssig::DmGetResourceIndex*>(table[sysslot::DmGetResourceIndex]);
    auto sizeOf = reinterpret_cast<syssig::MemHandleSize*>(table[sysslot::MemHandleSize]);
    auto lock = reinterpret_cast<syssig::MemHandleLock*>(table[sysslot::MemHandleLock]);
    auto unlock = reinterpret_cast<syssig::MemHandleUnlock*>(table[sysslot::MemHandleUnlock]);

    // The list, its two zero bytes, the application-info block, then the resources.
    WriteBE16(&header[76], count);
    size_t offset = kResDbHeaderSize + size_t{count} * kResDbEntrySize + 2;
    if (!appInfo.empty()) WriteBE32(&header[52], static_cast<uint32_t>(offset));
    offset += appInfo.size();
    std::vector<void*> handles(count);
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t type = 0;
        uint16_t resourceID = 0;
        if (uint16_t err = info(id, i, &type, &resourceID, nullptr)) return err;
        handles[i] = byIndex(id, i);
        uint8_t entry[kResDbEntrySize];
        WriteBE32(entry, type);
        WriteBE16(entry + 4, resourceID);
        WriteBE32(entry + 6, static_cast<uint32_t>(offset));
        header.insert(header.end(), entry, entry + sizeof entry);
        offset += handles[i] ? sizeOf(handles[i]) : 0;
    }
    header.insert(header.end(), 2, 0);
    if (uint16_t err = WriteBlock(write, userData, header.data(), header.size())) return err;
    if (uint16_t err = WriteBlock(write, userData, appInfo.data(), appInfo.size())) return err;
    for (void* handle : handles) {
        if (!handle) continue;
        uint32_t size = sizeOf(handle);
        uint16_t err = size ? WriteBlock(write, userData, lock(handle), size) : 0;
        if (size) unlock(handle);
        if (err) return err;
    }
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

void SetSyncLog(const std::string& text) {
    std::lock_guard lock(gSyncLogLock);
    gSyncLog = text;
}

}  // namespace vantor::os
