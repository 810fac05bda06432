// The utilities' calls of the OS against the real stand-in OS, with nothing scripted: status lines
// measure, draw and format their value through the stand-in's own font, window and string slots,
// and the desktop-link log, which this OS does not keep, answers its failure without ending
// anything.
#include <gtest/gtest.h>

#include <string>

#include "brontel/TrelUtil.h"
#include "common/module/ModuleGlue.h"
#include "common/module/SystemSlots.h"
#include "standin/os/StandinTest.h"

namespace brontel {
namespace {

using vantor::os::Library;

class TrelUtilOsTest : public vantor::os::StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        vantor::glue::SetSystemTable(vantor::os::SystemTable());
    }
};

TEST_F(TrelUtilOsTest, StatusLinesAndTracesReachOnlySlotsThatAnswer) {
    int16_t y = 40;
    BrontelStatusLines("Received:", 0xCAFE0001, &y);
    EXPECT_EQ(y, 49);
    // The value was written as eight hexadecimal digits by the stand-in's own StrIToH.
    char digits[12] = {};
    vantor::os::Sys<char*(char*, int32_t)>(vantor::sysslot::StrIToH, digits, static_cast<int32_t>(0xCAFE0001));
    EXPECT_EQ(std::string(digits), "CAFE0001");
    TrelUtilSyncLogTrace("connect %d", 3);
    EXPECT_TRUE(vantor::os::UnservedSlots().empty());
    EXPECT_TRUE(vantor::os::ErrorReports().empty());
}

}  // namespace
}  // namespace brontel
