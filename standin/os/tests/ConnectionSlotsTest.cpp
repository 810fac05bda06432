// The connection manager's profiles against bad input from callers: texts without an end within
// their limits, null pointers and buffers too small are refused without reading or writing past
// them, and the profile list is one chunk that holds the names.
#include <cstring>
#include <string>

#include "common/module/SystemSlots.h"
#include "standin/os/StandinTest.h"

namespace vantor::os {
namespace {

using ConnectionSlots = StandinTest;

using AddProfile = uint16_t(const char*, uint32_t, uint32_t, uint16_t, uint16_t, const char*, const char*, uint8_t,
                            uint8_t);
using SettingGet = uint16_t(uint32_t, uint16_t, void*, uint16_t*);
using SettingSet = uint16_t(uint32_t, uint16_t, void*, uint16_t);

TEST_F(ConnectionSlots, BadTextsAndPointersAreRefusedAndTheListHoldsTheNames) {
    Sys<uint16_t()>(sysslot::CncMgrSel15);  // an empty store
    // Texts filled to their limit with no ending zero inside it.
    char longName[32], longString[64];
    std::memset(longName, 'n', sizeof longName);
    std::memset(longString, 's', sizeof longString);
    struct Case {
        const char* name;
        const char* init;
    } refused[] = {{nullptr, ""}, {"", ""}, {"Name", longString}};
    for (const Case& c : refused) EXPECT_EQ(Sys<AddProfile>(sysslot::CncAddProfile, c.name, 1, 2, 3, 4, c.init, "", 0, 0), 0x1F01);
    // A name without its end within 32 bytes names no profile (and is not read past them).
    EXPECT_EQ(Sys<uint16_t(const char*)>(sysslot::CncDeleteProfile, std::string(longName, 32).c_str()), 0x1F02);
    uint32_t id = 0;
    EXPECT_EQ((Sys<uint16_t(void*, uint32_t*)>(sysslot::CncMgrSel5, static_cast<void*>(longName), &id)), 0x1F02);

    ASSERT_EQ(Sys<AddProfile>(sysslot::CncAddProfile, "First", 1, 2, 3, 4, "", "", 0, 0), 0);
    ASSERT_EQ(Sys<AddProfile>(sysslot::CncAddProfile, "Second", 1, 2, 3, 4, "", "", 0, 0), 0);
    uint32_t* list = nullptr;
    uint16_t count = 0;
    ASSERT_EQ((Sys<uint16_t(uint32_t**, uint16_t*)>(sysslot::CncGetProfileList, &list, &count)), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(list[0])), "First");
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(list[1])), "Second");
    EXPECT_EQ(list[0], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(list + 2)));  // the names follow the list
    EXPECT_EQ(Sys<uint16_t(void*)>(sysslot::MemChunkFree, list), 0);

    // Settings: a null buffer asks for the size; a setting's bytes have a limit.
    ASSERT_EQ((Sys<uint16_t(uint32_t*)>(sysslot::CncMgrSel3, &id)), 0);
    uint8_t big[1025] = {};
    EXPECT_EQ(Sys<SettingSet>(sysslot::CncMgrSel2, id, 0x2002, big, sizeof big), 0x1F01);
    EXPECT_EQ(Sys<SettingSet>(sysslot::CncMgrSel2, id, 0x2002, nullptr, 3), 0x1F01);
    EXPECT_EQ(Sys<SettingSet>(sysslot::CncMgrSel2, id, 0x2002, big, 1024), 0);
    uint16_t size = 0;
    EXPECT_EQ(Sys<SettingGet>(sysslot::CncMgrSel1, id, 0x2002, nullptr, &size), 0);
    EXPECT_EQ(size, 1024);
    EXPECT_EQ(Sys<SettingGet>(sysslot::CncMgrSel1, id, 0x2002, big, nullptr), 0x1F01);
    // A name set without its end within the bytes given is refused.
    EXPECT_EQ(Sys<SettingSet>(sysslot::CncMgrSel2, id, 0x2001, longName, 8), 0x1F01);
    Sys<uint16_t()>(sysslot::CncMgrSel15);
}

}  // namespace
}  // namespace vantor::os
