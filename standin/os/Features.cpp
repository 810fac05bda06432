// Features (system slots 265, 266, 271 and 272): 32-bit values named by creator and number, and
// feature memory (268-270): a chunk of the storage heap whose address is the feature's value.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "standin/os/SlotRegistration.h"
#include "standin/os/StorageHeap.h"

namespace vantor::os {
namespace {

using Key = std::pair<uint32_t, uint16_t>;

// Both containers share one mutex, and every key in memory is also a key in values: each call that
// adds or removes a memory key changes values in the same locked step.
struct Features {
    std::mutex mutex;
    // Ordered by creator first and number second, which is the order GetByIndex counts in.
    std::map<Key, uint32_t> values;
    std::set<Key> memory;  // the features whose value is a chunk of feature memory
};

Features& F() {
    static Features features;
    return features;
}

// A null value pointer still reports whether the feature exists; on a miss the out-value is left
// alone.
uint16_t StandinFtrGet(uint32_t creator, uint16_t number, uint32_t* value) {
    std::lock_guard lock(F().mutex);
    auto it = F().values.find({creator, number});
    if (it == F().values.end()) return ftrErrNoSuchFeature;
    if (value) *value = it->second;
    return 0;
}
VANTOR_OS_SLOT(FtrGet, StandinFtrGet)

uint16_t StandinFtrSet(uint32_t creator, uint16_t number, uint32_t value) {
    std::lock_guard lock(F().mutex);
    F().values[{creator, number}] = value;
    // A value set directly no longer counts as a chunk, so FeatureMemory and ForgetFeatureMemory
    // skip this key from now on.
    F().memory.erase({creator, number});
    return 0;
}
VANTOR_OS_SLOT(FtrSet, StandinFtrSet)

uint16_t StandinFtrUnregister(uint32_t creator, uint16_t number) {
    std::lock_guard lock(F().mutex);
    // Only the records go; no chunk is freed here.
    F().memory.erase({creator, number});
    return F().values.erase({creator, number}) ? 0 : ftrErrNoSuchFeature;
}
VANTOR_OS_SLOT(FtrUnregister, StandinFtrUnregister)

// The feature at `index` in the order of creator and number; the OS keeps no features in ROM.
uint16_t StandinFtrGetByIndex(uint16_t index, uint8_t romTable, uint32_t* creator, uint16_t* number, uint32_t* value) {
    std::lock_guard lock(F().mutex);
    // Any nonzero romTable is refused, since no ROM features are kept.
    if (romTable || index >= F().values.size()) return ftrErrNoSuchFeature;
    // Walks the map from its start, so the cost grows with index; with (A,2), (A,1) and (B,0)
    // stored, index 0 is (A,1) and index 2 is (B,0).
    auto it = std::next(F().values.begin(), index);
    if (creator) *creator = it->first.first;
    if (number) *number = it->first.second;
    if (value) *value = it->second;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FtrGetByIndex, StandinFtrGetByIndex)

constexpr uint16_t kFtrErrAlreadyExists = 0x0C03;

// The 32-bit value holds the whole address only when the address is below 2^32; ValueOf keeps the
// low 32 bits.
void* ChunkOf(uint32_t value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }
uint32_t ValueOf(void* chunk) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(chunk)); }

// A new chunk of `size` bytes as the feature's value; a feature that exists is refused.
uint16_t StandinFtrPtrNew(uint32_t creator, uint16_t number, uint32_t size, void** newPtr) {
    if (!newPtr || size == 0) return sysErrParamErr;
    {
        std::lock_guard lock(F().mutex);
        // The existence check and the recording below are two separate locked steps, and the
        // storage heap is called between them with the lock released.
        if (F().values.count({creator, number})) return kFtrErrAlreadyExists;
    }
    void* chunk = OsCall<void*(uint16_t, uint32_t, uint16_t)>(sysslot::MemChunkNew, kStorageHeapID, size, uint16_t{0});
    if (!chunk) return memErrNotEnoughSpace;
    std::lock_guard lock(F().mutex);
    // The chunk's address becomes the value and the key joins memory, so the chunk is reported by
    // FeatureMemory.
    F().values[{creator, number}] = ValueOf(chunk);
    F().memory.insert({creator, number});
    *newPtr = chunk;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FtrPtrNew, StandinFtrPtrNew)

uint16_t StandinFtrPtrFree(uint32_t creator, uint16_t number) {
    uint32_t value;
    {
        std::lock_guard lock(F().mutex);
        auto it = F().values.find({creator, number});
        if (it == F().values.end()) return ftrErrNoSuchFeature;
        // The value is read and the feature removed under the lock; the chunk is freed after the
        // lock is released, and the free's result becomes this call's result.
        value = it->second;
        F().values.erase(it);
        F().memory.erase({creator, number});
    }
    return OsCall<uint16_t(void*)>(sysslot::MemChunkFree, ChunkOf(value));
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FtrPtrFree, StandinFtrPtrFree)

// A chunk of the new size with the old one's bytes (as many as fit) in place of the old one.
uint16_t StandinFtrPtrResize(uint32_t creator, uint16_t number, uint32_t size, void** newPtr) {
    if (!newPtr || size == 0) return sysErrParamErr;
    std::lock_guard lock(F().mutex);
    auto it = F().values.find({creator, number});
    if (it == F().values.end()) return ftrErrNoSuchFeature;
    void* old = ChunkOf(it->second);
    ChunkInfo info;
    // GetChunkInfo supplies the old chunk's heap and size; the new chunk is made in that same
    // heap.
    if (!GetChunkInfo(old, &info)) return memErrInvalidParam;
    void* chunk = OsCall<void*(uint16_t, uint32_t, uint16_t)>(sysslot::MemChunkNew, info.heapID, size, uint16_t{0});
    if (!chunk) return memErrNotEnoughSpace;
    // Copies min(size, old size) bytes: resizing 100 bytes to 40 copies 40, and resizing 40 to 100
    // copies 40.
    OsCall<syssig::DmWrite>(sysslot::DmWrite, chunk, 0u, static_cast<const void*>(old), std::min(size, info.size));
    OsCall<uint16_t(void*)>(sysslot::MemChunkFree, old);
    // The key is unchanged, so its place in memory stays as it was.
    it->second = ValueOf(chunk);
    *newPtr = chunk;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FtrPtrResize, StandinFtrPtrResize)

}  // namespace

// Both containers are emptied together, which keeps memory a subset of values.
void ResetFeatures() {
    std::lock_guard lock(F().mutex);
    F().values.clear();
    F().memory.clear();
}

std::vector<void*> FeatureMemory() {
    std::lock_guard lock(F().mutex);
    std::vector<void*> chunks;
    // at() finds every key, because each memory key is also a values key.
    for (const Key& key : F().memory) chunks.push_back(ChunkOf(F().values.at(key)));
    return chunks;
}

void ForgetFeatureMemory(const std::vector<void*>& chunks) {
    std::lock_guard lock(F().mutex);
    for (auto it = F().memory.begin(); it != F().memory.end();) {
        // A feature is kept when its chunk is not in the list.
        if (std::find(chunks.begin(), chunks.end(), ChunkOf(F().values.at(*it))) == chunks.end()) {
            ++it;
            continue;
        }
        // Erased from values first, while *it still names the key; erasing from memory then yields
        // the next element.
        F().values.erase(*it);
        it = F().memory.erase(it);
    }
}

}  // namespace vantor::os
