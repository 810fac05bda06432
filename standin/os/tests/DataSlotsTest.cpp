// What the 68K applications of tests/osslots cannot show of the data slots: sorts whose compare
// function answers inconsistently or changes the database under them, a file-stream flush that
// meets a full storage heap, and a database received through a read procedure that never ends or
// fails.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/FourCC.h"
#include "common/module/SystemCalls.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/StandinTest.h"

namespace vantor::os {
namespace {

using CompareProc = int16_t (*)(void*, void*, int16_t, void*, void*, void*);
using DataSlots = StandinTest;

uint32_t NewDatabase(const char* name) {
    EXPECT_EQ((Sys<uint16_t(uint16_t, const char*, uint32_t, uint32_t, uint8_t)>(
                  sysslot::DmCreateDatabase, uint16_t{0}, name, FourCC("test"), FourCC("DATA"), uint8_t{0})),
              0);
    const uint32_t localID = Sys<uint32_t(uint16_t, const char*)>(sysslot::DmFindDatabase, uint16_t{0}, name);
    return Sys<uint32_t(uint16_t, uint32_t, uint16_t)>(sysslot::DmOpenDatabase, uint16_t{0}, localID, uint16_t{3});
}

void AddRecord(uint32_t db, const std::string& text) {
    uint16_t at = 0xFFFF;
    void* h = Sys<void*(uint32_t, uint16_t*, uint32_t)>(sysslot::DmNewRecord, db, &at,
                                                         static_cast<uint32_t>(text.size() + 1));
    ASSERT_NE(h, nullptr);
    void* p = Sys<syssig::MemHandleLock>(sysslot::MemHandleLock, h);
    Sys<syssig::DmWrite>(sysslot::DmWrite, p, 0u, static_cast<const void*>(text.c_str()),
                         static_cast<uint32_t>(text.size() + 1));
    Sys<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, h);
    Sys<uint16_t(uint32_t, uint16_t, uint8_t)>(sysslot::DmReleaseRecord, db, at, uint8_t{1});
}

std::vector<std::string> Texts(uint32_t db) {
    std::vector<std::string> texts;
    for (void* h : RecordHandlesOf(db)) {
        texts.push_back(static_cast<const char*>(Sys<syssig::MemHandleLock>(sysslot::MemHandleLock, h)));
        Sys<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, h);
    }
    return texts;
}

uint32_t gCalls = 0;
uint32_t gDatabase = 0;

int16_t Random(void*, void*, int16_t, void*, void*, void*) {
    gCalls = gCalls * 1103515245u + 12345u;
    return static_cast<int16_t>((gCalls >> 16) % 3) - 1;
}
int16_t AlwaysAfter(void*, void*, int16_t, void*, void*, void*) { return 1; }
// Takes the last record out of the database in the middle of the sort.
int16_t Removing(void* a, void* b, int16_t, void*, void*, void*) {
    if (++gCalls == 3) Sys<uint16_t(uint32_t, uint16_t)>(sysslot::DmRemoveRecord, gDatabase, uint16_t{4});
    return static_cast<int16_t>(std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)));
}

// However the compare function answers, both sorts end with the same records, once each; one that
// removes a record while the sort runs leaves the database as it made it, and the sort says so.
TEST_F(DataSlots, SortsKeepEveryRecordWhateverTheCompareFunctionDoes) {
    const std::vector<std::string> fruits = {"pear", "apple", "fig", "date", "cherry", "kiwi", "lime", "plum"};
    struct Case {
        const char* what;
        CompareProc compare;
    } cases[] = {{"random answers", Random}, {"always after", AlwaysAfter}};
    for (uint16_t slot : {sysslot::DmQuickSort, sysslot::DmInsertionSort}) {
        for (const Case& c : cases) {
            Reset();
            const uint32_t db = NewDatabase("Sorted");
            for (const std::string& f : fruits) AddRecord(db, f);
            gCalls = 7;
            EXPECT_EQ((Sys<uint16_t(uint32_t, CompareProc, int16_t)>(slot, db, c.compare, int16_t{0})), 0) << c.what;
            std::vector<std::string> texts = Texts(db), expected = fruits;
            std::sort(texts.begin(), texts.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(texts, expected) << c.what << " slot " << slot;
        }
        Reset();
        gDatabase = NewDatabase("Changed");
        for (const std::string& f : fruits) AddRecord(gDatabase, f);
        gCalls = 0;
        EXPECT_EQ((Sys<uint16_t(uint32_t, CompareProc, int16_t)>(slot, gDatabase, Removing, int16_t{0})), 0x0203);
        std::vector<std::string> left = fruits;
        left.erase(left.begin() + 4);
        EXPECT_EQ(Texts(gDatabase), left) << "slot " << slot;
    }
}

// A flush that finds the storage heap full keeps the stream's records as they were and says so;
// once there is room again the stream's bytes go in.
TEST_F(DataSlots, AStreamFlushThatMeetsAFullHeapKeepsTheOldRecords) {
    uint16_t err = 0;
    void* stream = Sys<void*(uint16_t, const char*, uint32_t, uint32_t, uint32_t, uint16_t*)>(
        sysslot::FileOpen, uint16_t{0}, "Stream", FourCC("DATA"), FourCC("test"), 0x40000000u, &err);
    ASSERT_NE(stream, nullptr);
    auto write = [&](const std::string& text) {
        return Sys<uint32_t(void*, const void*, uint32_t, uint32_t, uint16_t*)>(
            sysslot::FileWrite, stream, text.data(), 1u, static_cast<uint32_t>(text.size()), &err);
    };
    auto flush = [&] {
        return Sys<uint16_t(uint8_t, void*, void*, uint32_t*)>(sysslot::FileControl, uint8_t{8}, stream, nullptr,
                                                               nullptr);
    };
    ASSERT_EQ(write("kept"), 4u);
    ASSERT_EQ(flush(), 0);
    uint32_t db = 0, length = 0;
    ASSERT_EQ((Sys<uint16_t(uint8_t, void*, void*, uint32_t*)>(sysslot::FileControl, uint8_t{7}, stream, &db,
                                                               &length)),
              0);
    std::vector<void*> filler;
    for (uint32_t size = 1u << 20; size >= 16; size /= 2)
        while (void* h = StorageHandleNew(size)) filler.push_back(h);
    ASSERT_EQ(write(std::string(9000, 'x')), 9000u);
    EXPECT_EQ(flush(), 0x1601);
    EXPECT_EQ(Texts(db), std::vector<std::string>{"kept"});
    for (void* h : filler) Sys<syssig::MemHandleFree>(sysslot::MemHandleFree, h);
    EXPECT_EQ(flush(), 0);
    EXPECT_EQ(RecordHandlesOf(db).size(), 3u);  // 9004 bytes in blocks of 4 KB
    EXPECT_EQ((Sys<uint16_t(void*)>(sysslot::FileClose, stream)), 0);
}

uint16_t Endless(void* data, uint32_t* size, void*) {
    std::memset(data, 0, *size);
    return 0;
}
uint16_t FailsAtOnce(void*, uint32_t* size, void*) {
    *size = 0;
    return 0x1509;
}

// A read procedure that never stops is cut off at the largest image taken; one that fails ends
// the read with its error; neither leaves a database behind.
TEST_F(DataSlots, AReceivedDatabaseEndsWithTheProceduresErrorOrAtTheLargestImage) {
    using ReadProc = uint16_t (*)(void*, uint32_t*, void*);
    using DBRead = uint16_t(ReadProc, void*, void*, uint32_t*, uint16_t, uint8_t*, uint8_t);
    struct Case {
        ReadProc read;
        uint16_t err;
    } cases[] = {{Endless, 0x1507}, {FailsAtOnce, 0x1509}};
    for (const Case& c : cases) {
        uint32_t id = 7;
        EXPECT_EQ(Sys<DBRead>(sysslot::ExgDBRead, c.read, nullptr, nullptr, &id, uint16_t{0}, nullptr, uint8_t{1}),
                  c.err);
        EXPECT_EQ(id, 0u);
        EXPECT_EQ(DatabaseCount(), 0u);
    }
}

}  // namespace
}  // namespace vantor::os
