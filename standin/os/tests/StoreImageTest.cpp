// The database store read back from the storage heap, as a boot does: records, resources, blocks
// and header fields as they were written, the chunks no database names free again, lock counts
// and busy bits cleared; a store whose directory or headers are damaged is refused with its reason
// and a new one is made.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/BigEndian.h"
#include "common/FourCC.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/StandinTest.h"
#include "standin/os/StorageHeap.h"

namespace vantor::os {
namespace {

constexpr uint32_t kHeapSize = 8 * 1024 * 1024;

// A storage heap placed as kez-host places it: one file mapped twice, read-only where callers see
// it and writable where the manager writes.
struct PlacedHeap {
    uint8_t* view = nullptr;
    uint8_t* alias = nullptr;
    PlacedHeap() {
        const int fd = memfd_create("store-image-test", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, kHeapSize) != 0) return;
        view = static_cast<uint8_t*>(mmap(nullptr, kHeapSize, PROT_READ, MAP_SHARED, fd, 0));
        alias = static_cast<uint8_t*>(mmap(nullptr, kHeapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        close(fd);
        StorageAttach(view, alias, kHeapSize);
        FormatStore();
    }
};

class StoreImageTest : public StandinTest {
  protected:
    void SetUp() override {
        StandinTest::SetUp();
        heap_ = std::make_unique<PlacedHeap>();
        ASSERT_NE(heap_->view, MAP_FAILED);
        ASSERT_NE(heap_->alias, MAP_FAILED);
    }
    void TearDown() override {
        StandinTest::TearDown();
        ForgetStore();
        // The tests after these get a storage heap that outlives them.
        StorageDetach();
        munmap(heap_->view, kHeapSize);
        munmap(heap_->alias, kHeapSize);
        static PlacedHeap next;
        StorageAttach(next.view, next.alias, kHeapSize);
        FormatStore();
    }
    // The writable address of a storage address.
    uint8_t* Writable(uint32_t address) const {
        return heap_->alias + (address - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(heap_->view)));
    }
    static uint32_t Open(const char* name, bool resources) {
        EXPECT_EQ((Sys<uint16_t(uint16_t, const char*, uint32_t, uint32_t, uint8_t)>(
                      sysslot::DmCreateDatabase, uint16_t{0}, name, FourCC("test"), FourCC("DATA"),
                      static_cast<uint8_t>(resources))),
                  0);
        const uint32_t localID = Sys<uint32_t(uint16_t, const char*)>(sysslot::DmFindDatabase, uint16_t{0}, name);
        return Sys<uint32_t(uint16_t, uint32_t, uint16_t)>(sysslot::DmOpenDatabase, uint16_t{0}, localID,
                                                           uint16_t{3});
    }
    static void* Write(void* h, const std::string& text) {
        void* p = Sys<syssig::MemHandleLock>(sysslot::MemHandleLock, h);
        Sys<syssig::DmWrite>(sysslot::DmWrite, p, 0u, static_cast<const void*>(text.data()),
                             static_cast<uint32_t>(text.size()));
        return p;
    }
    static std::string Text(void* h) {
        const uint32_t size = Sys<syssig::MemHandleSize>(sysslot::MemHandleSize, h);
        auto* p = static_cast<const char*>(Sys<syssig::MemHandleLock>(sysslot::MemHandleLock, h));
        std::string text(p, size);
        Sys<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, h);
        return text;
    }
    std::unique_ptr<PlacedHeap> heap_;
};

TEST_F(StoreImageTest, ABootFindsEveryDatabaseAsItWasWritten) {
    const uint32_t records = Open("Records", false);
    for (const char* text : {"first", "second record", "third"}) {
        uint16_t at = 0xFFFF;
        void* h = Sys<void*(uint32_t, uint16_t*, uint32_t)>(sysslot::DmNewRecord, records, &at,
                                                             static_cast<uint32_t>(std::strlen(text)));
        ASSERT_NE(h, nullptr);
        Write(h, text);  // left locked and busy: a boot clears both
    }
    ASSERT_EQ(Sys<uint16_t(uint32_t, uint16_t)>(sysslot::DmRemoveRecord, records, uint16_t{1}), 0);
    const uint32_t resources = Open("Resources", true);
    void* resource = Sys<syssig::DmNewResource>(sysslot::DmNewResource, resources, FourCC("tSTR"), uint16_t{7}, 4u);
    Write(resource, "abcd");
    // A handle that no database names: free after the boot.
    void* loose = Sys<void*(uint32_t, uint32_t)>(sysslot::DmNewHandle, records, 64u);
    ASSERT_NE(loose, nullptr);
    const uint32_t chunksBefore = ChunkCount(kStorageHeapID);

    ForgetStore();
    std::string damage;
    std::vector<void*> lost;
    ASSERT_TRUE(LoadStore(&damage, {}, &lost)) << damage;
    EXPECT_EQ(ChunkCount(kStorageHeapID), chunksBefore - 1);
    EXPECT_EQ(Sys<uint32_t(void*)>(sysslot::MemHandleSize, loose), 0u);

    const uint32_t again = Sys<uint32_t(uint16_t, uint32_t, uint16_t)>(
        sysslot::DmOpenDatabase, uint16_t{0}, Sys<uint32_t(uint16_t, const char*)>(sysslot::DmFindDatabase, uint16_t{0}, "Records"),
        uint16_t{3});
    ASSERT_EQ(again, records);  // the same id as before
    ASSERT_EQ(Sys<uint16_t(uint32_t)>(sysslot::DmNumRecords, again), 2);
    std::vector<std::string> texts;
    for (uint16_t i = 0; i < 2; ++i) {
        uint16_t attributes = 0;
        ASSERT_EQ((Sys<uint16_t(uint32_t, uint16_t, uint16_t*, uint32_t*, uint32_t*)>(
                      sysslot::DmRecordInfo, again, i, &attributes, nullptr, nullptr)),
                  0);
        EXPECT_EQ(attributes & 0x20, 0) << "busy after a boot";
        void* h = Sys<void*(uint32_t, uint16_t)>(sysslot::DmGetRecord, again, i);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Sys<uint16_t(void*)>(sysslot::MemHandleLockCount, h), 0);
        texts.push_back(Text(h));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "third"}));
    const uint32_t res = Sys<uint32_t(uint16_t, uint32_t, uint16_t)>(
        sysslot::DmOpenDatabase, uint16_t{0},
        Sys<uint32_t(uint16_t, const char*)>(sysslot::DmFindDatabase, uint16_t{0}, "Resources"), uint16_t{3});
    const uint16_t index = Sys<syssig::DmFindResource>(sysslot::DmFindResource, res, FourCC("tSTR"), uint16_t{7}, nullptr);
    ASSERT_NE(index, 0xFFFF);
    EXPECT_EQ(Text(Sys<syssig::DmGetResourceIndex>(sysslot::DmGetResourceIndex, res, index)), "abcd");
    // The next database made gets a new id.
    EXPECT_GT(Open("Later", false), res);
}

TEST_F(StoreImageTest, ADamagedStoreIsRefusedWithItsReasonAndANewOneIsMade) {
    Open("Kept", false);
    const uint32_t directory = StoreDirectoryID();
    ASSERT_NE(directory, 0u);
    // The directory names a chunk that is not there.
    Writable(directory)[6] ^= 0x40;
    ForgetStore();
    std::string damage;
    std::vector<void*> lost;
    EXPECT_FALSE(LoadStore(&damage, {}, &lost));
    EXPECT_EQ(damage, "the header of its database 0 is damaged");
    EXPECT_EQ(DatabaseCount(), 0u);
    EXPECT_NE(StoreDirectoryID(), 0u);
    Open("New", false);
    ForgetStore();
    ASSERT_TRUE(LoadStore(&damage, {}, &lost)) << damage;
    EXPECT_EQ(DatabaseCount(), 1u);
}

// Takes every byte of the storage heap that ordinary allocations can have; the chunks, to free.
std::vector<void*> FillStorage() {
    std::vector<void*> chunks;
    for (uint32_t size = 1u << 20; size >= 8; size /= 2)
        while (void* p = Sys<void*(uint16_t, uint32_t, uint16_t)>(sysslot::MemChunkNew, kStorageHeapID, size, uint16_t{0}))
            chunks.push_back(p);
    return chunks;
}

uint16_t RemoveRecord(uint32_t db, uint16_t index) {
    return Sys<uint16_t(uint32_t, uint16_t)>(sysslot::DmRemoveRecord, db, index);
}
uint16_t RecordCount(uint32_t db) { return Sys<uint16_t(uint32_t)>(sysslot::DmNumRecords, db); }

// On a full storage heap a change that adds to the store is refused with 0x0201 before anything
// changes, and leaves no chunk behind; records can still be removed, one after another (the store
// keeps room for writing its list anew), and a boot finds what the removals left.
TEST_F(StoreImageTest, AFullHeapRefusesWhatItCannotKeepAndStillRemoves) {
    const uint32_t records = Open("Records", false);
    for (int i = 0; i < 40; ++i) {
        uint16_t at = 0xFFFF;
        ASSERT_NE((Sys<void*(uint32_t, uint16_t*, uint32_t)>(sysslot::DmNewRecord, records, &at, 64u)), nullptr);
    }
    // Room for 30 small records, and none beside it.
    std::vector<void*> holes;
    for (int i = 0; i < 30; ++i)
        holes.push_back(Sys<void*(uint16_t, uint32_t, uint16_t)>(sysslot::MemChunkNew, kStorageHeapID, 8u, uint16_t{0}));
    std::vector<void*> filler = FillStorage();
    ASSERT_FALSE(filler.empty());
    for (void* p : holes) Sys<uint16_t(void*)>(sysslot::MemChunkFree, p);
    // Records are added until the list must be written anew, which the full heap cannot take: that
    // record is refused, and its chunk is free again.
    uint16_t count = RecordCount(records);
    for (;;) {
        uint16_t at = 0xFFFF;
        void* h = Sys<void*(uint32_t, uint16_t*, uint32_t)>(sysslot::DmNewRecord, records, &at, 8u);
        if (!h) break;
        ASSERT_EQ(RecordCount(records), ++count);
    }
    EXPECT_EQ(Sys<uint16_t()>(sysslot::DmGetLastErr), 0x0201);
    EXPECT_EQ(RecordCount(records), count);
    EXPECT_GT(count, 40);
    EXPECT_LT(count, 70);
    const uint32_t chunks = ChunkCount(kStorageHeapID);
    {
        uint16_t at = 0xFFFF;
        EXPECT_EQ((Sys<void*(uint32_t, uint16_t*, uint32_t)>(sysslot::DmNewRecord, records, &at, 8u)), nullptr);
        EXPECT_EQ(ChunkCount(kStorageHeapID), chunks);
    }
    EXPECT_EQ(Sys<uint16_t(uint16_t, const char*, uint32_t, uint32_t, uint8_t)>(
                  sysslot::DmCreateDatabase, uint16_t{0}, "Another", FourCC("test"), FourCC("DATA"), uint8_t{0}),
              0x0201);
    EXPECT_EQ(Sys<uint32_t(uint16_t, const char*)>(sysslot::DmFindDatabase, uint16_t{0}, "Another"), 0u);
    // Removals are kept: each writes the list anew in the room the store keeps.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(RemoveRecord(records, 0), 0);
        ASSERT_EQ(RecordCount(records), --count);
    }
    EXPECT_EQ(ChunkCount(kStorageHeapID), chunks - 10);
    ForgetStore();
    std::string damage;
    std::vector<void*> lost;
    ASSERT_TRUE(LoadStore(&damage, {}, &lost)) << damage;
    const uint32_t again = Sys<uint32_t(uint16_t, uint32_t, uint16_t)>(
        sysslot::DmOpenDatabase, uint16_t{0}, Sys<uint32_t(uint16_t, const char*)>(sysslot::DmFindDatabase, uint16_t{0}, "Records"),
        uint16_t{3});
    EXPECT_EQ(RecordCount(again), count);
}

// An image imported over the database of its name takes its place in one change: the old one's
// chunks are freed, an open or protected one is kept (0x021B, 0x021C), and without room for the
// whole new one nothing changes (0x0201).
TEST_F(StoreImageTest, AnImageReplacesTheDatabaseOfItsNameInOneChange) {
    auto image = [](uint16_t version, size_t bytes) {
        std::vector<uint8_t> b(78 + 8 + 2, 0);
        std::memcpy(b.data(), "Imported", 8);
        WriteBE16(&b[34], version);
        WriteBE32(&b[60], FourCC("DATA"));
        WriteBE32(&b[64], FourCC("test"));
        WriteBE16(&b[76], 1);
        WriteBE32(&b[78], static_cast<uint32_t>(b.size()));
        b.resize(b.size() + bytes, static_cast<uint8_t>(version));
        return b;
    };
    const auto first = image(1, 100), second = image(2, 3000);
    uint32_t id = 0;
    ASSERT_EQ(CreateDatabaseFromImage(first.data(), static_cast<uint32_t>(first.size()), &id), 0);
    const uint32_t chunks = ChunkCount(kStorageHeapID);
    uint32_t again = 0;
    EXPECT_EQ(CreateDatabaseFromImage(second.data(), static_cast<uint32_t>(second.size()), &again), 0x0219);
    again = LocalIDFromStoreID(id);
    ASSERT_EQ(CreateDatabaseFromImage(second.data(), static_cast<uint32_t>(second.size()), &again), 0);
    EXPECT_NE(again, id);
    EXPECT_EQ(DatabaseCount(), 1u);
    EXPECT_EQ(ChunkCount(kStorageHeapID), chunks);  // the old record and header are free again
    uint16_t version = 0;
    ReadDatabase(again, [&](const DatabaseEntry& db) { version = db.version; });
    EXPECT_EQ(version, 2);
    // Open: kept.
    const uint32_t ref = Sys<uint32_t(uint32_t, uint16_t)>(sysslot::DmOpenDatabaseByID, again, uint16_t{1});
    uint32_t replacing = again;
    EXPECT_EQ(CreateDatabaseFromImage(first.data(), static_cast<uint32_t>(first.size()), &replacing), 0x021B);
    Sys<uint16_t(uint32_t)>(sysslot::DmCloseDatabase, ref);
    // No room for the new one's bytes: kept, and nothing left behind.
    std::vector<void*> filler = FillStorage();
    const uint32_t full = ChunkCount(kStorageHeapID);
    const auto large = image(3, 64 * 1024);
    replacing = again;
    EXPECT_EQ(CreateDatabaseFromImage(large.data(), static_cast<uint32_t>(large.size()), &replacing), 0x0201);
    EXPECT_EQ(ChunkCount(kStorageHeapID), full);
    ReadDatabase(again, [&](const DatabaseEntry& db) { version = db.version; });
    EXPECT_EQ(version, 2);
}

}  // namespace
}  // namespace vantor::os
