// The memory semaphore against callers that take it twice, release what they do not hold or ask to
// write while they read: none of them stops a task for ever, and a hold still excludes the others.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "common/module/SystemSlots.h"
#include "standin/os/StandinTest.h"

namespace vantor::os {
namespace {

using Semaphore = StandinTest;

uint16_t Reserve(bool write) {
    return Sys<uint16_t(uint8_t)>(sysslot::MemSemaphoreReserve, uint8_t{write});
}
uint16_t Release(bool write) {
    return Sys<uint16_t(uint8_t)>(sysslot::MemSemaphoreRelease, uint8_t{write});
}

TEST_F(Semaphore, HoldsNestOnOneTaskAndReleasesItDoesNotHoldAreRefused) {
    EXPECT_EQ(Release(true), memErrInvalidParam);
    EXPECT_EQ(Release(false), memErrInvalidParam);
    // A writer takes it again, for writing or reading, without waiting for itself.
    ASSERT_EQ(Reserve(true), 0);
    ASSERT_EQ(Reserve(true), 0);
    ASSERT_EQ(Reserve(false), 0);
    EXPECT_EQ(Release(false), 0);
    EXPECT_EQ(Release(true), 0);
    EXPECT_EQ(Release(true), 0);
    EXPECT_EQ(Release(true), memErrInvalidParam);
    // A reader that asks to write would wait for its own hold.
    ASSERT_EQ(Reserve(false), 0);
    ASSERT_EQ(Reserve(false), 0);
    EXPECT_EQ(Reserve(true), memErrInvalidParam);
    EXPECT_EQ(Release(false), 0);
    EXPECT_EQ(Release(false), 0);
    EXPECT_EQ(Release(false), memErrInvalidParam);
}

TEST_F(Semaphore, AWriterExcludesOtherTasksUntilItsLastRelease) {
    ASSERT_EQ(Reserve(true), 0);
    ASSERT_EQ(Reserve(true), 0);
    std::atomic<bool> got{false};
    auto other = std::async(std::launch::async, [&] {
        // Another task holds nothing of this one's: its release is refused, its reserve waits.
        EXPECT_EQ(Release(true), memErrInvalidParam);
        EXPECT_EQ(Reserve(false), 0);
        got = true;
        EXPECT_EQ(Release(false), 0);
    });
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_FALSE(got);
    EXPECT_EQ(Release(true), 0);
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_FALSE(got);
    EXPECT_EQ(Release(true), 0);
    ASSERT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(got);
}

// What a launch leaves: the task's holds are lowered to those it had before, and a task that waits
// for them goes on; holds from before are kept.
TEST_F(Semaphore, DroppingHoldsKeepsThoseFromBeforeAndLetsTheWaitingTaskOn) {
    ASSERT_EQ(Reserve(false), 0);
    const MemSemaphoreHolds before = MemSemaphoreHeld();
    EXPECT_EQ(before.reads, 1u);
    EXPECT_EQ(before.writes, 0u);
    EXPECT_FALSE(MemSemaphoreDropTo(before));
    ASSERT_EQ(Reserve(false), 0);
    ASSERT_EQ(Reserve(false), 0);
    EXPECT_TRUE(MemSemaphoreDropTo(before));
    EXPECT_EQ(MemSemaphoreHeld().reads, 1u);
    EXPECT_EQ(Release(false), 0);
    EXPECT_EQ(Release(false), memErrInvalidParam);

    // A writer's holds, dropped to none, let another task's reserve on.
    ASSERT_EQ(Reserve(true), 0);
    ASSERT_EQ(Reserve(true), 0);
    ASSERT_EQ(Reserve(false), 0);
    auto other = std::async(std::launch::async, [] {
        EXPECT_EQ(Reserve(true), 0);
        EXPECT_EQ(Release(true), 0);
    });
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_TRUE(MemSemaphoreDropTo({}));
    EXPECT_EQ(MemSemaphoreHeld().writes, 0u);
    EXPECT_EQ(MemSemaphoreHeld().reads, 0u);
    ASSERT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(Release(true), memErrInvalidParam);
}

}  // namespace
}  // namespace vantor::os
