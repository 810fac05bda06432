// Databases to and from files on a volume, against a file-system library whose files are byte
// strings (MemoryFileSystem.h): an export imports back whole, the header and resources of a
// database file are read from it, and a damaged file is refused by every call without adding a
// database.
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "common/BigEndian.h"
#include "common/FourCC.h"
#include "common/ResourceDb.h"
#include "common/module/SystemCalls.h"
#include "common/module/SystemSignatures.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/StandinTest.h"
#include "standin/os/tests/MemoryFileSystem.h"

namespace vantor::os {
namespace {

using Bytes = std::vector<uint8_t>;

// Each test gets a memory file system installed as a volume; fs_.files maps paths to file bytes,
// so tests read and plant files directly.
class VolumeDatabasesTest : public StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        // Install returns the volume reference, which must be nonzero for the slots to address the
        // volume.
        volume_ = fs_.Install(3);
        ASSERT_NE(volume_, 0);
    }
    void TearDown() override {
        // The file system is removed before the base teardown.
        fs_.Uninstall();
        StandinTest::TearDown();
    }
    // Returns the import slot's status; *id receives the database's id.
    uint16_t Import(const char* path, uint32_t* id) {
        return Sys<uint16_t(uint16_t, const char*, uint32_t*)>(sysslot::VFSImportDatabaseFromFile, volume_,
                                                               path, id);
    }
    // Calls FileSystemSel3 for the file at path on this volume, with 2 as its third argument, and
    // returns the reference it writes; a failing status is reported, but the test goes on with ref
    // 0.
    uint32_t OpenFile(const char* path) {
        uint32_t ref = 0;
        EXPECT_EQ((Sys<uint16_t(uint16_t, const char*, uint16_t, uint32_t*)>(sysslot::FileSystemSel3, volume_,
                                                                             path, uint16_t{2}, &ref)),
                  0);
        return ref;
    }
    // Calls FileSystemSel37 with the file reference, asking only for the name and the last three
    // outputs, type, creator and count; every other output is null.
    uint16_t Info(uint32_t ref, char* name, uint32_t* type, uint32_t* creator, uint16_t* count) {
        using FileDBInfo = uint16_t(uint32_t, char*, uint16_t*, uint16_t*, uint32_t*, uint32_t*, uint32_t*,
                                    uint32_t*, void**, void**, uint32_t*, uint32_t*, uint16_t*);
        return Sys<FileDBInfo>(sysslot::FileSystemSel37, ref, name, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, type, creator, count);
    }
    // Calls FileSystemSel36 for the resource of that type and id in the file; the tests free any
    // handle they get.
    uint16_t GetResource(uint32_t ref, uint32_t type, uint16_t id, void** handle) {
        return Sys<uint16_t(uint32_t, uint32_t, uint16_t, void**)>(sysslot::FileSystemSel36, ref, type, id,
                                                                   handle);
    }
    MemoryFileSystem fs_;
    uint16_t volume_ = 0;
};

TEST_F(VolumeDatabasesTest, AnExportedDatabaseReadsAndImportsBackWhole) {
    // Taken straight from the system table and called as a function, not through Sys.
    auto create =
        reinterpret_cast<syssig::DmCreateDatabaseNamed*>(SystemTable()[sysslot::DmCreateDatabaseNamed]);
    ASSERT_EQ(create(0, "Clock", FourCC("clok"), FourCC("appl"), 1), 0);
    uint32_t id = Sys<syssig::DmFindDatabaseByNameCreatorType>(sysslot::DmFindDatabaseByNameCreatorType,
                                                               "Clock", FourCC("clok"), FourCC("appl"));
    // Each text is written with its terminator, so the resource sizes are strlen + 1.
    for (auto [type, rid, text] :
         {std::tuple{FourCC("tAIN"), 1000, "Clock Face"}, std::tuple{FourCC("code"), 1, "x"}}) {
        void* h = Sys<syssig::DmNewResource>(sysslot::DmNewResource, id, type, static_cast<uint16_t>(rid),
                                             static_cast<uint32_t>(std::strlen(text) + 1));
        Sys<syssig::DmWrite>(sysslot::DmWrite, Sys<syssig::MemHandleLock>(sysslot::MemHandleLock, h), 0u,
                             static_cast<const void*>(text), static_cast<uint32_t>(std::strlen(text) + 1));
        Sys<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, h);
    }
    using Export = uint16_t(uint16_t, const char*, uint16_t, uint32_t);
    // Exports database id to the path on the volume; the third argument is 0.
    ASSERT_EQ(Sys<Export>(sysslot::FileSystemSel35, volume_, "/Clock.vrx", uint16_t{0}, id), 0);
    const Bytes written = fs_.files["/Clock.vrx"];
    ResourceDb parsed;
    // The common resource-database reader checks the written bytes without going through the
    // import slot.
    ASSERT_TRUE(ResourceDbParse(written.data(), written.size(), &parsed, nullptr));
    EXPECT_EQ(parsed.name, "Clock");
    EXPECT_EQ(parsed.creator, FourCC("clok"));
    ASSERT_EQ(parsed.resources.size(), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(parsed.resources[0].bytes.data()), "Clock Face");
    // An existing file is not overwritten; an unknown database writes nothing.
    EXPECT_EQ(Sys<Export>(sysslot::FileSystemSel35, volume_, "/Clock.vrx", uint16_t{0}, id), 0x2A06);
    EXPECT_EQ(fs_.files["/Clock.vrx"], written);
    // 0x1234 names no database; any nonzero status passes, and no file may be left behind.
    EXPECT_NE(Sys<Export>(sysslot::FileSystemSel35, volume_, "/None.vrx", uint16_t{0}, 0x1234u), 0);
    EXPECT_EQ(fs_.files.count("/None.vrx"), 0u);

    // The file's header and one of its resources, read wherever the file stands.
    uint32_t ref = OpenFile("/Clock.vrx");
    uint32_t type = 0, creator = 0;
    uint16_t count = 0;
    char name[32] = {};
    uint32_t position = 0;
    // Runs before Info with 5 and name as a scratch buffer, so Info must find the header whatever
    // position this call leaves; Info then overwrites name.
    EXPECT_EQ((Sys<uint16_t(uint32_t, uint32_t, void*, uint32_t*)>(sysslot::FileSystemSel6, ref, 5u, name,
                                                                   &position)),
              0);
    ASSERT_EQ(Info(ref, name, &type, &creator, &count), 0);
    EXPECT_STREQ(name, "Clock");
    EXPECT_EQ(type, FourCC("appl"));
    // The count is 2, the two resources written above.
    EXPECT_EQ(count, 2);
    void* handle = nullptr;
    ASSERT_EQ(GetResource(ref, FourCC("tAIN"), 1000, &handle), 0);
    EXPECT_STREQ(static_cast<const char*>(Sys<syssig::MemHandleLock>(sysslot::MemHandleLock, handle)),
                 "Clock Face");
    Sys<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, handle);
    // The handle from GetResource is freed here after unlocking.
    Sys<syssig::MemHandleFree>(sysslot::MemHandleFree, handle);
    // A missing id answers 0x0210 and clears the handle.
    EXPECT_EQ(GetResource(ref, FourCC("tAIN"), 1001, &handle), 0x0210);
    EXPECT_EQ(handle, nullptr);
    // Releases the reference from OpenFile.
    Sys<uint16_t(uint32_t)>(sysslot::FileSystemSel4, ref);

    // Imported while the database is there: 0x0219 with its id. Once it is gone: a new database with
    // the resources of the file.
    uint32_t again = 0;
    // The import adds no second copy: it answers 0x0219 and reports the existing id.
    EXPECT_EQ(Import("/Clock.vrx", &again), 0x0219);
    EXPECT_EQ(again, id);
    ASSERT_EQ(Sys<syssig::DmDeleteDatabaseByID>(sysslot::DmDeleteDatabaseByID, id), 0);
    uint16_t cardNo = 7;
    // Imports again through FileSystemSel34 with a card-number output; it starts at 7 so the 0
    // written back is seen.
    ASSERT_EQ((Sys<uint16_t(uint16_t, const char*, uint16_t*, uint32_t*)>(sysslot::FileSystemSel34, volume_,
                                                                          "/Clock.vrx", &cardNo, &again)),
              0);
    EXPECT_EQ(cardNo, 0);
    uint32_t ref2 = Sys<syssig::DmOpenDatabaseByID>(sysslot::DmOpenDatabaseByID, again, 1);
    // DmGetResource names no database; tAIN 1000 is found in the database opened just above.
    void* text = Sys<syssig::DmGetResource>(sysslot::DmGetResource, FourCC("tAIN"), 1000);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(static_cast<const char*>(Sys<syssig::MemHandleLock>(sysslot::MemHandleLock, text)),
                 "Clock Face");
    Sys<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, text);
    // The resource is released, not freed, and the database is then closed.
    Sys<syssig::DmReleaseResource>(sysslot::DmReleaseResource, text);
    Sys<syssig::DmCloseDatabase>(sysslot::DmCloseDatabase, ref2);
}

// A database image with `resources` entries whose offsets are `offsets`, and `tail` bytes after.
Bytes Image(const char* name, uint16_t attributes, uint16_t resources, std::vector<uint32_t> offsets,
            size_t tail) {
    // A 78-byte header, one 10-byte entry per offset, then tail zero bytes; resources is written
    // as given, so it can claim more entries than exist.
    Bytes image(78 + 10 * offsets.size() + tail, 0);
    // At most 32 name bytes are copied: a longer name fills the field with no terminator.
    std::memcpy(image.data(), name, std::min<size_t>(std::strlen(name), 32));
    // Attributes go at byte 32; the cases use 1 for resource images and 0 for the record one.
    WriteBE16(&image[32], attributes);
    // Type and creator sit at bytes 60..67.
    std::memcpy(&image[60], "DATAtest", 8);
    WriteBE16(&image[76], resources);
    for (size_t i = 0; i < offsets.size(); ++i) {
        std::memcpy(&image[78 + 10 * i], "tAIN", 4);
        // Each entry is a 4-byte type, a 2-byte id left at 0, and a 4-byte offset at entry + 6.
        WriteBE32(&image[78 + 10 * i + 6], offsets[i]);
    }
    return image;
}

// A record database image with entries at `offsets`, and `tail` bytes after the list.
Bytes RecordImage(const char* name, std::vector<uint32_t> offsets, size_t tail) {
    // Record entries are 8 bytes with the offset first; attributes stay 0 and the count equals the
    // entries given.
    Bytes image(78 + 8 * offsets.size() + tail, 0);
    std::memcpy(image.data(), name, std::strlen(name));
    std::memcpy(&image[60], "DATAtest", 8);
    WriteBE16(&image[76], static_cast<uint16_t>(offsets.size()));
    for (size_t i = 0; i < offsets.size(); ++i) WriteBE32(&image[78 + 8 * i], offsets[i]);
    return image;
}

TEST_F(VolumeDatabasesTest, DamagedFilesAreRefusedAndAddNothing) {
    // Worked sizes: a record image with two offsets and tail 20 is 78 + 16 + 20 = 114 bytes, so
    // 0x10000 lies outside; one offset ends the list at 78 + 8 = 86, so offset 80 falls inside it;
    // a list of 40 claims 400 bytes in an 80-byte image.
    struct Case {
        const char* what;
        Bytes image;
        // headerReads says whether Info succeeds on the image; imports says whether the import
        // succeeds.
        bool headerReads;
        bool imports = false;
    } cases[] = {
        {"shorter than a header", Bytes(40, 'a'), false},
        {"a name without its end", Image("0123456789012345678901234567890123", 1, 0, {}, 2), false},
        {"no name", Image("", 1, 0, {}, 2), false},
        {"a resource list past the end", Image("Past", 1, 40, {}, 2), true},
        {"a resource past the end", Image("Far", 1, 1, {0xFFFFFF00u}, 4), true},
        {"resources out of order", Image("Order", 1, 2, {100, 92}, 20), true},
        {"a record database", Image("Records", 0, 0, {}, 2), true, true},
        {"a record past the end", RecordImage("Far", {96, 0x10000}, 20), true},
        {"records out of order", RecordImage("Order", {110, 100}, 40), true},
        {"a record inside the list", RecordImage("Inside", {80}, 20), true},
    };
    // Every case, including the accepted record import once its database is deleted, must leave
    // this count unchanged.
    const size_t databases = DatabaseCount();
    for (const Case& c : cases) {
        // Each case replaces the same file's bytes.
        fs_.files["/bad.vrx"] = c.image;
        uint32_t ref = OpenFile("/bad.vrx");
        char name[32];
        uint32_t type = 0;
        // Only the images with a damaged header (too short, an unterminated name, an empty name)
        // fail Info.
        EXPECT_EQ(Info(ref, name, &type, nullptr, nullptr) == 0, c.headerReads) << c.what;
        // Prefilled with a non-null value so the test sees the failing call clear it.
        void* handle = reinterpret_cast<void*>(1);
        // tAIN 0 is asked of every image, and each must fail; the record images have no resources.
        EXPECT_NE(GetResource(ref, FourCC("tAIN"), 0, &handle), 0) << c.what;
        EXPECT_EQ(handle, nullptr) << c.what;
        Sys<uint16_t(uint32_t)>(sysslot::FileSystemSel4, ref);
        // id starts at 5 so a refused import is seen writing 0.
        uint32_t id = 5;
        uint16_t err = Import("/bad.vrx", &id);
        // A well-formed record database brings no resources and imports; everything else is refused.
        if (c.imports) {
            EXPECT_EQ(err, 0) << c.what;
            Sys<syssig::DmDeleteDatabaseByID>(sysslot::DmDeleteDatabaseByID, id);
        } else {
            // Refused images answer 0x0209.
            EXPECT_EQ(err, 0x0209) << c.what;
            EXPECT_EQ(id, 0u) << c.what;
        }
        EXPECT_EQ(DatabaseCount(), databases) << c.what;
    }
    uint32_t id = 0;
    // A missing file answers 0x2A08.
    EXPECT_EQ(Import("/missing.vrx", &id), 0x2A08);
}

// A record database made through the OS's calls goes to a file and comes back with its records,
// their attributes and unique ids, its application-info block and header fields; exported again
// it is the same file.
TEST_F(VolumeDatabasesTest, ARecordDatabaseGoesToAFileAndComesBackWhole) {
    // Creates Memos on card 0 with creator memo and type DATA; the last argument is 0.
    ASSERT_EQ((Sys<uint16_t(uint16_t, const char*, uint32_t, uint32_t, uint8_t)>(
                  sysslot::DmCreateDatabase, uint16_t{0}, "Memos", FourCC("memo"), FourCC("DATA"), uint8_t{0})),
              0);
    const uint32_t localID = Sys<uint32_t(uint16_t, const char*)>(sysslot::DmFindDatabase, uint16_t{0}, "Memos");
    // Opens the database found by name; the reference must be nonzero for the records to be added.
    const uint32_t db = Sys<uint32_t(uint16_t, uint32_t, uint16_t)>(sysslot::DmOpenDatabase, uint16_t{0}, localID,
                                                                   uint16_t{3});
    ASSERT_NE(db, 0u);
    // Locks the handle, writes the bytes at offset 0 through DmWrite, and unlocks it.
    auto write = [](void* h, const Bytes& bytes) {
        void* p = Sys<syssig::MemHandleLock>(sysslot::MemHandleLock, h);
        EXPECT_EQ(Sys<syssig::DmWrite>(sysslot::DmWrite, p, 0u, static_cast<const void*>(bytes.data()),
                                       static_cast<uint32_t>(bytes.size())),
                  0);
        Sys<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, h);
    };
    const std::vector<Bytes> records = {{'o', 'n', 'e', 0}, {'t', 'w', 'o', 0, 0xFF}};
    for (const Bytes& r : records) {
        // at goes in as 0xFFFF and comes back as the new record's index, which DmReleaseRecord
        // then uses.
        uint16_t at = 0xFFFF;
        void* h = Sys<void*(uint32_t, uint16_t*, uint32_t)>(sysslot::DmNewRecord, db, &at,
                                                             static_cast<uint32_t>(r.size()));
        ASSERT_NE(h, nullptr);
        write(h, r);
        // Released with 1; after the import, record 0's attributes read 0x40.
        EXPECT_EQ((Sys<uint16_t(uint32_t, uint16_t, uint8_t)>(sysslot::DmReleaseRecord, db, at, uint8_t{1})), 0);
    }
    uint16_t secret = 0x10 | 3;  // secret, category 3
    // Sets record 1's attributes; the unique-id argument is null.
    EXPECT_EQ((Sys<uint16_t(uint32_t, uint16_t, uint16_t*, uint32_t*)>(sysslot::DmSetRecordInfo, db, uint16_t{1},
                                                                      &secret, nullptr)),
              0);
    const Bytes appInfo = {0, 1, 'U', 'n', 'f', 'i', 'l', 'e', 'd'};
    // The application-info block is a handle made for the database; its local id is stored through
    // DmSetDatabaseInfo in the app-info position, with every other field null.
    void* block = Sys<void*(uint32_t, uint32_t)>(sysslot::DmNewHandle, db, static_cast<uint32_t>(appInfo.size()));
    ASSERT_NE(block, nullptr);
    write(block, appInfo);
    uint32_t blockID = Sys<syssig::MemHandleToLocalID>(sysslot::MemHandleToLocalID, block);
    using SetInfo = uint16_t(uint16_t, uint32_t, char*, uint16_t*, uint16_t*, uint32_t*, uint32_t*, uint32_t*,
                             uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*);
    ASSERT_EQ(Sys<SetInfo>(sysslot::DmSetDatabaseInfo, uint16_t{0}, localID, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, &blockID, nullptr, nullptr, nullptr),
              0);
    Sys<syssig::DmCloseDatabase>(sysslot::DmCloseDatabase, db);

    using Export = uint16_t(uint16_t, const char*, uint16_t, uint32_t);
    // The exported bytes are kept to compare with a second export after the round trip.
    ASSERT_EQ(Sys<Export>(sysslot::FileSystemSel35, volume_, "/Memos.wyx", uint16_t{0}, localID), 0);
    const Bytes file = fs_.files["/Memos.wyx"];
    // Deleting the database first lets the import create it anew instead of answering with the
    // existing id.
    ASSERT_EQ(Sys<uint16_t(uint16_t, uint32_t)>(sysslot::DmDeleteDatabase, uint16_t{0}, localID), 0);
    uint32_t id = 0;
    ASSERT_EQ(Import("/Memos.wyx", &id), 0);

    const uint32_t again = Sys<uint32_t(uint16_t, uint32_t, uint16_t)>(sysslot::DmOpenDatabase, uint16_t{0}, id,
                                                                      uint16_t{1});
    ASSERT_EQ(Sys<uint16_t(uint32_t)>(sysslot::DmNumRecords, again), 2);
    for (uint16_t i = 0; i < 2; ++i) {
        // DmQueryRecord's answer comes back as a 32-bit word and is turned into a handle.
        void* h = reinterpret_cast<void*>(static_cast<uintptr_t>(
            Sys<uint32_t(uint32_t, uint16_t)>(sysslot::DmQueryRecord, again, i)));
        ASSERT_NE(h, nullptr);
        const auto* p = static_cast<const uint8_t*>(Sys<syssig::MemHandleLock>(sysslot::MemHandleLock, h));
        // Record contents must match byte for byte, including the 0 and 0xFF after two.
        EXPECT_EQ(Bytes(p, p + Sys<syssig::MemHandleSize>(sysslot::MemHandleSize, h)), records[i]);
        Sys<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, h);
        uint16_t attributes = 0;
        uint32_t uniqueID = 0;
        EXPECT_EQ((Sys<uint16_t(uint32_t, uint16_t, uint16_t*, uint32_t*, uint32_t*)>(
                      sysslot::DmRecordInfo, again, i, &attributes, &uniqueID, nullptr)),
                  0);
        EXPECT_EQ(attributes, i == 0 ? 0x40 : 0x10 | 3) << i;  // no longer busy; as set
        // Unique ids come back as 1 and 2, in creation order.
        EXPECT_EQ(uniqueID, i + 1u);
    }
    const uint32_t appInfoID = Sys<uint32_t(uint32_t)>(sysslot::DmGetAppInfoID, again);
    // The app-info local id must resolve to a handle of the same 9 bytes.
    void* appInfoH = Sys<syssig::MemLocalIDToGlobal>(sysslot::MemLocalIDToGlobal, appInfoID, uint16_t{0});
    ASSERT_NE(appInfoH, nullptr);
    EXPECT_EQ(Sys<syssig::MemHandleSize>(sysslot::MemHandleSize, appInfoH), appInfo.size());
    Sys<syssig::DmCloseDatabase>(sysslot::DmCloseDatabase, again);
    // A second export of the imported database must produce the same bytes as the first.
    ASSERT_EQ(Sys<Export>(sysslot::FileSystemSel35, volume_, "/Again.wyx", uint16_t{0}, id), 0);
    EXPECT_EQ(fs_.files["/Again.wyx"], file);
}

}  // namespace
}  // namespace vantor::os
