// The transport's keep-alive hold and the waits it hands to the network library, with the network
// library and Kez's timer answered by small fakes that record what they are asked (the link tests
// run the same entries on the real library and Kez).
#include <gtest/gtest.h>

#include <vector>

#include "brontel/BrontelInternal.h"
#include "common/module/ModuleGlue.h"
#include "common/module/SystemSlots.h"
#include "standin/os/StandinTest.h"

namespace brontel {
namespace {

using vantor::os::Library;
namespace slot = vantor::sysslot;

std::vector<uint32_t> gTimerStarts;  // the milliseconds of every KALTimerStart
std::vector<int32_t> gSendWaits;     // the time-out of every SockraSend

uint16_t TimerCreate(uint32_t* id, uint32_t, vantor::KezTimerCallback, uint32_t) {
    *id = 77;
    return 0;
}
uint16_t TimerStart(uint32_t, uint32_t milliseconds) {
    gTimerStarts.push_back(milliseconds);
    return 0;
}
uint16_t TimerDelete(uint32_t) {
    return 0;
}
uint8_t NotCancelled() {
    return 0;
}
// The peer has gone: every send reports the stream closed (0 bytes).
int16_t SendToAPeerThatLeft(sockra::NetSocketRef, const void*, uint16_t, uint16_t, const void*, uint16_t,
                            int32_t timeout, Status* err) {
    gSendWaits.push_back(timeout);
    *err = 0;
    return 0;
}
Status Produce(void*, void*, uint32_t length, uint32_t* produced) {
    *produced = length;
    return 0;
}

template <typename F>
vantor::ModuleProc Proc(F* f) {
    return reinterpret_cast<vantor::ModuleProc>(f);
}

class KeepAliveHoldTest : public vantor::os::StandinTest {
  protected:
    void SetUp() override {
        StandinTest::SetUp();
        vantor::glue::SetSystemTable(vantor::os::SystemTable());
        gTimerStarts.clear();
        gSendWaits.clear();
        kez_[vantor::kezslot::KALTimerCreate] = Proc(&TimerCreate);
        kez_[vantor::kezslot::KALTimerStart] = Proc(&TimerStart);
        kez_[vantor::kezslot::KALTimerDelete] = Proc(&TimerDelete);
        kez_[vantor::kezslot::PALSyncIsCancelled] = Proc(&NotCancelled);
        sockra_[sockra::kSlotSend] = Proc(&SendToAPeerThatLeft);
        vantor::os::RegisterTable(vantor::kKezType, vantor::kKezCreator, kez_, vantor::kKezSlots);
        vantor::os::RegisterTable(sockra::kSockraType, sockra::kSockraCreator, sockra_,
                                  sockra::kSockraSlotCount);
        vantor::os::ScriptResult(Library::System, slot::DlkControl, 0x0502);  // no TCP port set
        vantor::os::ScriptResult(Library::System, slot::EvtResetAutoOffTimer, 0);
        // An OS whose tick is 10 ms.
        vantor::os::ScriptResult(Library::System, slot::SysTicksPerSecond, 100);
        ASSERT_EQ(BrontelOpen(kRef), 0);
        // Connected, with the owner outside the transport: the hold released once, the timer armed.
        gBrontel->disconnected = 0;
        gBrontel->conSock = 3;
        gBrontel->holdCount = 1;
        gTimerStarts.clear();
    }
    void TearDown() override {
        BrontelClose(kRef);
        vantor::os::UnregisterModule(sockra::kSockraType, sockra::kSockraCreator);
        vantor::os::UnregisterModule(vantor::kKezType, vantor::kKezCreator);
        StandinTest::TearDown();
    }
    static constexpr uint16_t kRef = 5;
    vantor::ModuleProc kez_[vantor::kKezSlots] = {};
    vantor::ModuleProc sockra_[sockra::kSockraSlotCount] = {};
};

// A stream that loses the link returns with the hold still taken, so the timer stays disarmed;
// a request that loses it releases the hold as every transfer entry does.
TEST_F(KeepAliveHoldTest, AStreamThatLosesTheLinkKeepsTheHold) {
    const char data[] = "abc";
    BrontelSegment segment{data, 3, 0};
    BrontelRequestBlock block{1, &segment, 1};
    BrontelStreamOut stream{nullptr, &Produce, 10, &block};
    EXPECT_EQ(BrontelSendStream(kRef, &stream), trelErrDisconnected);
    EXPECT_EQ(gBrontel->disconnected, 1);
    EXPECT_EQ(gBrontel->holdCount, 0);
    EXPECT_EQ(gTimerStarts, std::vector<uint32_t>{0u});  // disarmed, not armed again

    gBrontel->disconnected = 0;
    gBrontel->holdCount = 1;
    gTimerStarts.clear();
    EXPECT_EQ(BrontelSendRequest(kRef, &block), trelErrDisconnected);
    EXPECT_EQ(gBrontel->holdCount, 1);
    EXPECT_EQ(gTimerStarts, (std::vector<uint32_t>{0u, 10000u}));
}

// Waits are counted in the OS's ticks, but the network library takes milliseconds: a 2-second
// send on an OS whose tick is 10 ms reaches it as 2000.
TEST_F(KeepAliveHoldTest, WaitsReachTheNetworkLibraryInMilliseconds) {
    const char data[] = "abc";
    BrontelSegment segment{data, 3, 0};
    BrontelRequestBlock block{1, &segment, 1};
    EXPECT_EQ(BrontelSendRequest(kRef, &block), trelErrDisconnected);
    ASSERT_FALSE(gSendWaits.empty());
    EXPECT_EQ(gSendWaits[0], 2000);
}

}  // namespace
}  // namespace brontel
