// What the 68K exchange application cannot show: a go-to after a receive asks the running
// application to stop so that the go-to creator's application runs next.
#include <cstring>

#include "common/FourCC.h"
#include "common/module/SystemCalls.h"
#include "standin/os/StandinTest.h"

namespace vantor::os {
namespace {

using ExchangeSlots = StandinTest;

TEST_F(ExchangeSlots, AGoToAsksTheRunningApplicationToStopForTheGoToCreator) {
    ASSERT_EQ((Sys<uint16_t(uint16_t, const char*, uint32_t, uint32_t, uint8_t)>(
                  sysslot::DmCreateDatabase, uint16_t{0}, "Go-to target", FourCC("GoTo"), FourCC("appl"), uint8_t{0})),
              0);
    alignas(4) uint8_t socket[64] = {};
    const uint32_t creator = FourCC("GoTo"), db = 0x1234, custom = 9;
    const uint16_t record = 7;
    std::memcpy(socket + 28, &creator, 4);
    std::memcpy(socket + 32, &db, 4);
    std::memcpy(socket + 36, &record, 2);
    std::memcpy(socket + 44, &custom, 4);
    using Goto = uint16_t(void*, uint16_t);
    SysEventType event{};
    Sys<syssig::EvtGetEvent>(sysslot::EvtGetEvent, &event, int32_t{0});
    EXPECT_NE(event.eType, 22);
    EXPECT_EQ(Sys<Goto>(sysslot::ExgNotifyGoto, static_cast<void*>(socket), uint16_t{0}), 0);
    Sys<syssig::EvtGetEvent>(sysslot::EvtGetEvent, &event, int32_t{0});
    EXPECT_EQ(event.eType, 22);  // the application-stop event
    // No creator named: nothing to do; one without an application: no receiver.
    std::memset(socket + 28, 0, 4);
    EXPECT_EQ(Sys<Goto>(sysslot::ExgNotifyGoto, static_cast<void*>(socket), uint16_t{0}), 0);
    const uint32_t missing = FourCC("Miss");
    std::memcpy(socket + 28, &missing, 4);
    EXPECT_EQ(Sys<Goto>(sysslot::ExgNotifyGoto, static_cast<void*>(socket), uint16_t{0}), 0x1503);
    EXPECT_EQ(Sys<Goto>(sysslot::ExgNotifyGoto, nullptr, uint16_t{0}), 0x150D);
}

}  // namespace
}  // namespace vantor::os
