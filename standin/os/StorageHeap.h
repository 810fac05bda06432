// The storage heap as the database store keeps its own records in it, and as a host program
// places it in memory of its own (kez-host: Kez's storage file, so that it outlives the process).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::os {

// Places the storage heap at [view, view + size), written at `writable` (a second mapping of the
// same pages, or `view` itself), in place of the one it had; the heap is neither formatted nor
// taken back yet (StorageFormat, StorageAdopt*). The caller unmaps the memory after
// StorageDetach, which leaves the storage heap without memory until the next StorageAttach.
// With a backing file (the heap's pages are its bytes from `backingOffset` on; the heap takes the
// descriptor over), each page gets its block from the file system before the heap first writes
// there: an allocation the disk has no room for is refused like one the heap has no room for.
void StorageAttach(uint8_t* view, uint8_t* writable, uint32_t size, int backingFile = -1,
                   uint32_t backingOffset = 0);
void StorageDetach();
// Lays the storage heap out empty: every chunk and handle in it is gone. False without a heap, or
// when the disk has no room for its records (nothing is written then).
bool StorageFormat();

// Takes the storage heap back from what its memory holds: Begin checks the heap's header (false,
// with the reason, for memory that holds no heap of this size); each Claim names a chunk (by its
// data's address) or a handle still in use and answers its size, false when its header shows no
// chunk in use there or it overlaps one claimed before; End makes every chunk not claimed free.
bool StorageAdoptBegin(std::string* why);
bool StorageClaimChunk(const void* p, uint32_t* size);
bool StorageClaimHandle(const void* handle, uint32_t* size);
void StorageAdoptEnd();

// Where the first chunk of a formatted storage heap lies (the store's header); null without a heap.
uint8_t* StorageFirstChunk();
// A non-movable chunk for the store's own records; null when the heap has no room. Freed as any
// chunk (MemChunkFree).
void* StorageRecordNew(uint32_t size);
// Writes into the storage heap through its writable mapping.
void StorageWrite(void* p, uint32_t offset, const void* bytes, uint32_t count);
// One store of a big-endian value at an aligned address of the storage heap: a process ended at
// any moment leaves the old value or the new one.
void StorageStore32(void* p, uint32_t value);
void StorageStore16(void* p, uint16_t value);

// Feature memory (Features.cpp): the chunks that features hold, which outlive a soft reset; and
// forgetting the features whose chunks are gone.
std::vector<void*> FeatureMemory();
void ForgetFeatureMemory(const std::vector<void*>& chunks);

}  // namespace vantor::os
