// The memory manager: a dynamic heap and a write-protected storage heap of chunks, pointers and
// handles, with lock counts and owners.
//
// Chunks are plain native memory of this process, so 68K code and modules use them directly. The
// storage heap is mapped twice from one file: read-only where callers see it, and writable at a
// second address that only the manager and DmWrite (system slot 153) use, so a direct write into
// storage faults as it does on the device. Under kez-host that file is Kez's storage file (the
// heap lies in Kez's storage area, after Kez's own first page), so the heap and the databases in
// it outlive the process; elsewhere it is a memory file of its own.
//
// Each heap is laid out as the device's version 4 heaps are, so that a debugger walking it from
// the host reads true answers: a 20-byte header (flags, size, first free chunk, the master pointer
// table's count and link) whose master pointer table follows at offset 20, then the chunks, each
// behind an 8-byte big-endian header, and an 8-byte terminator of size 0 at the heap's end. Master
// pointers hold their chunk's address big-endian, as 68K code reads them. The manager's own
// records of chunks, free space and handles are kept beside the heap and are what it trusts; the
// headers in the heap are rewritten from them on every change, so a caller's overrun can spoil
// what a heap walk shows but never the manager itself. A heap found in a storage file is taken
// back (StorageAdopt*) from what its owner names as still in use: the database store claims its
// chunks and handles, each checked against its header, and everything else is free. The writes
// that make a change are ordered so that a process ended between any two of them leaves every
// chunk that the store names whole: a moved handle's master pointer turns to the new chunk only
// once it is complete, and that pointer is written in one store.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/BigEndian.h"
#include "standin/os/SlotRegistration.h"
#include "standin/os/StorageHeap.h"

namespace vantor::os {
namespace {

constexpr uint32_t kDynamicHeapSize = 16 * 1024 * 1024;
constexpr uint32_t kStorageHeapSize = 8 * 1024 * 1024;
constexpr uint32_t kAlign = 8;
constexpr uint16_t kDefaultOwner = 1;
constexpr uint16_t kMaxLockCount = 14;

// The heap layout.
constexpr uint16_t kHeapFlagVersion4 = 0x2000;
constexpr uint32_t kHeapHeaderSize = 20;
constexpr uint32_t kMasterCount = 32767;  // odd, so that the first chunk's data is 8-byte aligned
constexpr uint32_t kFirstChunk = kHeapHeaderSize + 4 * kMasterCount;
constexpr uint32_t kChunkHeaderSize = 8;
constexpr uint32_t kTerminatorSize = 8;
constexpr uint32_t kChunkFree = 0x80000000u;
constexpr uint32_t kLockNonMovable = 15;
constexpr uint32_t kMaxChunk = 0x00FFFFFF - kChunkHeaderSize - kAlign;
static_assert(kFirstChunk % kAlign == 0);

// One aligned 32-bit store of a big-endian value: a process ended at any moment leaves the old
// value or the new one, never a mix.
void StoreBE32(uint8_t* p, uint32_t value) {
    __atomic_store_n(reinterpret_cast<uint32_t*>(p), Swap32(value), __ATOMIC_RELEASE);
}

struct Chunk {
    uint32_t size;       // as requested
    uint32_t allocated;  // the data's bytes, rounded up; the chunk takes 8 more for its header
    uint16_t owner = kDefaultOwner;
    uint16_t lockCount = 0;
    bool movable = false;  // a handle's chunk
    uint32_t master = 0;   // its master pointer's index in the heap's table
};

// On ARM, 68K applications carry native code in their resources and chunks and run it in place, so
// the heaps' memory may be executed there; elsewhere it never is.
#if defined(__arm__)
constexpr int kCodeProt = PROT_EXEC;
#else
constexpr int kCodeProt = 0;
#endif

// The master pointers a heap has not handed out, the lowest handed out first: every index from
// `fresh_` on, and those below it that came back. A new heap so builds no set of 32,767 entries,
// which took the emulated, sanitized OS side tens of seconds on a loaded machine.
class SpareMasters {
public:
    SpareMasters() = default;
    // Every index but those in use.
    explicit SpareMasters(const std::vector<uint32_t>& used) {
        std::set<uint32_t> taken(used.begin(), used.end());
        fresh_ = taken.empty() ? 0 : *taken.rbegin() + 1;
        for (uint32_t i = 0; i < fresh_; ++i)
            if (!taken.count(i)) returned_.insert(i);
    }
    bool Empty() const { return returned_.empty() && fresh_ == kMasterCount; }
    uint32_t Take() {
        if (returned_.empty()) return fresh_++;
        uint32_t master = *returned_.begin();
        returned_.erase(returned_.begin());
        return master;
    }
    void Give(uint32_t master) { returned_.insert(master); }

private:
    uint32_t fresh_ = 0;
    std::set<uint32_t> returned_;  // all below fresh_
};

class Heap {
public:
    // A heap of memory of its own: an anonymous mapping, or (protected) a memory file mapped
    // read-only and writable.
    Heap(uint16_t id, uint32_t size, bool protectedHeap) : id_(id), size_(size) {
        if (protectedHeap) {
            int fd = memfd_create("vantor-storage-heap", MFD_CLOEXEC);
            if (fd >= 0 && ftruncate(fd, size) == 0) {
                void* view = mmap(nullptr, size, PROT_READ | kCodeProt, MAP_SHARED, fd, 0);
                void* alias = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                if (view != MAP_FAILED && alias != MAP_FAILED) {
                    base_ = static_cast<uint8_t*>(view);
                    writable_ = static_cast<uint8_t*>(alias);
                    owned_ = {view, alias};
                }
            }
            if (fd >= 0) close(fd);
        } else {
            void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE | kCodeProt, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p != MAP_FAILED) {
                base_ = writable_ = static_cast<uint8_t*>(p);
                owned_ = {p, nullptr};
            }
        }
        if (base_) Format();
    }
    // A heap in memory that the caller mapped: seen at `view`, written at `writable` (which may be
    // `view`), unmapped by the caller. Neither formatted nor taken back yet.
    Heap(uint16_t id, uint8_t* view, uint8_t* writable, uint32_t size)
        : id_(id), size_(size), base_(view), writable_(writable) {}
    ~Heap() {
        for (void* p : owned_)
            if (p) munmap(p, size_);
        if (backingFile_ >= 0) close(backingFile_);
    }
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    // Whose blocks the heap's pages are: a file (taking over the descriptor) whose bytes from
    // `offset` on the heap is mapped from. A page of it gets its block from the file system before
    // the heap first writes there, so that a full disk refuses an allocation instead of ending the
    // process with SIGBUS on a page of a sparse file that has no block.
    void SetBacking(int fd, uint32_t offset) {
        backingFile_ = fd;
        backingOffset_ = offset;
        const long page = sysconf(_SC_PAGESIZE);
        page_ = page > 0 ? static_cast<uint32_t>(page) : 4096;
        backed_.assign((uint64_t{offset} + size_) / page_ + 1, false);
    }

    // Lays the heap out empty: its header, a master pointer table of spare entries, one free chunk
    // and the terminator. False, with nothing written, when the disk has no room for them.
    bool Format() {
        if (!Back(0, kFirstChunk + kChunkHeaderSize) || !Back(size_ - kTerminatorSize, kTerminatorSize)) return false;
        chunks_.clear();
        free_.clear();
        masters_.assign(kMasterCount, 0);
        spareMasters_ = SpareMasters();
        WriteHeapHeader();
        for (uint32_t i = 0; i < kMasterCount; ++i) SetMaster(i, 0);
        free_[kFirstChunk] = size_ - kFirstChunk - kTerminatorSize;
        WriteTerminator();
        SyncFree(kFirstChunk);
        return true;
    }

    // Taking a heap back from its image: BeginAdopt checks the heap's header and forgets every
    // chunk; each Claim names one chunk in use (checked against its header); EndAdopt makes the
    // rest free and writes the heap's records out again (lock counts start at 0).
    bool BeginAdopt(std::string* why) {
        if (ReadBE16(base_) != kHeapFlagVersion4 || ReadBE32(base_ + 2) != size_ ||
            ReadBE16(base_ + 12) != kMasterCount || ReadBE32(base_ + 14) != 0) {
            *why = "its heap header is not this heap's";
            return false;
        }
        chunks_.clear();
        free_.clear();
        masters_.assign(kMasterCount, 0);
        return true;
    }
    // The chunk whose data starts at `data`: false when no chunk in use starts there (its header
    // says free, a size that leaves the heap, another kind of chunk) or it overlaps a chunk claimed
    // before; claiming the same chunk again holds. `master` is a handle's master pointer index.
    bool Claim(uint32_t data, bool movable, uint32_t master, uint32_t* size) {
        if (data % kAlign || data < kFirstChunk + kChunkHeaderSize || data > size_ - kTerminatorSize) return false;
        const uint32_t header = data - kChunkHeaderSize;
        const uint32_t w0 = ReadBE32(At(header)), w1 = ReadBE32(At(header + 4));
        const uint32_t total = w0 & 0x00FFFFFF, adjust = (w0 >> 24) & 0xF;
        if ((w0 >> 28) != 0 || total < kChunkHeaderSize + kAlign || total % kAlign ||
            total > size_ - kTerminatorSize - header)
            return false;
        const uint32_t allocated = total - kChunkHeaderSize;
        if (adjust > kAlign || adjust > allocated) return false;
        const uint32_t lock = w1 >> 28;
        if (movable != (lock != kLockNonMovable)) return false;
        if (movable && (master >= kMasterCount || kHeapHeaderSize + 4 * master + 2 * (w1 & 0x00FFFFFF) != header))
            return false;
        auto next = chunks_.lower_bound(data);
        if (next != chunks_.end() && next->first == data) {
            const Chunk& c = next->second;
            if (c.movable != movable || (movable && c.master != master)) return false;
            *size = c.size;
            return true;
        }
        if (next != chunks_.end() && next->first - kChunkHeaderSize < data + allocated) return false;
        if (next != chunks_.begin()) {
            auto prev = std::prev(next);
            if (prev->first + prev->second.allocated > header) return false;
        }
        Chunk chunk;
        chunk.size = allocated - adjust;
        chunk.allocated = allocated;
        chunk.owner = static_cast<uint16_t>((w1 >> 24) & 0xF);
        chunk.movable = movable;
        chunk.master = movable ? master : 0;
        chunks_[data] = chunk;
        if (movable) masters_[master] = data;
        *size = chunk.size;
        return true;
    }
    // A handle (the offset of its master pointer) and the chunk its master pointer names.
    bool ClaimHandle(uint32_t handle, uint32_t* size) {
        if (handle < kHeapHeaderSize || handle >= kFirstChunk || (handle - kHeapHeaderSize) % 4) return false;
        const uint32_t master = (handle - kHeapHeaderSize) / 4;
        const uint32_t address = ReadBE32(At(handle));
        const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base_));
        if (address < base || address - base >= size_) return false;
        if (masters_[master] && masters_[master] != address - base) return false;
        return Claim(address - base, true, master, size);
    }
    void EndAdopt() {
        uint32_t cursor = kFirstChunk;
        for (auto& [data, chunk] : chunks_) {
            if (data - kChunkHeaderSize > cursor) free_[cursor] = data - kChunkHeaderSize - cursor;
            cursor = data + chunk.allocated;
        }
        if (size_ - kTerminatorSize > cursor) free_[cursor] = size_ - kTerminatorSize - cursor;
        std::vector<uint32_t> used;
        for (auto& [data, chunk] : chunks_) {
            chunk.lockCount = 0;
            if (chunk.movable) used.push_back(chunk.master);
        }
        spareMasters_ = SpareMasters(used);
        WriteHeapHeader();
        for (uint32_t i = 0; i < kMasterCount; ++i) SetMaster(i, masters_[i]);
        for (const auto& [data, chunk] : chunks_) WriteHeader(data);
        // The chunks' headers lie where the heap wrote before; a free chunk's may lie on a page the
        // disk never gave a block, which is then left as it is (the manager's own records are what
        // it trusts, and the chunk is taken into use only where its pages get their blocks).
        for (auto it = free_.begin(); it != free_.end(); ++it)
            if (Back(it->first, kChunkHeaderSize)) WriteFree(it);
        WriteBE32(WritableAt(6), (free_.empty() ? LastLink() : free_.begin()->first) / 2);
        if (Back(size_ - kTerminatorSize, kTerminatorSize)) WriteTerminator();
    }

    uint16_t Id() const { return id_; }
    uint32_t Size() const { return size_; }
    bool Contains(const void* p) const {
        auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(base_);
        return base_ && a >= b && a < b + size_;
    }
    uint32_t Offset(const void* p) const {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(base_));
    }
    uint8_t* At(uint32_t offset) const { return base_ + offset; }
    uint8_t* WritableAt(uint32_t offset) const { return writable_ + offset; }

    // First fit; answers the chunk's data address or null. A movable chunk takes a master pointer,
    // which then holds its address.
    // A chunk's size field has 24 bits: no chunk of 16 MB or more.
    uint8_t* Allocate(uint32_t size, Chunk chunk) {
        if (!base_ || size > size_ || size > kMaxChunk) return nullptr;
        if (chunk.movable && spareMasters_.Empty()) return nullptr;
        uint32_t need = RoundUp(size) + kChunkHeaderSize;
        for (auto it = free_.begin(); it != free_.end(); ++it) {
            if (it->second < need) continue;
            // The chunk and the header of the free rest after it need their blocks.
            if (!Back(it->first, it->second > need ? need + kChunkHeaderSize : need)) continue;
            uint32_t offset = it->first, length = it->second;
            free_.erase(it);
            if (length > need) free_[offset + need] = length - need;
            SyncFree(offset);
            SyncFree(offset + need);
            chunk.size = size;
            chunk.allocated = need - kChunkHeaderSize;
            if (chunk.movable) {
                chunk.master = spareMasters_.Take();
                SetMaster(chunk.master, offset + kChunkHeaderSize);
            }
            chunks_[offset + kChunkHeaderSize] = chunk;
            WriteHeader(offset + kChunkHeaderSize);
            std::memset(WritableAt(offset + kChunkHeaderSize), 0, chunk.allocated);
            return At(offset + kChunkHeaderSize);
        }
        return nullptr;
    }

    Chunk* Find(const void* p) {
        if (!Contains(p)) return nullptr;
        auto it = chunks_.find(Offset(p));
        return it == chunks_.end() ? nullptr : &it->second;
    }

    // The chunk that contains p (not only one that starts there), and its data's start.
    Chunk* FindContaining(const void* p, uint32_t* start) {
        if (!Contains(p)) return nullptr;
        auto it = chunks_.upper_bound(Offset(p));
        if (it == chunks_.begin()) return nullptr;
        --it;
        if (Offset(p) >= it->first + it->second.allocated) return nullptr;
        *start = it->first;
        return &it->second;
    }

    // Bytes from p (in this heap) on that a caller may use: to the end of the chunk in use that
    // holds p; outside the chunks, when only reading, to the start of the next chunk's data.
    uint32_t UsableFrom(const void* p, bool write) const {
        const uint32_t offset = Offset(p);
        auto it = chunks_.upper_bound(offset);
        if (it != chunks_.begin()) {
            auto holder = std::prev(it);
            // A chunk's bytes are those asked for; its rounding slack is no one's.
            if (offset < holder->first + holder->second.allocated)
                return offset < holder->first + holder->second.size ? holder->first + holder->second.size - offset
                                                                    : 0;
        }
        if (write) return 0;
        return (it == chunks_.end() ? size_ : it->first) - offset;
    }

    // The data address of the chunk whose master pointer is at h, or null when h is no handle of
    // this heap that is in use.
    void* HandleTarget(const void* h) const {
        if (!Contains(h)) return nullptr;
        uint32_t offset = Offset(h);
        if (offset < kHeapHeaderSize || offset >= kFirstChunk || (offset - kHeapHeaderSize) % 4) return nullptr;
        uint32_t data = masters_[(offset - kHeapHeaderSize) / 4];
        return data ? At(data) : nullptr;
    }
    void* HandleOf(const Chunk& chunk) const { return At(kHeapHeaderSize + 4 * chunk.master); }

    void Release(const void* p) {
        uint32_t data = Offset(p);
        auto it = chunks_.find(data);
        if (it->second.movable) {
            SetMaster(it->second.master, 0);
            spareMasters_.Give(it->second.master);
        }
        uint32_t offset = data - kChunkHeaderSize, length = it->second.allocated + kChunkHeaderSize;
        chunks_.erase(it);
        AddFree(offset, length);
    }

    // Grows or shrinks a chunk where it lies; false when the space after it is taken.
    bool ResizeInPlace(const void* p, uint32_t size) {
        if (size > size_) return false;  // no chunk holds more than its heap (and the rounding never wraps)
        uint32_t offset = Offset(p);
        Chunk& chunk = chunks_.at(offset);
        uint32_t need = RoundUp(size);
        if (need <= chunk.allocated) {
            if (need < chunk.allocated) {
                AddFree(offset + need, chunk.allocated - need);
                chunk.allocated = need;
            }
            chunk.size = size;
            WriteHeader(offset);
            return true;
        }
        auto next = free_.find(offset + chunk.allocated);
        uint32_t extra = need - chunk.allocated;
        if (next == free_.end() || next->second < extra) return false;
        uint32_t rest = next->second - extra;
        if (!Back(offset + chunk.allocated, extra + (rest ? kChunkHeaderSize : 0))) return false;
        free_.erase(next);
        if (rest) free_[offset + need] = rest;
        SyncFree(offset + chunk.allocated);
        SyncFree(offset + need);
        std::memset(WritableAt(offset + chunk.allocated), 0, extra);
        chunk.allocated = need;
        chunk.size = size;
        WriteHeader(offset);
        return true;
    }

    // Moves a movable chunk's data to a new chunk of `size` bytes, which takes over its master
    // pointer; null when no space is free.
    // The new chunk is whole (its bytes and its header naming the master pointer) before the
    // master pointer turns to it, and the old one is freed only after.
    void* Move(const void* p, uint32_t size) {
        Chunk moved = chunks_.at(Offset(p));
        const uint32_t master = moved.master;
        moved.movable = false;  // the new chunk keeps the old one's master pointer
        uint8_t* to = Allocate(size, moved);
        if (!to) return nullptr;
        std::memcpy(WritableAt(Offset(to)), p, std::min(moved.size, size));
        Chunk& chunk = chunks_.at(Offset(to));
        chunk.movable = true;
        chunk.master = master;
        WriteHeader(Offset(to));
        SetMaster(master, Offset(to));
        chunks_.at(Offset(p)).movable = false;  // its master pointer is not its own any more
        Release(p);
        return to;
    }

    // Rewrites the header of the chunk whose data starts at `data`, after a change of its lock
    // count or owner.
    void Touch(const void* p) { WriteHeader(Offset(p)); }

    void FreeBytes(uint32_t* total, uint32_t* largest) const {
        *total = *largest = 0;
        for (const auto& [offset, length] : free_) {
            *total += length;
            if (length - kChunkHeaderSize > *largest) *largest = length - kChunkHeaderSize;
        }
    }

    uint32_t ChunkCount() const { return static_cast<uint32_t>(chunks_.size()); }

private:
    static uint32_t RoundUp(uint32_t size) {
        return size == 0 ? kAlign : (size + kAlign - 1) / kAlign * kAlign;
    }

    // Gives the heap's bytes [offset, offset + length) their blocks in the backing file; false when
    // the file system refuses (no room). A heap without a backing file has its memory already.
    bool Back(uint32_t offset, uint32_t length) {
        if (backingFile_ < 0 || length == 0) return true;
        const uint64_t from = uint64_t{backingOffset_} + offset;
        const uint64_t to = from + length;
        uint64_t first = from / page_;
        const uint64_t last = (to - 1) / page_;
        while (first <= last && backed_[first]) ++first;
        if (first > last) return true;
        const off_t start = static_cast<off_t>(first * page_);
        const off_t count = static_cast<off_t>((last + 1) * page_ - first * page_);
        int error;
        do error = posix_fallocate(backingFile_, start, count);
        while (error == EINTR);
        if (error) return false;
        for (uint64_t page = first; page <= last; ++page) backed_[page] = true;
        return true;
    }

    void WriteHeapHeader() {
        WriteBE16(writable_, kHeapFlagVersion4);
        WriteBE32(writable_ + 2, size_);
        WriteBE16(writable_ + 12, static_cast<uint16_t>(kMasterCount));
        WriteBE32(writable_ + 14, 0);  // no further table
    }
    void WriteTerminator() {
        WriteBE32(WritableAt(size_ - kTerminatorSize), 0);
        WriteBE32(WritableAt(size_ - kTerminatorSize + 4), 0);
    }

    // A master pointer is written in one store: a process ended at any moment leaves it naming
    // either the old chunk or the new one.
    void SetMaster(uint32_t index, uint32_t data) {
        masters_[index] = data;
        const uint32_t address = data ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(At(data))) : 0;
        StoreBE32(WritableAt(kHeapHeaderSize + 4 * index), address);
    }

    // A chunk in use: word 0 the size adjustment (what the data is rounded up by) and the chunk's
    // size with its header; word 1 the lock count (15 for a non-movable chunk), the owner, and for a
    // movable chunk how far below its header its master pointer lies, in units of 2 bytes.
    void WriteHeader(uint32_t data) {
        const Chunk& c = chunks_.at(data);
        const uint32_t header = data - kChunkHeaderSize;
        const uint32_t adjust = c.allocated - c.size;
        const uint32_t w0 = (adjust & 0xF) << 24 | ((c.allocated + kChunkHeaderSize) & 0x00FFFFFF);
        uint32_t w1 = static_cast<uint32_t>(c.owner & 0xF) << 24;
        if (c.movable)
            w1 |= static_cast<uint32_t>(c.lockCount) << 28 | (header - (kHeapHeaderSize + 4 * c.master)) / 2;
        else
            w1 |= kLockNonMovable << 28;
        StoreBE32(WritableAt(header), w0);
        StoreBE32(WritableAt(header + 4), w1);
    }

    // A free range at `offset`, merged with free neighbours.
    void AddFree(uint32_t offset, uint32_t length) {
        auto next = free_.find(offset + length);
        if (next != free_.end()) {
            length += next->second;
            const uint32_t gone = next->first;
            free_.erase(next);
            SyncFree(gone);
        }
        auto prev = free_.lower_bound(offset);
        if (prev != free_.begin() && (--prev)->first + prev->second == offset) {
            prev->second += length;
            SyncFree(prev->first);
        } else {
            free_[offset] = length;
            SyncFree(offset);
        }
    }

    // After the free range at `offset` was made, changed or removed: rewrites its header and that of
    // the free chunk before it, whose link to the next free chunk may have changed, and the heap
    // header's first free chunk. A free chunk's word 0 is its size with the free flag; word 1 how far
    // above it the next free chunk lies, in units of 2 bytes (the last one points 4 bytes before
    // the heap's end).
    void SyncFree(uint32_t offset) {
        auto it = free_.lower_bound(offset);
        if (it != free_.end() && it->first == offset) WriteFree(it);
        if (it != free_.begin()) WriteFree(std::prev(it));
        const uint32_t first = free_.empty() ? LastLink() : free_.begin()->first;
        WriteBE32(WritableAt(6), first / 2);
    }
    uint32_t LastLink() const { return size_ - 4 - kChunkHeaderSize; }
    void WriteFree(std::map<uint32_t, uint32_t>::const_iterator it) {
        auto next = std::next(it);
        const uint32_t to = next == free_.end() ? LastLink() : next->first;
        WriteBE32(WritableAt(it->first), kChunkFree | it->second);
        WriteBE32(WritableAt(it->first + 4), (to - it->first) / 2);
    }

    uint16_t id_;
    uint32_t size_;
    uint8_t* base_ = nullptr;
    uint8_t* writable_ = nullptr;
    std::vector<void*> owned_;           // the mappings this heap unmaps
    std::map<uint32_t, uint32_t> free_;  // chunk offset (its header) -> length with the header
    std::map<uint32_t, Chunk> chunks_;   // data offset -> chunk
    std::vector<uint32_t> masters_;      // the master pointers: data offsets, 0 for a spare one
    SpareMasters spareMasters_;
    int backingFile_ = -1;               // the file whose pages the heap is, when it reserves them
    uint32_t backingOffset_ = 0;         // where the heap begins in that file
    uint32_t page_ = 4096;
    std::vector<bool> backed_;           // the file's pages known to have their blocks
};

class MemoryManager {
public:
    std::recursive_mutex mutex;

    Heap* HeapById(uint16_t id) {
        if (id == kDynamicHeapID) return &Dynamic();
        if (id == kStorageHeapID) return &Storage();
        return nullptr;
    }
    Heap& Dynamic() {
        if (!dynamic_) dynamic_ = std::make_unique<Heap>(kDynamicHeapID, kDynamicHeapSize, false);
        return *dynamic_;
    }
    // The storage heap: a memory file of its own, made on first use, unless a host program places
    // it (StorageAttach); between two places it has no memory.
    Heap& Storage() {
        if (!storage_) storage_ = std::make_unique<Heap>(kStorageHeapID, kStorageHeapSize, true);
        return *storage_;
    }
    void PlaceStorage(std::unique_ptr<Heap> heap) { storage_ = std::move(heap); }

    // The heap and chunk that start at p.
    Chunk* Find(const void* p, Heap** heap) {
        for (Heap* h : {&Dynamic(), &Storage()}) {
            if (Chunk* c = h->Find(p)) {
                if (heap) *heap = h;
                return c;
            }
        }
        return nullptr;
    }

    // A handle is the address of its master pointer, in its heap's table.
    void* Target(const void* h) {
        for (Heap* heap : {&Dynamic(), &Storage()})
            if (void* p = heap->HandleTarget(h)) return p;
        return nullptr;
    }
    Chunk* FromHandle(const void* h, Heap** heap) {
        void* p = Target(h);
        return p ? Find(p, heap) : nullptr;
    }

private:
    std::unique_ptr<Heap> dynamic_;
    std::unique_ptr<Heap> storage_;
};

MemoryManager& M() {
    static MemoryManager manager;
    return manager;
}

using Lock = std::lock_guard<std::recursive_mutex>;

void* StandinMemChunkNew(uint16_t heapID, uint32_t size, uint16_t /*attributes*/) {
    Lock lock(M().mutex);
    Heap* heap = M().HeapById(heapID);
    return heap ? heap->Allocate(size, Chunk{}) : nullptr;
}
VANTOR_OS_SLOT(MemChunkNew, StandinMemChunkNew)

void* StandinMemPtrNew(uint32_t size) { return StandinMemChunkNew(kDynamicHeapID, size, 0); }
VANTOR_OS_SLOT(MemPtrNew, StandinMemPtrNew)

uint16_t StandinMemChunkFree(void* p) {
    Lock lock(M().mutex);
    Heap* heap;
    Chunk* chunk = M().Find(p, &heap);
    if (!chunk) return memErrInvalidParam;
    heap->Release(p);
    return 0;
}
VANTOR_OS_SLOT(MemChunkFree, StandinMemChunkFree)

uint16_t StandinMemPtrSetOwner(void* p, uint16_t owner) {
    Lock lock(M().mutex);
    Heap* heap;
    Chunk* chunk = M().Find(p, &heap);
    if (!chunk || owner > 15) return memErrInvalidParam;
    chunk->owner = owner;
    heap->Touch(p);
    return 0;
}
VANTOR_OS_SLOT(MemPtrSetOwner, StandinMemPtrSetOwner)

uint32_t StandinMemPtrSize(void* p) {
    Lock lock(M().mutex);
    Chunk* chunk = M().Find(p, nullptr);
    return chunk ? chunk->size : 0;
}
VANTOR_OS_SLOT(MemPtrSize, StandinMemPtrSize)

uint16_t StandinMemPtrResize(void* p, uint32_t size) {
    Lock lock(M().mutex);
    Heap* heap;
    Chunk* chunk = M().Find(p, &heap);
    if (!chunk) return memErrInvalidParam;
    return heap->ResizeInPlace(p, size) ? 0 : memErrNotEnoughSpace;
}
VANTOR_OS_SLOT(MemPtrResize, StandinMemPtrResize)

uint16_t StandinMemPtrUnlock(void* p) {
    Lock lock(M().mutex);
    Heap* heap;
    Chunk* chunk = M().Find(p, &heap);
    if (!chunk || !chunk->movable) return memErrInvalidParam;
    if (chunk->lockCount == 0) return memErrChunkNotLocked;
    --chunk->lockCount;
    heap->Touch(p);
    return 0;
}
VANTOR_OS_SLOT(MemPtrUnlock, StandinMemPtrUnlock)

void* StandinMemPtrRecoverHandle(void* p) {
    Lock lock(M().mutex);
    Heap* heap;
    Chunk* chunk = M().Find(p, &heap);
    return chunk && chunk->movable ? heap->HandleOf(*chunk) : nullptr;
}
VANTOR_OS_SLOT(MemPtrRecoverHandle, StandinMemPtrRecoverHandle)

void* HandleNewIn(uint16_t heapID, uint32_t size) {
    Lock lock(M().mutex);
    Heap& heap = *M().HeapById(heapID);
    Chunk chunk;
    chunk.movable = true;
    void* p = heap.Allocate(size, chunk);
    return p ? heap.HandleOf(*heap.Find(p)) : nullptr;
}

void* StandinMemHandleNew(uint32_t size) { return HandleNewIn(kDynamicHeapID, size); }
VANTOR_OS_SLOT(MemHandleNew, StandinMemHandleNew)

uint16_t StandinMemHandleFree(void* h) {
    Lock lock(M().mutex);
    Heap* heap;
    Chunk* chunk = M().FromHandle(h, &heap);
    if (!chunk) return memErrInvalidParam;
    heap->Release(M().Target(h));
    return 0;
}
VANTOR_OS_SLOT(MemHandleFree, StandinMemHandleFree)

void* StandinMemHandleLock(void* h) {
    Lock lock(M().mutex);
    Heap* heap;
    Chunk* chunk = M().FromHandle(h, &heap);
    if (!chunk || chunk->lockCount >= kMaxLockCount) return nullptr;
    ++chunk->lockCount;
    void* p = M().Target(h);
    heap->Touch(p);
    return p;
}
VANTOR_OS_SLOT(MemHandleLock, StandinMemHandleLock)

uint16_t StandinMemHandleUnlock(void* h) {
    Lock lock(M().mutex);
    Heap* heap;
    Chunk* chunk = M().FromHandle(h, &heap);
    if (!chunk) return memErrInvalidParam;
    if (chunk->lockCount == 0) return memErrChunkNotLocked;
    --chunk->lockCount;
    heap->Touch(M().Target(h));
    return 0;
}
VANTOR_OS_SLOT(MemHandleUnlock, StandinMemHandleUnlock)

uint16_t StandinMemHandleResize(void* h, uint32_t size) {
    Lock lock(M().mutex);
    Heap* heap;
    Chunk* chunk = M().FromHandle(h, &heap);
    if (!chunk) return memErrInvalidParam;
    void* p = M().Target(h);
    if (heap->ResizeInPlace(p, size)) return 0;
    // It must move: only an unlocked chunk can.
    if (chunk->lockCount) return memErrChunkLocked;
    return heap->Move(p, size) ? 0 : memErrNotEnoughSpace;
}
VANTOR_OS_SLOT(MemHandleResize, StandinMemHandleResize)

uint32_t StandinMemHandleSize(void* h) {
    Lock lock(M().mutex);
    Chunk* chunk = M().FromHandle(h, nullptr);
    return chunk ? chunk->size : 0;
}
VANTOR_OS_SLOT(MemHandleSize, StandinMemHandleSize)

uint16_t StandinMemHandleLockCount(void* h) {
    Lock lock(M().mutex);
    Chunk* chunk = M().FromHandle(h, nullptr);
    return chunk ? chunk->lockCount : 0;
}
VANTOR_OS_SLOT(MemHandleLockCount, StandinMemHandleLockCount)

uint16_t StandinMemHandleSetOwner(void* h, uint16_t owner) {
    Lock lock(M().mutex);
    Heap* heap;
    Chunk* chunk = M().FromHandle(h, &heap);
    if (!chunk || owner > 15) return memErrInvalidParam;
    chunk->owner = owner;
    heap->Touch(M().Target(h));
    return 0;
}
VANTOR_OS_SLOT(MemHandleSetOwner, StandinMemHandleSetOwner)

uint16_t StandinMemSet(void* destination, int32_t count, uint8_t value) {
    if (count > 0 && destination) std::memset(destination, value, static_cast<size_t>(count));
    return 0;
}
VANTOR_OS_SLOT(MemSet, StandinMemSet)

uint16_t StandinMemMove(void* destination, const void* source, int32_t count) {
    if (count > 0 && destination && source)
        std::memmove(destination, source, static_cast<size_t>(count));
    return 0;
}
VANTOR_OS_SLOT(MemMove, StandinMemMove)

// Writes into a chunk, storage included; the write must stay inside the chunk.
uint16_t StandinDmWrite(void* record, uint32_t offset, const void* source, uint32_t count) {
    Lock lock(M().mutex);
    Heap* heap = nullptr;
    uint32_t start = 0;
    Chunk* chunk = nullptr;
    for (Heap* h : {&M().Dynamic(), &M().Storage()}) {
        if ((chunk = h->FindContaining(record, &start))) {
            heap = h;
            break;
        }
    }
    if (!chunk || !source) return dmErrNotValidRecord;
    uint32_t at = heap->Offset(record) - start;
    if (at > chunk->size || offset > chunk->size - at || count > chunk->size - at - offset) return dmErrWriteOutOfBounds;
    std::memmove(heap->WritableAt(start + at + offset), source, count);
    return 0;
}
VANTOR_OS_SLOT(DmWrite, StandinDmWrite)

uint16_t StandinMemHeapCount() { return 2; }
VANTOR_OS_SLOT(MemHeapCount, StandinMemHeapCount)

uint16_t StandinMemHeapID(uint16_t /*cardNo*/, uint16_t heapIndex) {
    return heapIndex < 2 ? heapIndex : 0xFFFF;
}
VANTOR_OS_SLOT(MemHeapID, StandinMemHeapID)

uint8_t StandinMemHeapDynamic(uint16_t heapID) { return heapID == kDynamicHeapID; }
VANTOR_OS_SLOT(MemHeapDynamic, StandinMemHeapDynamic)

uint32_t StandinMemHeapSize(uint16_t heapID) {
    Lock lock(M().mutex);
    Heap* heap = M().HeapById(heapID);
    return heap ? heap->Size() : 0;
}
VANTOR_OS_SLOT(MemHeapSize, StandinMemHeapSize)

uint16_t StandinMemHeapFreeBytes(uint16_t heapID, uint32_t* freeBytes, uint32_t* maxChunk) {
    Lock lock(M().mutex);
    Heap* heap = M().HeapById(heapID);
    if (!heap) return memErrInvalidParam;
    uint32_t total, largest;
    heap->FreeBytes(&total, &largest);
    if (freeBytes) *freeBytes = total;
    if (maxChunk) *maxChunk = largest;
    return 0;
}
VANTOR_OS_SLOT(MemHeapFreeBytes, StandinMemHeapFreeBytes)

// ---- heaps, cards and local IDs ----
//
// One card (0) holds both heaps, RAM. A local ID is the card-relative name of a chunk: here the
// chunk's own address, with bit 0 set for a handle (the master pointer's address); only chunks and
// handles of the two heaps have one, anything else reads as none (0, or null).

constexpr uint16_t memErrCardNotPresent = 0x0105;
constexpr uint16_t kNoHeap = 0xFFFF;
constexpr uint8_t kLocalIDHandle = 1, kLocalIDPointer = 0;

uint16_t StandinMemNumCards() { return 1; }
VANTOR_OS_SLOT(MemNumCards, StandinMemNumCards)

uint16_t StandinMemNumHeaps(uint16_t cardNo) { return cardNo == 0 ? 2 : 0; }
VANTOR_OS_SLOT(MemNumHeaps, StandinMemNumHeaps)
VANTOR_OS_SLOT(MemNumRAMHeaps, StandinMemNumHeaps)

void* StandinMemHeapPtr(uint16_t heapID) {
    Lock lock(M().mutex);
    Heap* heap = M().HeapById(heapID);
    return heap ? heap->At(0) : nullptr;
}
VANTOR_OS_SLOT(MemHeapPtr, StandinMemHeapPtr)

uint16_t StandinMemHeapFlags(uint16_t heapID) { return M().HeapById(heapID) ? kHeapFlagVersion4 : 0; }
VANTOR_OS_SLOT(MemHeapFlags, StandinMemHeapFlags)

// Compacting, checking and scrambling a heap: chunks never move here and their records are kept
// apart from the heap, so a known heap is always compact and sound.
uint16_t StandinMemHeapCheck(uint16_t heapID) { return M().HeapById(heapID) ? 0 : memErrInvalidParam; }
VANTOR_OS_SLOT(MemHeapCompact, StandinMemHeapCheck)
VANTOR_OS_SLOT(MemHeapCheck, StandinMemHeapCheck)
VANTOR_OS_SLOT(MemHeapScramble, StandinMemHeapCheck)

std::atomic<uint16_t> gDebugMode{0};
uint16_t StandinMemDebugMode() { return gDebugMode.load(); }
VANTOR_OS_SLOT(MemDebugMode, StandinMemDebugMode)
uint16_t StandinMemSetDebugMode(uint16_t flags) {
    gDebugMode.store(flags);
    return 0;
}
VANTOR_OS_SLOT(MemSetDebugMode, StandinMemSetDebugMode)

// Copies `text` into a caller's buffer of the OS's 32 bytes, terminated.
void CopyName(char* out, const char* text) {
    if (!out) return;
    std::strncpy(out, text, 31);
    out[31] = 0;
}

uint16_t StandinMemCardInfo(uint16_t cardNo, char* name, char* manufacturer, uint16_t* version, uint32_t* created,
                            uint32_t* romSize, uint32_t* ramSize, uint32_t* freeBytes) {
    if (cardNo != 0) return memErrCardNotPresent;
    Lock lock(M().mutex);
    CopyName(name, "Vantor RAM");
    CopyName(manufacturer, "Vantor");
    if (version) *version = 1;
    if (created) *created = 0;
    if (romSize) *romSize = 0;
    uint32_t ram = 0, free = 0;
    for (Heap* h : {&M().Dynamic(), &M().Storage()}) {
        uint32_t total, largest;
        h->FreeBytes(&total, &largest);
        ram += h->Size();
        free += total;
    }
    if (ramSize) *ramSize = ram;
    if (freeBytes) *freeBytes = free;
    return 0;
}
VANTOR_OS_SLOT(MemCardInfo, StandinMemCardInfo)

// The one store of card 0: no header of its own, so its offsets and dates are 0.
uint16_t StandinMemStoreInfo(uint16_t cardNo, uint16_t storeNumber, uint16_t* version, uint16_t* flags, char* name,
                             uint32_t* created, uint32_t* backedUp, uint32_t* heapListOffset,
                             uint32_t* initCodeOffset1, uint32_t* initCodeOffset2, uint32_t* databaseDirectory) {
    if (cardNo != 0) return memErrCardNotPresent;
    if (storeNumber != 0) return memErrInvalidParam;
    if (version) *version = 1;
    if (flags) *flags = 0;
    CopyName(name, "Vantor storage");
    for (uint32_t* p : {created, backedUp, heapListOffset, initCodeOffset1, initCodeOffset2, databaseDirectory})
        if (p) *p = 0;
    return 0;
}
VANTOR_OS_SLOT(MemStoreInfo, StandinMemStoreInfo)

uint16_t StandinMemPtrHeapID(void* p) {
    Lock lock(M().mutex);
    Heap* heap = nullptr;
    return M().Find(p, &heap) ? heap->Id() : kNoHeap;
}
VANTOR_OS_SLOT(MemPtrHeapID, StandinMemPtrHeapID)

uint16_t StandinMemHandleHeapID(void* h) {
    Lock lock(M().mutex);
    Heap* heap = nullptr;
    return M().FromHandle(h, &heap) ? heap->Id() : kNoHeap;
}
VANTOR_OS_SLOT(MemHandleHeapID, StandinMemHandleHeapID)

uint16_t StandinMemCardNo(void*) { return 0; }
VANTOR_OS_SLOT(MemPtrCardNo, StandinMemCardNo)
VANTOR_OS_SLOT(MemHandleCardNo, StandinMemCardNo)

uint8_t StandinMemPtrDataStorage(void* p) { return StandinMemPtrHeapID(p) == kStorageHeapID; }
VANTOR_OS_SLOT(MemPtrDataStorage, StandinMemPtrDataStorage)
uint8_t StandinMemHandleDataStorage(void* h) { return StandinMemHandleHeapID(h) == kStorageHeapID; }
VANTOR_OS_SLOT(MemHandleDataStorage, StandinMemHandleDataStorage)

uint32_t StandinMemPtrToLocalID(void* p) {
    Lock lock(M().mutex);
    return M().Find(p, nullptr) ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)) : 0;
}
VANTOR_OS_SLOT(MemPtrToLocalID, StandinMemPtrToLocalID)

uint32_t StandinMemHandleToLocalID(void* h) {
    Lock lock(M().mutex);
    return M().FromHandle(h, nullptr) ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)) | kLocalIDHandle : 0;
}
VANTOR_OS_SLOT(MemHandleToLocalID, StandinMemHandleToLocalID)

uint16_t StandinMemHandleResetLock(void* h) {
    Lock lock(M().mutex);
    Heap* heap;
    Chunk* chunk = M().FromHandle(h, &heap);
    if (!chunk) return memErrInvalidParam;
    if (chunk->lockCount == 0) return memErrChunkNotLocked;
    chunk->lockCount = 0;
    heap->Touch(M().Target(h));
    return 0;
}
VANTOR_OS_SLOT(MemHandleResetLock, StandinMemHandleResetLock)

uint8_t StandinMemLocalIDKind(uint32_t localID) { return (localID & 1) ? kLocalIDHandle : kLocalIDPointer; }
VANTOR_OS_SLOT(MemLocalIDKind, StandinMemLocalIDKind)

// The handle or chunk that a local ID names; null for a local ID that names none.
void* StandinMemLocalIDToGlobal(uint32_t localID, uint16_t cardNo) {
    if (cardNo != 0 || localID == 0) return nullptr;
    Lock lock(M().mutex);
    void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(localID & ~1u));
    if (localID & 1) return M().FromHandle(p, nullptr) ? p : nullptr;
    return M().Find(p, nullptr) ? p : nullptr;
}
VANTOR_OS_SLOT(MemLocalIDToGlobal, StandinMemLocalIDToGlobal)

void* StandinMemLocalIDToPtr(uint32_t localID, uint16_t cardNo) {
    Lock lock(M().mutex);
    void* p = StandinMemLocalIDToGlobal(localID, cardNo);
    return p && (localID & 1) ? M().Target(p) : p;
}
VANTOR_OS_SLOT(MemLocalIDToPtr, StandinMemLocalIDToPtr)

void* StandinMemLocalIDToLockedPtr(uint32_t localID, uint16_t cardNo) {
    Lock lock(M().mutex);
    void* p = StandinMemLocalIDToGlobal(localID, cardNo);
    return p && (localID & 1) ? StandinMemHandleLock(p) : p;
}
VANTOR_OS_SLOT(MemLocalIDToLockedPtr, StandinMemLocalIDToLockedPtr)

// Compares `count` bytes: negative, 0 or positive as the first differs from the second; a null
// side sorts before any bytes.
uint16_t StandinMemCmp(const void* a, const void* b, int32_t count) {
    if (count <= 0 || a == b) return 0;
    if (!a || !b) return static_cast<uint16_t>(a ? 1 : -1);
    const int r = std::memcmp(a, b, static_cast<size_t>(count));
    return static_cast<uint16_t>(r < 0 ? -1 : r > 0 ? 1 : 0);
}
VANTOR_OS_SLOT(MemCmp, StandinMemCmp)

}  // namespace

void* StorageHandleNew(uint32_t size) { return HandleNewIn(kStorageHeapID, size); }

bool GetChunkInfo(const void* p, ChunkInfo* info) {
    Lock lock(M().mutex);
    Heap* heap;
    Chunk* chunk = M().Find(p, &heap);
    if (!chunk) return false;
    *info = {heap->Id(), chunk->size, chunk->owner, chunk->lockCount, chunk->movable};
    return true;
}

uint32_t HeapAreaSize(const void* p) {
    Lock lock(M().mutex);
    for (Heap* h : {&M().Dynamic(), &M().Storage()})
        if (h->Contains(p)) return h->Size() - h->Offset(p);
    return 0;
}

namespace {
// The objects registered as handed out: start -> size, the number of registrations, and whether
// they are the OS's own data, which callers only read.
struct HandedOut {
    uint32_t size;
    uint32_t count;
    bool readOnly;
};
std::shared_mutex gHandedOutLock;
std::map<uintptr_t, HandedOut> gHandedOut;
}  // namespace

void RegisterHandedOut(const void* p, uint32_t size, bool readOnly) {
    if (!p || !size) return;
    std::unique_lock lock(gHandedOutLock);
    auto [it, added] = gHandedOut.try_emplace(reinterpret_cast<uintptr_t>(p), HandedOut{size, 0, readOnly});
    it->second.size = std::max(it->second.size, size);
    it->second.readOnly = it->second.readOnly || readOnly;
    ++it->second.count;
}

void UnregisterHandedOut(const void* p) {
    std::unique_lock lock(gHandedOutLock);
    auto it = gHandedOut.find(reinterpret_cast<uintptr_t>(p));
    if (it != gHandedOut.end() && --it->second.count == 0) gHandedOut.erase(it);
}

uint32_t HandedOutSize(const void* p, bool write) {
    {
        Lock lock(M().mutex);
        for (Heap* h : {&M().Dynamic(), &M().Storage()}) {
            if (!h->Contains(p)) continue;
            if (write && h->Id() == kStorageHeapID) return 0;
            return h->UsableFrom(p, write);
        }
    }
    const auto a = reinterpret_cast<uintptr_t>(p);
    std::shared_lock lock(gHandedOutLock);
    auto it = gHandedOut.upper_bound(a);
    if (it == gHandedOut.begin()) return 0;
    --it;
    if (write && it->second.readOnly) return 0;
    return a - it->first < it->second.size ? static_cast<uint32_t>(it->first + it->second.size - a) : 0;
}

bool HeapBounds(uint16_t heapID, uint32_t* base, uint32_t* size) {
    Lock lock(M().mutex);
    Heap* h = M().HeapById(heapID);
    if (!h || !h->At(0)) return false;
    *base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h->At(0)));
    *size = h->Size();
    return true;
}

uint32_t ChunkExtent(const void* p) {
    Lock lock(M().mutex);
    for (Heap* h : {&M().Dynamic(), &M().Storage()}) {
        if (!h->Contains(p)) continue;
        uint32_t start = 0;
        const Chunk* chunk = h->FindContaining(p, &start);
        const uint32_t offset = h->Offset(p);
        return chunk && offset < start + chunk->size ? start + chunk->size - offset : 0;
    }
    return UINT32_MAX;
}

bool StorageSetWritable(bool writable) {
    Lock lock(M().mutex);
    Heap& h = M().Storage();
    if (!h.Contains(h.At(0))) return false;
    // A heap written where it is seen (its file could not be mapped a second time) stays writable.
    if (h.WritableAt(0) == h.At(0)) return true;
    return mprotect(h.At(0), h.Size(), (writable ? PROT_READ | PROT_WRITE : PROT_READ) | kCodeProt) == 0;
}

uint32_t ChunkCount(uint16_t heapID) {
    Lock lock(M().mutex);
    Heap* heap = M().HeapById(heapID);
    return heap ? heap->ChunkCount() : 0;
}

void StorageAttach(uint8_t* view, uint8_t* writable, uint32_t size, int backingFile, uint32_t backingOffset) {
    Lock lock(M().mutex);
    auto heap = std::make_unique<Heap>(kStorageHeapID, view, writable, size & ~(kAlign - 1));
    if (backingFile >= 0) heap->SetBacking(backingFile, backingOffset);
    M().PlaceStorage(std::move(heap));
}

void StorageDetach() {
    Lock lock(M().mutex);
    M().PlaceStorage(std::make_unique<Heap>(kStorageHeapID, nullptr, nullptr, 0));
}

bool StorageFormat() {
    Lock lock(M().mutex);
    Heap& h = M().Storage();
    return h.At(0) && h.Format();
}

bool StorageAdoptBegin(std::string* why) {
    Lock lock(M().mutex);
    Heap& h = M().Storage();
    if (!h.At(0)) {
        *why = "there is no storage heap";
        return false;
    }
    if (h.Size() < kFirstChunk + kChunkHeaderSize + kTerminatorSize) {
        *why = "the storage heap is too small";
        return false;
    }
    return h.BeginAdopt(why);
}

bool StorageClaimChunk(const void* p, uint32_t* size) {
    Lock lock(M().mutex);
    Heap& h = M().Storage();
    return h.Contains(p) && h.Claim(h.Offset(p), false, 0, size);
}

bool StorageClaimHandle(const void* handle, uint32_t* size) {
    Lock lock(M().mutex);
    Heap& h = M().Storage();
    return h.Contains(handle) && h.ClaimHandle(h.Offset(handle), size);
}

void StorageAdoptEnd() {
    Lock lock(M().mutex);
    M().Storage().EndAdopt();
}

uint8_t* StorageFirstChunk() {
    Lock lock(M().mutex);
    Heap& h = M().Storage();
    return h.At(0) ? h.At(kFirstChunk + kChunkHeaderSize) : nullptr;
}

void* StorageRecordNew(uint32_t size) {
    Lock lock(M().mutex);
    return M().Storage().Allocate(size, Chunk{});
}

void StorageWrite(void* p, uint32_t offset, const void* bytes, uint32_t count) {
    Lock lock(M().mutex);
    Heap& h = M().Storage();
    if (count && h.Contains(p) && offset <= h.Size() - h.Offset(p) && count <= h.Size() - h.Offset(p) - offset)
        std::memmove(h.WritableAt(h.Offset(p) + offset), bytes, count);
}

void StorageStore32(void* p, uint32_t value) {
    Lock lock(M().mutex);
    Heap& h = M().Storage();
    if (h.Contains(p)) StoreBE32(h.WritableAt(h.Offset(p)), value);
}

void StorageStore16(void* p, uint16_t value) {
    Lock lock(M().mutex);
    Heap& h = M().Storage();
    if (h.Contains(p))
        __atomic_store_n(reinterpret_cast<uint16_t*>(h.WritableAt(h.Offset(p))), Swap16(value), __ATOMIC_RELEASE);
}


}  // namespace vantor::os
