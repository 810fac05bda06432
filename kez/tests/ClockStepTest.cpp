// Kez's time on a host clock that is past 2038 or steps. The program runs itself again under the
// tests' clock shim (tests/clocks/ClockShim.c), which moves the wall clock of this process by an
// offset that the tests write: every wait of the kernel layer lasts its time whichever way the
// clock steps meanwhile, the clock reads the moved host clock in 2039, and the alarm fires within a
// second or two of the wall clock passing its time, however the clock got there.
#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kez/tests/KezTestSupport.h"

namespace kez::testing {
namespace {

constexpr int64_t kBillion = 1000000000;
constexpr uint32_t kSeconds1904To1970 = 2082844800u;

// The machine's own wall clock, in nanoseconds: the shim offsets only the readings of the
// program's calls, not the system call.
int64_t MachineNs() {
    struct {
        int64_t seconds, nanoseconds;
    } now{};
    syscall(SYS_clock_gettime64, CLOCK_REALTIME, &now);
    return now.seconds * kBillion + now.nanoseconds;
}

// Sets the offset the shim adds (two copies of one int64 of nanoseconds, written at once).
void SetOffsetNs(int64_t offset) {
    const int64_t copies[2] = {offset, offset};
    const char* path = std::getenv("VANTOR_CLOCK_SHIM");
    int fd = path ? open(path, O_WRONLY | O_CLOEXEC) : -1;
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, copies, sizeof copies, 0), static_cast<ssize_t>(sizeof copies));
    close(fd);
}
int64_t gOffsetNs;
void Step(int64_t seconds) {
    gOffsetNs += seconds * kBillion;
    SetOffsetNs(gOffsetNs);
}
void SetTo(int64_t unixSeconds) {
    gOffsetNs = unixSeconds * kBillion - MachineNs();
    SetOffsetNs(gOffsetNs);
}

class ClockStep : public KezKernelTest {
protected:
    ClockStep() : KezKernelTest(true) {}
    void SetUp() override {
        gOffsetNs = 0;
        SetOffsetNs(0);
        KezKernelTest::SetUp();
    }
};

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Each kind of wait of the layer, for kWaitMs, on a task of its own; it records how long it took.
constexpr int32_t kWaitMs = 1500;
enum Wait { kTaskDelay, kThreadDelay, kSemaphore, kMutex, kEventGroup, kMailbox, kTaskWait, kTimer, kWaits };
const char* const kWaitNames[kWaits] = {"task delay",  "thread delay", "semaphore wait", "mutex reserve",
                                       "event group", "mailbox",      "task wait",      "timer"};
std::atomic<double> gTook[kWaits];
uint32_t gSemaphore, gMutex, gEventGroup, gMailbox;
Clock::time_point gStart;

void Waiter(uint32_t which) {
    switch (which) {
        case kTaskDelay: KEZ_CALL(KALTaskDelay, kWaitMs); break;
        case kSemaphore: KEZ_CALL(KALSemaphoreWait, gSemaphore, kWaitMs); break;
        case kMutex: KEZ_CALL(KALMutexReserve, gMutex, kWaitMs); break;
        case kEventGroup: {
            KALEventGroupRequest request{0x1, 0, kWaitMs};
            uint32_t bits = 0;
            KEZ_CALL(KALEventGroupWait, gEventGroup, &request, &bits);
            break;
        }
        case kMailbox: {
            uint32_t message = 0;
            KEZ_CALL(KALMailboxReceive, gMailbox, &message, kWaitMs);
            break;
        }
        case kTaskWait: KEZ_CALL(KALTaskWait, kWaitMs); break;
    }
    gTook[which] = Since(gStart);
}

TEST_F(ClockStep, EveryWaitLastsItsTimeWhenTheClockStepsEitherWay) {
    for (int64_t step : {int64_t{-3600}, int64_t{3600}, int64_t{-86400}}) {
        ASSERT_EQ(KEZ_CALL(KALSemaphoreCreate, &gSemaphore, 0, 0), 0);
        ASSERT_EQ(KEZ_CALL(KALMutexCreate, &gMutex, 0), 0);
        ASSERT_EQ(KEZ_CALL(KALMutexReserve, gMutex, -1), 0);  // held by the test's thread
        ASSERT_EQ(KEZ_CALL(KALEventGroupCreate, &gEventGroup, 0, 0), 0);
        ASSERT_EQ(KEZ_CALL(KALMailboxCreate, &gMailbox, 0, 4), 0);
        uint32_t timer = 0;
        ASSERT_EQ(KEZ_CALL(KALTimerCreate, &timer, 0, [](uint32_t) { gTook[kTimer] = Since(gStart); }, 0), 0);
        for (auto& t : gTook) t = -1;
        gStart = Clock::now();
        std::vector<uint32_t> tasks;
        for (uint32_t w : {kTaskDelay, kSemaphore, kMutex, kEventGroup, kMailbox, kTaskWait})
            tasks.push_back(StartTask(Waiter, w));
        std::thread thread([] {
            KEZ_CALL(KALTaskDelay, kWaitMs);
            gTook[kThreadDelay] = Since(gStart);
        });
        ASSERT_EQ(KEZ_CALL(KALTimerStart, timer, static_cast<uint32_t>(kWaitMs)), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Step(step);
        EXPECT_TRUE(Eventually([] {
            for (const auto& t : gTook)
                if (t < 0) return false;
            return true;
        }, 20));
        thread.join();
        for (int w = 0; w < kWaits; ++w) {
            EXPECT_GE(gTook[w], kWaitMs / 1000.0 - 0.01) << kWaitNames[w] << " after a step by " << step;
            EXPECT_LT(gTook[w], kWaitMs / 1000.0 + 5) << kWaitNames[w] << " after a step by " << step;
        }
        for (uint32_t task : tasks) KEZ_CALL(KALTaskDelete, task);
        KEZ_CALL(KALTimerDelete, timer);
        KEZ_CALL(KALMutexRelease, gMutex);
        KEZ_CALL(KALMutexDelete, gMutex);
        KEZ_CALL(KALSemaphoreDelete, gSemaphore);
        KEZ_CALL(KALEventGroupDelete, gEventGroup);
        KEZ_CALL(KALMailboxDelete, gMailbox);
    }
}

uint32_t Expected1904() { return static_cast<uint32_t>((MachineNs() + gOffsetNs) / kBillion) + kSeconds1904To1970; }

TEST_F(ClockStep, In2039TheClockReadsTheHostAndTicksAdvance) {
    // 2039-03-01 00:00:00 UTC; the program runs in UTC.
    SetTo(2182723200);
    const uint32_t first = KEZ_CALL(HALTimeGetSeconds);
    EXPECT_LE(first - Expected1904() + 1, 2u) << first << " vs " << Expected1904();
    const uint32_t ticks = KEZ_CALL(HALTimeGetTicks);
    KEZ_CALL(KALTaskDelay, 1100);
    EXPECT_GE(KEZ_CALL(HALTimeGetSeconds) - first, 1u);
    EXPECT_GE(KEZ_CALL(HALTimeGetTicks) - ticks, 1100u);
    // Setting the clock keeps working past 2038 and across the OS's wrap (2040-02-06 06:28:16).
    EXPECT_EQ(KEZ_CALL(HALTimeSetSeconds, 4294967290u), 0);
    EXPECT_LE(KEZ_CALL(HALTimeGetSeconds) - 4294967290u, 1u);
    SetTo(4294967296 - kSeconds1904To1970 + 5);
    EXPECT_EQ(KEZ_CALL(HALTimeSetSeconds, 0), 0);
    EXPECT_LE(KEZ_CALL(HALTimeGetSeconds), 1u);
}

bool AlarmFired() {
    uint32_t seconds;
    return KEZ_CALL(HALTimeGetAlarm, &seconds) == 0xFFFF;
}

TEST_F(ClockStep, TheAlarmFiresWhenTheClockStepsPastItAndNotBefore) {
    // A step forward past an alarm an hour ahead fires it.
    ASSERT_EQ(KEZ_CALL(HALTimeSetAlarm, KEZ_CALL(HALTimeGetSeconds) + 3600), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(AlarmFired());
    Step(3600);
    auto stepped = Clock::now();
    EXPECT_TRUE(Eventually(AlarmFired, 10));
    EXPECT_LT(Since(stepped), 2.5);

    // A step back an hour before an alarm 3 s ahead holds it until the clock comes back.
    ASSERT_EQ(KEZ_CALL(HALTimeSetAlarm, KEZ_CALL(HALTimeGetSeconds) + 3), 0);
    Step(-3600);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_FALSE(AlarmFired());
    Step(3600);
    stepped = Clock::now();
    EXPECT_TRUE(Eventually(AlarmFired, 10));
    EXPECT_LT(Since(stepped), 2.5);
}

}  // namespace
}  // namespace kez::testing

// Runs the tests under the clock shim: the program starts itself again with the shim preloaded
// and an offset file of its own, and answers what that run answers.
int main(int argc, char** argv) {
    if (!std::getenv("VANTOR_CLOCK_SHIM")) {
        char path[] = "/tmp/kez-clock-XXXXXX";
        int fd = mkstemp(path);
        const int64_t zero[2] = {0, 0};
        if (fd < 0 || write(fd, zero, sizeof zero) != static_cast<ssize_t>(sizeof zero)) return 2;
        close(fd);
        char self[PATH_MAX] = {};
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 2;
        pid_t child = fork();
        if (child == 0) {
            const char* asan = std::getenv("ASAN_OPTIONS");
            std::string options = std::string(asan && *asan ? asan : "") + (asan && *asan ? ":" : "") +
                                  "verify_asan_link_order=0";
            setenv("ASAN_OPTIONS", options.c_str(), 1);
            setenv("LD_PRELOAD", VANTOR_CLOCK_SHIM_DIR "/$LIB/libvantor-clock-shim.so", 1);
            setenv("VANTOR_CLOCK_SHIM", path, 1);
            setenv("TZ", "UTC0", 1);
            execv(self, argv);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        unlink(path);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
