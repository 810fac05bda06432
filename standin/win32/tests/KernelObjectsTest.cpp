/*
 * Tests the kernel-object layer through its public calls: auto-reset and manual-reset events,
 * waits on one or many handles with timeouts, suspended threads, critical sections, the
 * millisecond clock, the module path and the headless message box. Timing checks use a steady
 * clock and accept lower bounds slightly under the requested delays. The two thread bodies share
 * `g_runs`, which the suspended-thread test resets before counting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "standin/win32/KernelObjects.h"
#include "standin/win32/MessageBox.h"

namespace win32 {
namespace {

using Clock = std::chrono::steady_clock;

// Truncates to whole milliseconds, so a 30 ms wait can read as 29; the bounds below allow for
// that.
long ElapsedMs(Clock::time_point since) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

TEST(KernelObjects, AutoResetEventLetsOneWaitThroughPerSet) {
    // Auto-reset and unsignalled, so a zero-timeout wait fails at once until SetEvent.
    HANDLE event = CreateEvent(FALSE, FALSE);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    SetEvent(event);
    SetEvent(event);  // setting a set event does not count twice
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

    // Created already signalled; unlike the auto-reset event, successful waits do not clear it,
    // only ResetEvent does.
    HANDLE manual = CreateEvent(TRUE, TRUE);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    CloseHandle(event);
    CloseHandle(manual);
}

TEST(KernelObjects, WaitsTimeOutOrWakeOnTheFirstSignal) {
    HANDLE a = CreateEvent(FALSE, FALSE), b = CreateEvent(FALSE, FALSE);
    const HANDLE both[2] = {a, b};
    auto start = Clock::now();
    // Neither event is set, so the wait-any runs out its full 30 ms.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 30), WAIT_TIMEOUT);
    EXPECT_GE(ElapsedMs(start), 29);

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SetEvent(b);
    });
    start = Clock::now();
    // `b` is at index 1 of `both`, hence WAIT_OBJECT_0 + 1; the 15 ms bound leaves slack under the
    // setter's 20 ms sleep.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    EXPECT_GE(ElapsedMs(start), 15);
    setter.join();
    SetEvent(a);
    SetEvent(b);
    // A wait-all with both set returns WAIT_OBJECT_0 and consumes both auto-reset signals, which
    // the next two waits confirm.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);  // both taken at once
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    CloseHandle(a);
    CloseHandle(b);
}

// Shared by the thread bodies below; atomic because they run on other threads.
std::atomic<int> g_runs;
// Counts before blocking, so the test can see the thread has started while it still waits.
DWORD CountRun(void* event) {
    ++g_runs;
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
}
// Counts only once its wait is over, so that the event may be closed as soon as the count shows.
DWORD CountAfterWait(void* event) {
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    ++g_runs;
    return 0;
}

TEST(KernelObjects, SuspendedThreadRunsWhenResumedAndCanBeAwaited) {
    g_runs = 0;
    HANDLE release = CreateEvent(FALSE, FALSE);
    HANDLE thread = CreateThread(CountRun, release, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL));
    // Gives a suspended thread time to run if suspension did not hold; the count must still be 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g_runs.load(), 0);
    // The previous suspend count: 1 for a thread created suspended.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);  // still waiting for its event
    // On a loaded machine the resumed thread may take a while to be scheduled.
    for (int i = 0; i < 30000 && g_runs.load() < 1; ++i) Sleep(1);
    EXPECT_EQ(g_runs.load(), 1);
    SetEvent(release);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // an ended thread stays signalled
    CloseHandle(thread);

    // A handle closed while its thread still runs does not cut the thread short.
    thread = CreateThread(CountAfterWait, release, 0, nullptr);
    CloseHandle(thread);
    SetEvent(release);
    // Polls for up to about 30 s until the second thread's count appears.
    for (int i = 0; i < 30000 && g_runs.load() < 2; ++i) Sleep(1);
    EXPECT_EQ(g_runs.load(), 2);
    CloseHandle(release);
}

TEST(KernelObjects, CriticalSectionsNestAndClockRuns) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    DeleteCriticalSection(&section);

    const DWORD t0 = timeGetTime();
    EXPECT_EQ(timeBeginPeriod(1), 0u);
    Sleep(15);
    EXPECT_EQ(timeEndPeriod(1), 0u);
    // Unsigned subtraction stays correct if the clock wraps between the two reads.
    EXPECT_GE(timeGetTime() - t0, 14u);

    char path[4096];
    ASSERT_GT(GetModuleFileName(nullptr, path, sizeof path), 0u);
    EXPECT_NE(std::string(path).find("win32_tests"), std::string::npos);
    char tiny[4];
    // Four bytes hold three characters plus the terminator, so the length reported is 3.
    EXPECT_EQ(GetModuleFileName(nullptr, tiny, sizeof tiny), 3u);  // cut, still terminated
    EXPECT_EQ(tiny[3], '\0');
}

TEST(MessageBoxHeadless, WritesCaptionAndText) {
    // Forces the non-graphical path, which writes "caption: text" and a newline to stderr.
    MessageBoxSetGraphical(false);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox(nullptr, "Something went wrong", "Unexpected condition", MB_OK | MB_ICONERROR),
              IDOK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unexpected condition: Something went wrong\n");
}

}  // namespace
}  // namespace win32
