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

}  // namespace
}  // namespace vantor::os
