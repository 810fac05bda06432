// The order and the categories of a record database's records: sorting them with the caller's
// compare function, quickly (system slot 133) or keeping equal records in their order (108), the
// place where a new record belongs (94), finding which open database holds a record (144), and
// deleting (81) or moving (109) the records of a category.
//
// The compare function may be an application's code that calls back into the OS, so it is never
// called with the store locked: the records are read, sorted outside the lock, and the new order
// is put back only when the database still holds the same records. The sorts are written so that
// a compare function that answers inconsistently gives some order, never a fault.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/ResourceDb.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr uint16_t kErrIndex = 0x0202;
constexpr uint16_t kErrParam = 0x0203;
constexpr uint16_t kNotFound = 0xFFFF;
constexpr uint8_t kCategoryMask = 0x0F;
constexpr uint16_t kCategoryCount = 16;

// (rec1, rec2, other, rec1SortInfo, rec2SortInfo, appInfoH): negative when rec1 comes first, 0 for
// equal records, positive when rec2 comes first.
using CompareProc = int16_t (*)(void*, void*, int16_t, void*, void*, void*);

void* Lock(void* h) { return OsCall<syssig::MemHandleLock>(sysslot::MemHandleLock, h); }
void Unlock(void* h) { OsCall<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, h); }
void* HandleOf(uint32_t localID) {
    return localID ? OsCall<syssig::MemLocalIDToGlobal>(sysslot::MemLocalIDToGlobal, localID, uint16_t{0}) : nullptr;
}

// One record as the compare function sees it: its bytes (locked while the sort runs) and its sort
// information, the attribute byte and the 24-bit unique id, big-endian as the OS keeps it.
struct SortItem {
    RecordEntry entry;
    void* bytes = nullptr;
    uint8_t sortInfo[4] = {};
};

void FillSortInfo(uint8_t* info, uint8_t attributes, uint32_t uniqueID) {
    info[0] = attributes;
    info[1] = static_cast<uint8_t>(uniqueID >> 16);
    info[2] = static_cast<uint8_t>(uniqueID >> 8);
    info[3] = static_cast<uint8_t>(uniqueID);
}

// The records of an open record database, each with its bytes locked, and its application-info
// block's handle; the error of a reference that names none.
struct SortSnapshot {
    uint32_t id = 0;
    std::vector<SortItem> items;
    void* appInfo = nullptr;
    // Unlocks the records that the database still holds (a compare function may have removed one,
    // and its handle is gone with it).
    ~SortSnapshot() {
        const std::vector<void*> held = RecordHandlesOf(id);
        for (SortItem& item : items)
            if (item.bytes && std::find(held.begin(), held.end(), item.entry.handle) != held.end())
                Unlock(item.entry.handle);
    }
};

uint16_t TakeSnapshot(uint32_t dbRef, SortSnapshot* snap) {
    std::vector<RecordEntry> entries;
    const uint16_t err = ReadRecords(dbRef, [&](const DatabaseEntry& db) -> uint16_t {
        entries = db.records;
        return 0;
    });
    if (err) return err;
    snap->id = dbRef;
    snap->items.reserve(entries.size());
    for (const RecordEntry& e : entries) {
        SortItem item{e};
        if (e.handle) item.bytes = Lock(e.handle);
        FillSortInfo(item.sortInfo, e.attributes, e.uniqueID);
        snap->items.push_back(item);
    }
    snap->appInfo = HandleOf(AppInfoLocalID(dbRef));
    return 0;
}

bool Deleted(const SortItem& item) { return !item.entry.handle || (item.entry.attributes & kRecordDelete); }

// True when `a` belongs after `b`. Deleted records go after every other one.
struct After {
    CompareProc compare;
    int16_t other;
    void* appInfo;
    bool operator()(SortItem& a, SortItem& b) const {
        if (Deleted(a) || Deleted(b)) return Deleted(a) && !Deleted(b);
        return compare(a.bytes, b.bytes, other, a.sortInfo, b.sortInfo, appInfo) > 0;
    }
};

void InsertionSort(std::vector<SortItem>& items, const After& after) {
    for (size_t i = 1; i < items.size(); ++i)
        for (size_t j = i; j > 0 && after(items[j - 1], items[j]); --j) std::swap(items[j - 1], items[j]);
}

// A merge sort: n log n comparisons, and each merge step takes one item from one side, whatever
// the compare function answers.
void MergeSort(std::vector<SortItem>& items, const After& after) {
    std::vector<SortItem> merged(items.size());
    for (size_t width = 1; width < items.size(); width *= 2) {
        for (size_t begin = 0; begin < items.size(); begin += 2 * width) {
            const size_t middle = std::min(begin + width, items.size());
            const size_t end = std::min(begin + 2 * width, items.size());
            size_t left = begin, right = middle, out = begin;
            while (left < middle && right < end)
                merged[out++] = after(items[left], items[right]) ? items[right++] : items[left++];
            while (left < middle) merged[out++] = items[left++];
            while (right < end) merged[out++] = items[right++];
        }
        items.swap(merged);
    }
}

// Puts the sorted order back when the database still holds the records it held before the sort.
uint16_t StoreOrder(const SortSnapshot& snap) {
    return WithRecords(snap.id, [&](DatabaseEntry& db) -> uint16_t {
        if (db.records.size() != snap.items.size()) return kErrParam;
        std::vector<RecordEntry> sorted;
        for (const SortItem& item : snap.items) {
            auto it = std::find_if(db.records.begin(), db.records.end(), [&](const RecordEntry& r) {
                return r.handle == item.entry.handle && r.uniqueID == item.entry.uniqueID;
            });
            if (it == db.records.end()) return kErrParam;
            sorted.push_back(*it);
        }
        bool moved = false;
        for (size_t i = 0; i < sorted.size(); ++i) moved |= sorted[i].handle != db.records[i].handle;
        db.records = std::move(sorted);
        if (moved) NoteRecordsChanged(db);
        return 0;
    });
}

template <bool Stable>
uint16_t StandinSort(uint32_t dbRef, CompareProc compare, int16_t other) {
    if (!compare) return kErrParam;
    SortSnapshot snap;
    if (uint16_t err = TakeSnapshot(dbRef, &snap)) return err;
    const After after{compare, other, snap.appInfo};
    if (Stable) InsertionSort(snap.items, after);
    else MergeSort(snap.items, after);
    return StoreOrder(snap);
}
uint16_t StandinDmQuickSort(uint32_t dbRef, CompareProc compare, int16_t other) {
    return StandinSort<false>(dbRef, compare, other);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmQuickSort, StandinDmQuickSort)
uint16_t StandinDmInsertionSort(uint32_t dbRef, CompareProc compare, int16_t other) {
    return StandinSort<true>(dbRef, compare, other);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmInsertionSort, StandinDmInsertionSort)

// Where a new record belongs in a sorted database: the index after the last record that does not
// come after it (deleted records, kept at the end, are not compared). 0 for a reference that
// names no open record database.
uint16_t StandinDmFindSortPosition(uint32_t dbRef, void* newRecord, void* newRecordInfo, CompareProc compare,
                                   int16_t other) {
    SortSnapshot snap;
    if (!compare || TakeSnapshot(dbRef, &snap)) return 0;
    size_t low = 0, high = 0;
    while (high < snap.items.size() && !Deleted(snap.items[high])) ++high;
    uint8_t noInfo[4] = {};
    void* info = newRecordInfo ? newRecordInfo : noInfo;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        SortItem& item = snap.items[middle];
        if (compare(newRecord, item.bytes, other, info, item.sortInfo, snap.appInfo) >= 0) low = middle + 1;
        else high = middle;
    }
    return static_cast<uint16_t>(std::min<size_t>(low, kNotFound - 1));
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmFindSortPosition, StandinDmFindSortPosition)

// The index of the record whose handle that is, in the open databases (the calling task's search order),
// with the database's reference; 0xFFFF and reference 0 when none holds it.
uint16_t StandinDmSearchRecord(void* handle, uint32_t* dbRef) {
    if (handle) {
        for (const uint32_t id : OpenDatabases()) {
            uint16_t index = kNotFound;
            ReadDatabase(id, [&](const DatabaseEntry& db) {
                if (db.attributes & kResDbAttrResource) return;
                for (size_t i = 0; i < db.records.size() && i < kNotFound; ++i)
                    if (db.records[i].handle == handle) {
                        index = static_cast<uint16_t>(i);
                        break;
                    }
            });
            if (index == kNotFound) continue;
            if (dbRef) *dbRef = id;
            return index;
        }
    }
    if (dbRef) *dbRef = 0;
    return kNotFound;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmSearchRecord, StandinDmSearchRecord)

// Deletes every record of the category as deleting one does: its handle is freed and its entry
// stays, marked deleted and dirty, for the next sync.
uint16_t StandinDmDeleteCategory(uint32_t dbRef, uint16_t category) {
    if (category >= kCategoryCount) return kErrParam;
    std::vector<void*> freed;
    const uint16_t err = WithRecords(dbRef, [&](DatabaseEntry& db) -> uint16_t {
        for (RecordEntry& r : db.records) {
            if ((r.attributes & kRecordDelete) || (r.attributes & kCategoryMask) != category) continue;
            if (r.handle) freed.push_back(r.handle);
            r.handle = nullptr;
            r.attributes = static_cast<uint8_t>((r.attributes & ~kRecordBusy) | kRecordDelete | kRecordDirty);
        }
        if (!freed.empty()) NoteRecordsChanged(db);
        return 0;
    });
    if (!err)
        for (void* h : freed) OsCall<syssig::MemHandleFree>(sysslot::MemHandleFree, h);
    return err;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmDeleteCategory, StandinDmDeleteCategory)

// Puts every record of category `from` into category `to`, marking them dirty when asked.
uint16_t StandinDmMoveCategory(uint32_t dbRef, uint16_t to, uint16_t from, uint8_t dirty) {
    if (to >= kCategoryCount || from >= kCategoryCount) return kErrParam;
    return WithRecords(dbRef, [&](DatabaseEntry& db) -> uint16_t {
        bool moved = false;
        for (RecordEntry& r : db.records) {
            if ((r.attributes & kCategoryMask) != from) continue;
            r.attributes = static_cast<uint8_t>((r.attributes & ~kCategoryMask) | to | (dirty ? kRecordDirty : 0));
            moved = true;
        }
        if (moved && from != to) NoteRecordsChanged(db);
        return 0;
    });
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::DmMoveCategory, StandinDmMoveCategory)

}  // namespace
}  // namespace vantor::os
