// The heap walk, chunk checks and fills, and the owners of chunks.
#include "quillwatch/engine/shell/HeapWalk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "common/BigEndian.h"
#include "quillwatch/engine/shell/ShellInternal.h"
#include "quillwatch/engine/shell/SysLabels.h"
#include "quillwatch/link/DebuggerServices.h"
#include "quillwatch/link/ErrorMgr.h"
#include "quillwatch/link/RemoteMemory.h"
#include "quillwatch/link/RemoteStubs.h"

namespace quillwatch {

namespace {

// Passed to ErrThrow by every failure in this file that prints its own message or needs none, so
// an enclosing ErrTry returns this value.
constexpr uint32_t kThrowQuiet = 0xFFFFFFFF;
// Bounds each chunk loop, so a corrupted size chain cannot loop forever.
constexpr uint32_t kMaxChunks = 100000;  // a walk that finds more has lost its way

// A failed remote read throws rather than returning a status, so callers use the buffer without
// checking it.
void PrvRead(void* out, uint32_t address, uint32_t count) {
    if (RemoteReadCached(out, address, count) != 0) ErrThrow(kThrowQuiet);
}

// Holds the remote read cache for the life of a walk.
struct CacheHold {
    CacheHold() {
        RemoteCacheClear();
        RemoteCacheHold(true);
    }
    ~CacheHold() { RemoteCacheHold(false); }
};

// An owner found for a chunk's local ID: a record or resource, or a database structure ("DBDir",
// "DBHdr", "DBAID", "DBSID", "DBLID" in `structure`).
struct Owner {
    // True for a resource-database entry; type and id are filled then, while attributes and
    // uniqueId are filled only for records.
    bool resource;
    // Non-null only for a database structure; the dump prints this label in place of record or
    // resource fields.
    const char* structure;
    std::string database;
    // The entry's position within its database.
    uint16_t index;
    uint16_t attributes;
    uint32_t uniqueId;
    uint32_t type;
    uint16_t id;
};

// Bounds the chained record lists, together with the loop check on already-seen IDs.
constexpr int kMaxRecordLists = 30;  // record lists chained from one database header

// Who owns which chunk on a card, by local ID. For each database in turn: its chained record lists
// (DBLID), its records or resources, its application and sort info (DBAID, DBSID); then the card's
// database directories (DBDir) and the database headers (DBHdr). The first owner found wins.
// With `byHandle`, the records and resources are also listed there by the handle the data
// manager gives for them, for a device whose local IDs the dump cannot match.
std::map<uint32_t, Owner> PrvOwners(uint16_t card, std::map<uint32_t, Owner>* byHandle = nullptr) {
    // Uses emplace throughout, so the first owner recorded for a local ID is kept and later ones
    // are ignored.
    std::map<uint32_t, Owner> owners;
    // A zero local ID means the database has no such structure, so nothing is recorded.
    auto structure = [&](uint32_t local, const char* label, const char* name) {
        if (!local) return;
        Owner o{};
        o.structure = label;
        o.database = name;
        owners.emplace(local, o);
    };
    std::vector<std::pair<uint32_t, std::string>> headers;
    const uint16_t count = DmNumDatabases(card);
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t id = DmGetDatabase(card, i);
        // Zero-filled with room for a 32-character name and its terminator.
        char name[33] = {};
        uint16_t attributes = 0;
        uint32_t appInfo = 0, sortInfo = 0;
        // A database whose ID or information cannot be read is skipped whole.
        if (!id || DmDatabaseInfo(card, id, name, &attributes, nullptr, nullptr, nullptr, nullptr, nullptr, &appInfo,
                                  &sortInfo, nullptr, nullptr) != 0)
            continue;
        headers.emplace_back(id, name);
        // The header holds the first record list; its u32 at 72 links the next list, whose own
        // first u32 links the one after.
        uint8_t link[4];
        uint32_t next = 0;
        // The header's u32 at offset 72 holds the local ID of the next record list; 0 means there
        // is none.
        if (const uint32_t header = MemLocalIDToPtr(id, card); header && RemoteReadCached(link, header + 72, 4) == 0)
            next = vantor::ReadBE32(link);
        for (int lists = 0; next && lists < kMaxRecordLists; ++lists) {
            if (owners.count(next)) break;  // a chain that loops
            structure(next, "DBLID", name);
            const uint32_t list = MemLocalIDToPtr(next, card);
            // A null pointer or a failed read gives 0, which ends the chain.
            next = list && RemoteReadCached(link, list, 4) == 0 ? vantor::ReadBE32(link) : 0;
        }
        const uint32_t db = DmOpenDatabase(card, id, 1);
        if (!db) continue;
        // A resource database counts its entries as resources (a data manager may give no record
        // count for it).
        const uint16_t n = (attributes & 1) ? DmNumResources(db) : DmNumRecords(db);
        for (uint16_t e = 0; e < n; ++e) {
            Owner o{};
            o.database = name;
            o.index = e;
            uint32_t local = 0;
            if (attributes & 1) {
                o.resource = true;
                if (DmResourceInfo(db, e, &o.type, &o.id, &local) != 0) continue;
            } else if (DmRecordInfo(db, e, &o.attributes, &o.uniqueId, &local) != 0) {
                continue;
            }
            // Entries with no local ID are not recorded by ID, but can still be recorded by
            // handle.
            if (local) owners.emplace(local, o);
            if (byHandle) {
                if (const uint32_t h = o.resource ? DmGetResourceIndex(db, e) : DmQueryRecord(db, e))
                    byHandle->emplace(h, o);
            }
        }
        // The database is closed before its app and sort info are recorded, because those IDs were
        // read earlier through DmDatabaseInfo.
        DmCloseDatabase(db);
        structure(appInfo, "DBAID", name);
        structure(sortInfo, "DBSID", name);
    }
    // Checks stores 0 and 1 of the card for a database directory.
    for (uint16_t store = 0; store < 2; ++store) {
        uint32_t directory = 0;
        if (MemStoreInfo(card, store, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &directory) == 0)
            structure(directory, "DBDir", "");
    }
    // Headers are recorded last, so a header's ID already taken by one of the entries above keeps
    // that earlier owner.
    for (const auto& [id, name] : headers) structure(id, "DBHdr", name.c_str());
    return owners;
}

// An access record keeps its database's open information (+6), which keeps the handle table of
// the database's entries (+32).
constexpr uint32_t kAccessOpenInfo = 6, kOpenInfoHandleTable = 32;

// The labels of the open databases' structures by address: each access record (DmOpenRef), its
// open information and that one's handle table, named with the database.
std::map<uint32_t, std::string> PrvOpenRefs() {
    std::map<uint32_t, std::string> refs;
    // Returns the big-endian u32 at the address, or 0 for a null address or a failed read.
    auto pointer = [](uint32_t address) {
        uint8_t b[4];
        return address && RemoteReadCached(b, address, 4) == 0 ? vantor::ReadBE32(b) : 0;
    };
    uint32_t db = 0;
    // Stops at 0, at a repeat of the last reference or at one already labelled, and after 1000
    // steps at most, so a looping list ends.
    for (int n = 0; n < 1000; ++n) {
        const uint32_t next = DmNextOpenDatabase(db);
        if (!next || next == db || refs.count(next)) break;
        db = next;
        uint32_t id = 0;
        uint16_t openCount = 0, mode = 0, card = 0;
        uint8_t resource = 0;
        char name[33] = {};
        if (DmOpenDatabaseInfo(db, &id, &openCount, &mode, &card, &resource) != 0 ||
            DmDatabaseInfo(card, id, name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr) != 0)
            continue;
        // Holds the name with its closing quote, so every label reads like "DmOpenRef: 'name'".
        const std::string quoted = std::string(name) + "'";
        refs[db] = "DmOpenRef: '" + quoted;
        // The open information is read at +6 of the access record, and its handle table at +32 of
        // that.
        if (const uint32_t info = pointer(db + kAccessOpenInfo)) {
            refs.emplace(info, "DmOpenInfoPtr: '" + quoted);
            if (const uint32_t table = pointer(info + kOpenInfoHandleTable)) refs.emplace(table, "MemHandle Table: '" + quoted);
        }
    }
    return refs;
}

// The card that holds a heap.
uint16_t PrvHeapCard(uint16_t heapId) {
    // Returns the first card with a heap of this ID; an unknown heap also gives 0, the same as
    // card 0.
    const uint16_t cards = MemNumCards();
    for (uint16_t card = 0; card < cards; ++card) {
        const uint16_t heaps = MemNumHeaps(card);
        for (uint16_t i = 0; i < heaps; ++i) {
            if (MemHeapID(card, i) == heapId) return card;
        }
    }
    return 0;
}

}  // namespace

// Reads the 20-byte heap header: flags at 0, size at 2, the first-free offset at 6, the
// handle-table count at 12 and its link at 14. An unknown ID prints a message and throws.
ShellHeapInfo ShellReadHeap(uint16_t heapId) {
    ShellHeapInfo h{};
    h.address = MemHeapPtr(heapId);
    if (!h.address) {
        ShellPrintf("Unknown heap ID\n");
        ErrThrow(kThrowQuiet);
    }
    uint8_t b[20];
    PrvRead(b, h.address, sizeof b);
    h.flags = vantor::ReadBE16(b);
    h.size = vantor::ReadBE32(b + 2);
    h.firstFree = vantor::ReadBE32(b + 6);
    h.tableCount = vantor::ReadBE16(b + 12);
    h.tableLink = vantor::ReadBE32(b + 14);
    // Bit 0x1000 is tested first, so a header with both bits set is version 5; with neither set it
    // is version 3.
    h.version = (h.flags & 0x1000) ? 5 : (h.flags & 0x2000) ? 4 : 3;
    // Chunks start after the header's 4-byte master pointers: with tableCount 16 that is address +
    // 84.
    h.firstChunk = h.address + 20 + 4u * h.tableCount;
    return h;
}

// Decodes the 8-byte chunk header. Word 0 holds the flags in bits 31-28 (bit 31 marks a free
// chunk), sizeAdj in 27-24 and the size in 23-0; word 1 holds the lock count in 31-28, the owner
// in 27-24 and an offset in 23-0.
ShellChunk ShellReadChunk(const ShellHeapInfo& heap, uint32_t header) {
    uint8_t b[8];
    PrvRead(b, header, sizeof b);
    const uint32_t w0 = vantor::ReadBE32(b), w1 = vantor::ReadBE32(b + 4);
    ShellChunk c{};
    c.header = header;
    c.free = w0 & 0x80000000u;
    // A free chunk on a version-5 heap uses 31 bits for its size; every other chunk uses 24.
    c.size = c.free && heap.version == 5 ? (w0 & 0x7FFFFFFF) : (w0 & 0x00FFFFFF);
    c.sizeAdj = static_cast<uint8_t>((w0 >> 24) & 0xF);
    c.lockCount = static_cast<uint8_t>(w1 >> 28);
    c.owner = static_cast<uint8_t>((w1 >> 24) & 0xF);
    c.offset = w1 & 0x00FFFFFF;
    c.flags = static_cast<uint8_t>(w0 >> 28);
    // A lock count of 15 marks a non-movable chunk, which has no handle. For a movable chunk the
    // master pointer lies offset units before the header, in 4-byte units on v5 and 2-byte units
    // otherwise: header 0x1000 with offset 0x10 on v5 gives handle 0x0FC0.
    if (!c.free && c.lockCount != 15) {
        const uint32_t unit = heap.version == 5 ? 4 : 2;
        c.handle = header - c.offset * unit;
    }
    return c;
}

// Checks the heap ID first so an unknown heap prints and returns 0 instead of throwing. The walk
// ends at a zero-size chunk, at the heap end or after kMaxChunks.
uint32_t ShellHeapLargestFree(uint16_t heapId) {
    if (!MemHeapPtr(heapId)) {
        ShellPrintf("\nUnknown heap ID\n");
        return 0;
    }
    const ShellHeapInfo heap = ShellReadHeap(heapId);
    uint32_t largest = 0, at = heap.firstChunk;
    for (uint32_t n = 0; n < kMaxChunks && at < heap.address + heap.size; ++n) {
        const ShellChunk c = ShellReadChunk(heap, at);
        if (c.size == 0) break;
        if (c.free && c.size > largest) largest = c.size;
        at += c.size;
    }
    // The result excludes the 8-byte header: a largest free chunk of 0x108 gives 0x100; none at
    // all gives 0.
    return largest > 8 ? largest - 8 : 0;
}

// Writes consecutive big-endian u16 values from a random start, and an odd last byte takes the
// high byte of the next value. For example, start 0x1234 and size 5 give 12 34 12 35 12, the
// pattern ShellHeapCheckChunk expects.
void ShellFillChunk(uint32_t chunk) {
    const uint32_t size = ShellChunkSize(MemPtrSize(chunk));
    uint16_t value = static_cast<uint16_t>(std::rand());
    std::vector<uint8_t> data(size);
    for (uint32_t i = 0; i + 1 < size; i += 2, ++value) vantor::WriteBE16(&data[i], value);
    if (size & 1) data[size - 1] = static_cast<uint8_t>(value >> 8);
    // The data goes to the device in writes of 512 bytes at most.
    for (uint32_t done = 0; done < size; done += 512) {
        const uint32_t n = size - done < 512 ? size - done : 512;
        RemoteWriteMem(data.data() + done, chunk + done, n);
    }
}

// Returns 1 when the first count bytes follow ShellFillChunk's pattern, and 0 after printing the
// address of the first mismatch. A count of 0, or one past the chunk size, checks the whole chunk.
int ShellHeapCheckChunk(uint32_t chunk, uint32_t count) {
    const uint16_t heapId = MemPtrHeapID(chunk);
    if (!MemHeapPtr(heapId)) {
        ShellPrintf("\n#ERROR: Chunk at %08X does not belong to any known heap", chunk);
        return 0;
    }
    const uint32_t size = ShellChunkSize(MemPtrSize(chunk));
    if (count == 0 || count > size) count = size;
    std::vector<uint8_t> data(count);
    if (count) PrvRead(data.data(), chunk, count);
    // With fewer than two bytes there is no word to compare, so the chunk passes.
    if (count < 2) return 1;
    uint16_t expect = vantor::ReadBE16(data.data());
    for (uint32_t i = 2; i + 1 < count; i += 2) {
        ++expect;
        if (vantor::ReadBE16(&data[i]) != expect) {
            ShellPrintf("\n#ERROR: chunk data invalid at %08X", chunk + i);
            return 0;
        }
    }
    // An odd last byte must be the high byte of the word that would come next. expect stays u16,
    // so after 0xFFFF the value is 0x10000 >> 8, which truncates to 0, the same as the fill's
    // wrapped value.
    if ((count & 1) && data[count - 1] != static_cast<uint8_t>((expect + 1) >> 8)) {
        ShellPrintf("\n#ERROR: chunk data invalid at %08X", chunk + count - 1);
        return 0;
    }
    return 1;
}

// Returns 0 on a new remote OS. Each card's base is the global address of local ID 256 minus 256;
// it is computed on first need and kept for later calls.
uint32_t ShellPtrToLocalID(uint32_t p) {
    if (DbgIsNewRemoteOS()) return 0;
    static bool known0 = false, known1 = false;
    static uint32_t base0 = 0, base1 = 0;
    if (!known0) {
        base0 = MemLocalIDToGlobal(256, 0) - 256;
        known0 = true;
    }
    // Addresses below 0x20000000 belong to card 0: with base0 0x10000000, p 0x10001234 gives
    // 0x1234.
    if (p < 0x20000000) return p - base0;
    if (!known1) {
        base1 = MemLocalIDToGlobal(256, 1) - 256;
        known1 = true;
    }
    // An address at or past base1 + 0x10000000 is returned unchanged.
    return p >= base1 + 0x10000000 ? p : p - base1;
}

uint32_t ShellHandleToLocalID(uint32_t h) {
    // Setting bit 0 marks a handle's local ID, while pointer IDs of the even addresses used here
    // have bit 0 clear.
    return ShellPtrToLocalID(h) | 1;
}

namespace {

// The local ID of a chunk as the dump prints it and as the owner tables know it. A device OS of
// version 5 or later names a chunk by its handle with bit 31 set, or by the chunk's address; the
// card-relative IDs of older versions come from ShellPtrToLocalID.
uint32_t PrvChunkLocalID(const ShellChunk& c, bool newOS) {
    // The data starts right after the 8-byte header.
    const uint32_t data = c.header + 8;
    if (newOS) return c.handle ? c.handle | 0x80000000u : data;
    return c.handle ? ShellHandleToLocalID(c.handle) : ShellPtrToLocalID(data);
}

// Whether the chunk whose data starts at the address is a free chunk of the heap.
bool PrvIsFreeChunk(const ShellHeapInfo& heap, uint32_t data) {
    // On v4 and later a free link names the data after the header; on older heaps it names the
    // header itself. The header must be even, at or after the first chunk, and inside the heap.
    const uint32_t header = heap.version >= 4 ? data - 8 : data;
    if (header < heap.firstChunk || header + 8 > heap.address + heap.size || (header & 1)) return false;
    return ShellReadChunk(heap, header).free;
}

}  // namespace

// Returns the mask of flag bits (w0 >> 28) that a chunk may have; ShellHeapDump rejects any bit
// outside it.
uint32_t ShellChunkFlagsAllowed(const ShellHeapInfo& heap, const ShellChunk& c) {
    // Version 4: only the free bit of the four flag bits is defined. Version 5: a free chunk has
    // bit 31 alone (its size takes bits 30-0); a chunk in use may have bits 31-30.
    // Older heaps are not checked.
    if (heap.version == 5) return c.free ? 0xF : 0xC;
    return heap.version == 4 ? 0x8 : 0xF;
}

// Mode 0 only checks, mode 1 adds the heading and summary, and mode 2 lists every chunk; start
// 0xFFFFFFFF means the first chunk. Structural errors throw and end the walk, while the rest print
// and clear sound so the walk goes on. The debug mode is restored after ErrTry returns, so it
// comes back even when the walk throws.
bool ShellHeapDump(uint16_t heapId, int mode, uint32_t start, bool checkContents, bool labels) {
    bool sound = true;
    const uint16_t savedMode = MemDebugMode();
    MemSetDebugMode(0);
    uint32_t thrown = ErrTry([&] {
        CacheHold hold;
        const ShellHeapInfo heap = ShellReadHeap(heapId);
        // Local IDs are printed only in mode 2, so only that mode asks the remote for its OS kind.
        const bool newOS = mode == 2 && DbgIsNewRemoteOS();
        std::map<uint32_t, Owner> owners, byHandle;
        bool byHandleBuilt = false;
        std::map<uint32_t, std::string> openRefs;
        // The owner tables, the open-database labels and the system label table are built once,
        // before the walk, and only for a labelled mode-2 dump.
        if (labels && mode == 2) {
            owners = PrvOwners(PrvHeapCard(heapId));
            openRefs = PrvOpenRefs();
            ShellSysTableBuild();
        }
        // The master pointer tables linked from the heap header (each link an offset from the heap's
        // start to the next table's data: u16 count, u32 link, then the entries).
        struct Table {
            // address is the table's count word; linkedFrom is the table whose link led here (0
            // for the header's own table).
            uint32_t address, linkedFrom, count, link;
        };
        // The header's own table starts at +12 (count at 12, link at 14), so its entries start 8
        // bytes in. Linked tables have only a 6-byte prefix.
        std::vector<Table> tables{{heap.address + 12, 0, heap.tableCount, heap.tableLink}};
        // Follows at most 50 links, and stops at a link outside the heap or one that leads back to
        // a table already seen.
        while (tables.back().link && tables.size() < 50) {
            Table t{heap.address + tables.back().link, tables.back().address, 0, 0};
            if (t.address < heap.address || t.address + 6 > heap.address + heap.size) break;
            uint8_t th[6];
            PrvRead(th, t.address, sizeof th);
            t.count = vantor::ReadBE16(th);
            t.link = vantor::ReadBE32(th + 2);
            bool seen = false;
            for (const Table& u : tables) seen = seen || u.address == t.address;
            if (seen) break;
            tables.push_back(t);
        }
        // Skips index 0, the header's own table, which is not a chunk.
        auto isTable = [&](uint32_t data) {
            for (size_t i = 1; i < tables.size(); ++i)
                if (tables[i].address == data) return true;
            return false;
        };
        std::map<uint32_t, ShellChunk> chunks;  // by data address, for the checks after the walk
        uint32_t unlabelled = 0;
        if (mode >= 1) {
            ShellPrintf("Displaying Heap ID: %04X, mapped to %08X", heapId, heap.address);
            // On v4 and later the first free offset counts 2-byte units after an 8-byte lead, so
            // firstFree 0x10 gives address + 0x28; v3 has no lead.
            if (heap.version >= 4) ShellPrintf(", first free: %08X", heap.address + 8 + 2 * heap.firstFree);
            if (heap.version == 3) ShellPrintf(", first free: %08X", heap.address + 2 * heap.firstFree);
        }
        if (mode == 2) {
            ShellPrintf("\n                             req    act   lck                       resType/  #resID/");
            ShellPrintf("\n start    MemHandle localID  size   size  cnt own flags type  index attr ctg  uniqueID name");
            ShellPrintf("\n%s", std::string(92, '-').c_str());
        }
        // Only flag bits 0xF001 are accepted; other bits are a soft error.
        if (heap.flags & ~0xF001) {
            ShellPrintf("\n#ERROR: Invalid flags field in heap header");
            sound = false;
        }
        if (heap.size & 1) {
            ShellPrintf("\n#ERROR: Invalid size field in heap header");
            ErrThrow(kThrowQuiet);
        }
        if (start != 0xFFFFFFFF && heap.version < 4) {
            ShellPrintf("\n#ERROR: Can only specify heap start on v4 and v5 heaps");
            ErrThrow(kThrowQuiet);
        }
        const uint32_t end = heap.address + heap.size;
        uint32_t at = start != 0xFFFFFFFF ? start : heap.firstChunk;
        uint32_t ownerTotals[16] = {};
        uint32_t freeCount = 0, freeBytes = 0, movable = 0, movableBytes = 0, fixed = 0, fixedBytes = 0;
        // Running off the heap or past kMaxChunks without a zero-size chunk is reported as a bad
        // chunk size.
        for (uint32_t n = 0;; ++n) {
            if (n >= kMaxChunks || at + 8 > end) {
                ShellPrintf("\n#ERROR: Invalid chunk size");
                ErrThrow(kThrowQuiet);
            }
            const ShellChunk c = ShellReadChunk(heap, at);
            // A zero size ends the walk; at is left on that chunk for the terminator check after
            // the loop.
            if (c.size == 0) break;
            // A size must cover at least the 8-byte header, be even and stay inside the heap.
            if (c.size < 8 || (c.size & 1) || at + c.size > end) {
                ShellPrintf("\n#ERROR: Invalid chunk size");
                ErrThrow(kThrowQuiet);
            }
            if (c.flags & ~ShellChunkFlagsAllowed(heap, c)) {
                ShellPrintf("\n##ERROR: Invalid chunk flags ");
                ErrThrow(kThrowQuiet);
            }
            // Each chunk is recorded by its data address before the remaining checks, for the
            // master-pointer checks after the walk.
            chunks[at + 8] = c;
            if (c.free && (c.lockCount || c.owner)) {
                ShellPrintf("\n#ERROR: Free block with non-zero lockOwner");
                ErrThrow(kThrowQuiet);
            }
            // A movable chunk's master pointer must hold this chunk's data address.
            if (c.handle) {
                uint8_t mp[4];
                PrvRead(mp, c.handle, 4);
                if (vantor::ReadBE32(mp) != at + 8) {
                    ShellPrintf("\n#ERROR: Invalid Handle field");
                    ErrThrow(kThrowQuiet);
                }
            }
            const bool nonMovable = !c.free && c.lockCount == 15;
            if (c.free) {
                ++freeCount;
                freeBytes += c.size;
            } else {
                ownerTotals[c.owner] += c.size;
                if (nonMovable) {
                    ++fixed;
                    fixedBytes += c.size;
                } else {
                    ++movable;
                    movableBytes += c.size;
                }
                // Only chunks in use are checked, against ShellFillChunk's pattern; a mismatch
                // clears sound and the walk goes on.
                if (checkContents && !ShellHeapCheckChunk(at + 8, 0)) sound = false;
            }
            if (mode == 2) {
                // The mark is a space for free, 0xA5 for non-movable, '*' for locked movable and
                // '-' for unlocked movable.
                const char mark = c.free ? ' ' : nonMovable ? '\xA5' : c.lockCount ? '*' : '-';
                std::string line;
                char piece[96];
                std::snprintf(piece, sizeof piece, "\n%c%08X", mark, at);
                line += piece;
                if (c.handle) {
                    std::snprintf(piece, sizeof piece, " %08X", c.handle);
                } else {
                    std::snprintf(piece, sizeof piece, " --------");
                }
                line += piece;
                const uint32_t local = PrvChunkLocalID(c, newOS);
                char lock[8], own[8];
                std::snprintf(lock, sizeof lock, "#%u", c.lockCount);
                std::snprintf(own, sizeof own, "#%u", c.owner);
                // The requested size drops the header and the sizeAdj bytes: size 0x20 with
                // sizeAdj 2 prints 0x16.
                std::snprintf(piece, sizeof piece, " %08X %06X %06X %3s %3s", local, c.size - 8 - c.sizeAdj, c.size, lock,
                              own);
                line += piece;
                std::snprintf(piece, sizeof piece, "    %c%c", c.free ? 'F' : 'f', nonMovable ? 'm' : 'M');
                line += piece;
                if (c.free) {
                    // The free link counts units from this chunk, plus 8 on v4 and later: at
                    // 0x1000 with offset 0x40 on v5, the next free data is at 0x1108.
                    const uint32_t unit = heap.version == 5 ? 4 : 2;
                    const uint32_t next = at + c.offset * unit + (heap.version >= 4 ? 8 : 0);
                    std::snprintf(piece, sizeof piece, "--> %08X", next);
                    line += piece;
                    // A link to four bytes before the heap end marks the last free chunk.
                    // Otherwise, on v4 and later, it must name another free chunk.
                    if (next == end - 4) {
                        line += " (Last)";
                    } else if (heap.version >= 4 && !PrvIsFreeChunk(heap, next)) {
                        line += " (*INVALID*)";
                        sound = false;
                    }
                } else if (const Owner* found = [&]() -> const Owner* {
                               if (auto o = owners.find(local); o != owners.end()) return &o->second;
                               // A device whose local IDs are not in the dump's form: the entry
                               // whose handle is the chunk's.
                               if (owners.empty() || !c.handle) return nullptr;
                               if (!byHandleBuilt) {
                                   PrvOwners(PrvHeapCard(heapId), &byHandle);
                                   byHandleBuilt = true;
                               }
                               auto o = byHandle.find(c.handle);
                               return o != byHandle.end() ? &o->second : nullptr;
                           }()) {
                    const Owner& w = *found;
                    char index[12];
                    std::snprintf(index, sizeof index, "#%u", w.index);
                    if (w.structure) {
                        std::snprintf(piece, sizeof piece, " %-5s                          %s", w.structure,
                                      w.database.c_str());
                    } else if (w.resource) {
                        char t[5];
                        ShellTypeToText(t, w.type);
                        // Non-printable type bytes show as '.', while NUL bytes are left alone.
                        for (char& ch : t) {
                            if (ch && (ch < 0x20 || ch > 0x7E)) ch = '.';
                        }
                        char id[12];
                        std::snprintf(id, sizeof id, "#%u", w.id);
                        std::snprintf(piece, sizeof piece, " %-5s %5s %c%c%c%c      %8s %s", "Rsrc", index, t[0], t[1],
                                      t[2], t[3], id, w.database.c_str());
                    } else {
                        char ctg[8];
                        // The low four attribute bits are the category. The letters are upper case
                        // when their bit is set: 0x80 X, 0x40 D, 0x20 B, 0x10 P.
                        std::snprintf(ctg, sizeof ctg, "%u", w.attributes & 0x0F);
                        std::snprintf(piece, sizeof piece, " %-5s %5s %c%c%c%c %3s  %8X %s", "Rcrd", index,
                                      w.attributes & 0x80 ? 'X' : 'x', w.attributes & 0x40 ? 'D' : 'd',
                                      w.attributes & 0x20 ? 'B' : 'b', w.attributes & 0x10 ? 'P' : 'p', ctg, w.uniqueId,
                                      w.database.c_str());
                    }
                    line += piece;
                    // A busy record is one an application holds: its chunk is locked.
                    if (!w.structure && !w.resource && (w.attributes & 0x20) && c.lockCount == 0) {
                        line += "\n#ERROR: Invalid record attributes.";
                        sound = false;
                    }
                } else if (isTable(at + 8)) {
                    line += " Master Pointer Table";
                } else if (labels) {
                    char label[kShellSysLabelSize];
                    ShellSysLabel(at + 8, label);
                    // An open-database label is used only when the system labels give none;
                    // owner-0 chunks left without a label are counted for the summary.
                    if (auto r = openRefs.find(at + 8); !label[0] && r != openRefs.end())
                        std::snprintf(label, sizeof label, "%s", r->second.c_str());
                    if (label[0])
                        line += std::string(" ") + label;
                    else if (c.owner == 0)
                        ++unlabelled;
                }
                ShellPrintf("%s", line.c_str());
            }
            at += c.size;
        }
        // The master pointer tables: each linked table is a non-movable chunk large enough for its
        // entries; an entry in use holds the data address of the movable chunk that points back to
        // it (a free entry holds 0 or a place in a table).
        auto inTables = [&](uint32_t p) {
            for (const Table& t : tables)
                if (p >= t.address && p < t.address + 6 + 4 * t.count) return true;
            return false;
        };
        // If a linked table is not a non-movable chunk in use, checking of the tables stops. Its
        // data must hold 6 bytes plus 4 per entry: count 10 needs a chunk of at least 54 bytes.
        for (size_t i = 0; i < tables.size(); ++i) {
            const Table& t = tables[i];
            if (i > 0) {
                auto c = chunks.find(t.address);
                if (c == chunks.end() || c->second.free || c->second.lockCount != 15) {
                    ShellPrintf("\n#ERROR: Master pointer table link invalid at %08x", t.linkedFrom);
                    sound = false;
                    break;
                }
                if (6 + 4 * t.count > c->second.size - 8) {
                    ShellPrintf("\n#ERROR: Master pointer table count invalid at %08x", t.address);
                    sound = false;
                    continue;
                }
            }
            const uint32_t entries = t.address + (i == 0 ? 8 : 6);
            // At most 50 entries per table are checked. A zero entry, or one pointing into a
            // table, is a free entry and is passed over.
            for (uint32_t e = 0; e < t.count && e < 50; ++e) {
                uint8_t b[4];
                PrvRead(b, entries + 4 * e, 4);
                const uint32_t p = vantor::ReadBE32(b);
                if (p == 0 || inTables(p)) continue;
                auto c = chunks.find(p);
                // An entry in use must name a chunk in use whose handle is this very entry.
                if (c == chunks.end() || c->second.free || c->second.handle != entries + 4 * e) {
                    ShellPrintf("\n#ERROR: Master pointer table entry invalid at %08x", entries + 4 * e);
                    sound = false;
                    break;
                }
            }
        }
        uint8_t terminator[2];
        // The zero-size chunk that ended the walk must have a zero u16 at offset 4, or the heap is
        // rejected.
        PrvRead(terminator, at + 4, 2);
        if (vantor::ReadBE16(terminator) != 0) {
            ShellPrintf("\n##ERROR: Invalid heap terminator");
            ErrThrow(kThrowQuiet);
        }
        if (mode >= 1) {
            ShellPrintf("\n%s", std::string(92, '-').c_str());
            ShellPrintf("\nHeap Summary: ");
            ShellPrintf("\n  flags:              %04X", heap.flags);
            ShellPrintf("\n  size:               %06X", heap.size);
            ShellPrintf("\n  numHandles:         #%-4d", heap.tableCount);
            ShellPrintf("\n  Free Chunks:        #%-4d   (%06X bytes)", freeCount, freeBytes);
            ShellPrintf("\n  Movable Chunks:     #%-4d   (%06X bytes)", movable, movableBytes);
            ShellPrintf("\n  Non-Movable Chunks: #%-4d   (%06X bytes)", fixed, fixedBytes);
            for (int o = 0; o < 16; ++o) {
                if (ownerTotals[o]) ShellPrintf("\n  Owner %2i:           %06X bytes", o, ownerTotals[o]);
            }
            ShellPrintf("\n");
            if (unlabelled) {
                ShellPrintf("\n  Unlabeled System Chunks: #%-4d", unlabelled);
                ShellPrintf("\n");
            }
        }
    });
    MemSetDebugMode(savedMode);
    return thrown == 0 && sound;
}

namespace {

// The owner of a movable chunk as the device itself names it, for a device whose entries give
// their chunks' local IDs in another form than the dump's (its own form of a handle's local ID, or
// the bare handle): the device's local ID for the handle, then the resource databases searched
// for the resource that has this handle.
bool PrvOwnerByHandle(uint16_t card, uint32_t handle, const std::map<uint32_t, Owner>& owners, Owner* out) {
    // Tries the device's own local ID for the handle first, then searches only the resource
    // databases for a resource with this handle.
    if (auto o = owners.find(MemHandleToLocalID(handle)); o != owners.end()) {
        *out = o->second;
        return true;
    }
    const uint16_t count = DmNumDatabases(card);
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t id = DmGetDatabase(card, i);
        char name[33] = {};
        uint16_t attributes = 0;
        if (!id || DmDatabaseInfo(card, id, name, &attributes, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr) != 0 ||
            !(attributes & 1))
            continue;
        const uint32_t db = DmOpenDatabase(card, id, 1);
        if (!db) continue;
        Owner o{};
        // Type and ID 0 with a handle make this a search by handle; 0xFFFF means no match.
        const uint16_t index = DmFindResource(db, 0, 0, handle);
        const bool found = index != 0xFFFF && DmResourceInfo(db, index, &o.type, &o.id, nullptr) == 0;
        // Closed before returning in both cases, so no database stays open.
        DmCloseDatabase(db);
        if (found) {
            o.resource = true;
            o.database = name;
            o.index = index;
            *out = o;
            return true;
        }
    }
    return false;
}

}  // namespace

// Cards are searched from the highest down, and only the first heap that spans the address is
// walked. A free chunk, or an address in no chunk, leaves chunkFound false. A broken chunk chain
// throws, so callers go through ErrTry as PrvFindResourceTry does.
void ShellFindChunkOwner(uint32_t address, ShellChunkOwner* out) {
    *out = ShellChunkOwner{};
    CacheHold hold;
    const uint16_t cards = MemNumCards();
    for (uint16_t card = cards; card-- > 0;) {
        const uint16_t heaps = MemNumHeaps(card);
        for (uint16_t i = 0; i < heaps; ++i) {
            const uint16_t heapId = MemHeapID(card, i);
            const uint32_t base = MemHeapPtr(heapId), size = MemHeapSize(heapId);
            if (!base || address < base || address >= base + size) continue;
            const ShellHeapInfo heap = ShellReadHeap(heapId);
            uint32_t at = heap.firstChunk;
            for (uint32_t n = 0; n < kMaxChunks; ++n) {
                if (at + 8 > base + size) ErrThrow(kThrowQuiet);
                const ShellChunk c = ShellReadChunk(heap, at);
                if (c.size < 8) ErrThrow(kThrowQuiet);
                if (address >= at + 8 && address < at + c.size) {
                    if (c.free) return;
                    out->chunkFound = true;
                    out->chunk = at + 8;
                    out->card = card;
                    out->heapId = heapId;
                    const uint32_t local = PrvChunkLocalID(c, DbgIsNewRemoteOS());
                    const std::map<uint32_t, Owner> owners = PrvOwners(card);
                    Owner w{};
                    bool found = false;
                    if (auto o = owners.find(local); o != owners.end()) {
                        w = o->second;
                        found = true;
                    }
                    // The handle lookup runs only when the local ID is not found among the owners.
                    if (!found && c.handle) found = PrvOwnerByHandle(card, c.handle, owners, &w);
                    if (found) {
                        out->kind = w.structure  ? ShellChunkOwner::Structure
                                    : w.resource ? ShellChunkOwner::Resource
                                                 : ShellChunkOwner::Record;
                        if (w.structure)
                            std::snprintf(out->structure, sizeof out->structure, "%s", w.structure);
                        std::snprintf(out->database, sizeof out->database, "%s", w.database.c_str());
                        out->index = w.index;
                        out->resType = w.type;
                        out->resId = w.id;
                        out->attributes = w.attributes;
                    }
                    return;
                }
                at += c.size;
            }
            return;
        }
    }
}

uint32_t PrvFindResourceTry(uint32_t address, ShellChunkOwner* out) {
    // Returns the thrown value, or 0 when the search finished.
    return ErrTry([&] { ShellFindChunkOwner(address, out); });
}

uint32_t ShellLocateResourceTry(const char* database, uint32_t type, uint16_t id, uint32_t* resource) {
    *resource = 0;
    return ErrTry([&] {
        if (!database || !*database) {
            ErrDisplayFileLineMsg("ShellCmds/ShellCmdUtil", __LINE__, "Must specify database name");
            ErrThrow(kThrowQuiet);
        }
        int bestCard = -1;
        uint32_t bestId = 0;
        uint16_t bestVersion = 0;
        for (uint16_t card = MemNumCards(); card-- > 0;) {
            const uint32_t dbId = DmFindDatabase(card, database);
            uint16_t version = 0;
            if (!dbId || DmDatabaseInfo(card, dbId, nullptr, nullptr, &version, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr) != 0)
                continue;
            // The highest version wins. Cards are scanned downward and ties replace the earlier
            // pick, so equal versions on cards 1 and 0 choose card 0.
            if (bestCard < 0 || version >= bestVersion) {
                bestCard = card;
                bestId = dbId;
                bestVersion = version;
            }
        }
        // Throws DmGetLastErr() when it is set, and otherwise the quiet code.
        if (bestCard < 0) ErrThrow(DmGetLastErr() ? DmGetLastErr() : kThrowQuiet);
        const uint32_t db = DmOpenDatabase(static_cast<uint16_t>(bestCard), bestId, 1);
        if (!db) ErrThrow(DmGetLastErr());
        const uint16_t index = DmFindResource(db, type, id, 0);
        // Locking the handle yields the resource's address, and the lock is released at once;
        // *resource stays 0 when nothing was found.
        const uint32_t h = index == 0xFFFF ? 0 : DmGetResourceIndex(db, index);
        if (h) {
            *resource = MemHandleLock(h);
            MemHandleUnlock(h);
        }
        DmCloseDatabase(db);
        // Throws only after the database has been closed.
        if (!h) ErrThrow(DmGetLastErr() ? DmGetLastErr() : kThrowQuiet);
    });
}

}  // namespace quillwatch
