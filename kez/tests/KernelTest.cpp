// Kez's kernel layer: tasks, mutexes, semaphores, event groups and mailboxes.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kez/tests/KezTestSupport.h"

namespace kez::testing {
namespace {

using Kernel = KezKernelTest;

// The nice value of a thread, field 19 of /proc/self/task/<tid>/stat.
int NiceOf(long tid) {
    // Reads the whole stat line of the thread, one line of space-separated fields.
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in field 2 sits in parentheses and may itself hold spaces or ')', so
    // parsing starts after the last ')'; skipping ") " leaves the stream at field 3.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    // Seventeen extractions, fields 3 to 19, so `field` ends holding field 19.
    for (int i = 3; i <= 19; ++i) fields >> field;
    return std::stoi(field);
}

// Thread IDs of the three tasks of the nice test, indexed by the argument each task gets at its
// start; zero means that task's body has not run yet.
std::atomic<long> gTid[3];
std::atomic<uint32_t> gArgument;

TEST_F(Kernel, TaskRunsOnlyWhenStartedAtTheNiceValueOfItsPriority) {
    struct Case {
        uint32_t priority;
        int nice;
    };
    // Each priority paired with the nice value its thread must get; 200 also checks a priority
    // above the accepted range, which GetInfo reports back below.
    const Case cases[] = {{100, 15}, {10, 2}, {200, 19}};
    uint32_t ids[3];
    for (int i = 0; i < 3; ++i) {
        // Cleared before creation so that a non-zero value can only come from a body that ran
        // after KALTaskStart.
        gTid[i] = 0;
        // The captureless lambda converts to the entry function pointer; it publishes its thread
        // ID, then waits with -1 so the thread stays alive while the test reads its nice value
        // from /proc.
        KALTaskCreationRecord record{0,
                                     [](uint32_t index) {
                                         gTid[index] = syscall(SYS_gettid);
                                         KEZ_CALL(KALTaskWait, -1);
                                     },
                                     4096, cases[i].priority, FourCC("nice")};
        ASSERT_EQ(KEZ_CALL(KALTaskCreate, &ids[i], &record), 0);
        // On a fresh fixture the slots are taken in order, so the Nth task gets 0x80000000 with
        // its slot index in the low bits: 0x80000000, 0x80000001, 0x80000002.
        EXPECT_EQ(ids[i], 0x80000000u | static_cast<uint32_t>(i));
    }
    // A created but unstarted task already counts as waiting in the kernel layer, and its body has
    // not run.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Blocked(ids[i]));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gTid[i], 0) << "ran before its start";
    // The second argument is what the entry receives as `index`, so task i writes gTid[i].
    for (int i = 0; i < 3; ++i) ASSERT_EQ(KEZ_CALL(KALTaskStart, ids[i], static_cast<uint32_t>(i)), 0);
    for (int i = 0; i < 3; ++i) {
        // The nice value can be read only once the body has published its thread ID, which happens
        // asynchronously.
        ASSERT_TRUE(Eventually([&] { return gTid[i] != 0; }));
        EXPECT_EQ(NiceOf(gTid[i]), cases[i].nice) << "priority " << cases[i].priority;
    }
    KALTaskInfo info;
    ASSERT_EQ(KEZ_CALL(KALTaskGetInfo, ids[2], &info), 0);
    EXPECT_EQ(info.priority, 127u);  // clamped
    EXPECT_EQ(info.name, FourCC("nice"));
    // The reported stack size differs from the 4096 asked for in the record.
    EXPECT_EQ(info.stackSize, 0x10000u);
    EXPECT_NE(info.userWord, 0u);  // the layer's default record
}

TEST_F(Kernel, TaskIdentityAndBadIds) {
    uint32_t id = 0;
    // The test's own thread is no task: the call fails and still writes 0xBADBABAD to the output.
    EXPECT_EQ(KEZ_CALL(KALTaskGetCurrentID, &id), kalErrBadID);
    EXPECT_EQ(id, 0xBADBABADu);
    EXPECT_EQ(KEZ_CALL(KALTaskGetCurrentID, nullptr), kalErrBadParam);
    EXPECT_EQ(KEZ_CALL(KALTaskCheckCurrent), kalErrNotATask);
    EXPECT_EQ(KEZ_CALL(KALTaskWait, 0), kalErrNotATask);
    KALTaskInfo info;
    // Filling with 0xAA shows that a failing GetInfo writes the name as 0 rather than leaving the
    // buffer untouched.
    std::memset(&info, 0xAA, sizeof info);
    EXPECT_EQ(KEZ_CALL(KALTaskGetInfo, 0x80000005u, &info), kalErrBadID);
    EXPECT_EQ(info.name, 0u);
    // Index 0x20 lies past the 32 task slots (the 33rd task is refused below), while slots 3 and 5
    // are simply unused in a fresh fixture.
    EXPECT_EQ(KEZ_CALL(KALTaskStart, 0x80000020u, 0), kalErrBadID);
    EXPECT_EQ(KEZ_CALL(KALTaskDelete, 0x80000003u), kalErrBadID);
    // Waking an unused slot answers not-a-task, not bad ID as Delete does for the same ID.
    EXPECT_EQ(KEZ_CALL(KALTaskWake, 0x80000003u), kalErrNotATask);
    // A negative delay is refused, whereas waits take -1 as no time limit.
    EXPECT_EQ(KEZ_CALL(KALTaskDelay, -1), kalErrBadParam);

    // Static so the captureless task body can reach it; 0 means not yet run, 1 means the body
    // found itself no task, a value no task ID with its high bit set can equal.
    static std::atomic<uint32_t> seen;
    seen = 0;
    uint32_t task = StartTask([](uint32_t) {
        uint32_t me = 0;
        KEZ_CALL(KALTaskGetCurrentID, &me);
        seen = KEZ_CALL(KALTaskCheckCurrent) == 0 ? me : 1;
    });
    ASSERT_TRUE(Eventually([] { return seen != 0; }));
    // The ID a task reads for itself matches the one KALTaskCreate returned.
    EXPECT_EQ(seen.load(), task);
    // A task whose entry returned frees its slot.
    ASSERT_TRUE(Eventually([&] { return KEZ_CALL(KALTaskGetInfo, task, &info) == kalErrBadID; }));
}

TEST_F(Kernel, TheThirtyThirdTaskIsRefused) {
    // These tasks are only created, never started, so their bodies never run; they just occupy
    // slots.
    auto idle = [](uint32_t) { KEZ_CALL(KALTaskWait, -1); };
    KALTaskCreationRecord record{0, idle, 4096, 50, FourCC("idle")};
    // Thirty-two creations fill every task slot.
    for (int i = 0; i < 32; ++i) {
        uint32_t id;
        ASSERT_EQ(KEZ_CALL(KALTaskCreate, &id, &record), 0) << i;
    }
    uint32_t id = 0;
    EXPECT_EQ(KEZ_CALL(KALTaskCreate, &id, &record), kalErrNoFreeObject);
    // A null record is reported as a bad parameter even with the pool full, so the record is
    // checked before a slot is sought.
    EXPECT_EQ(KEZ_CALL(KALTaskCreate, &id, nullptr), kalErrBadParam);
    // Deleting one makes room again.
    ASSERT_EQ(KEZ_CALL(KALTaskDelete, 0x80000007u), 0);
    EXPECT_EQ(KEZ_CALL(KALTaskCreate, &id, &record), 0);
    // The freed slot is handed out again, so the new task carries the deleted task's ID.
    EXPECT_EQ(id, 0x80000007u);
}

TEST_F(Kernel, DeletingATaskBlockedInAWaitEndsItPromptly) {
    uint32_t mutex, semaphore;
    ASSERT_EQ(KEZ_CALL(KALMutexCreate, &mutex, 0), 0);
    // A count of 0, so that the wait below blocks.
    ASSERT_EQ(KEZ_CALL(KALSemaphoreCreate, &semaphore, 0, 0), 0);
    ASSERT_EQ(KEZ_CALL(KALMutexReserve, mutex, -1), 0);  // held by the test's thread
    // Counts bodies whose wait returned; deletion must end each task inside its wait, leaving this
    // at 0.
    static std::atomic<int> returned;
    returned = 0;
    // The mutex's ID reaches the body as its start argument.
    uint32_t inMutex = StartTask([](uint32_t id) {
        KEZ_CALL(KALMutexReserve, id, -1);
        ++returned;
    }, mutex);
    uint32_t inSemaphore = StartTask([](uint32_t id) {
        KEZ_CALL(KALSemaphoreWait, id, -1);
        ++returned;
    }, semaphore);
    // A 60000 ms delay, so only deletion can end it within the test's time.
    uint32_t inDelay = StartTask([](uint32_t) {
        KEZ_CALL(KALTaskDelay, 60000);
        ++returned;
    });
    // Every task must be in its wait before deletion, else Delete could meet a task still
    // starting.
    for (uint32_t task : {inMutex, inSemaphore, inDelay}) ASSERT_TRUE(Blocked(task));
    auto start = std::chrono::steady_clock::now();
    // Timed so that a deletion that waited for the delay to run out shows up as a failure.
    for (uint32_t task : {inMutex, inSemaphore, inDelay}) EXPECT_EQ(KEZ_CALL(KALTaskDelete, task), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));  // not the minute's delay
    EXPECT_EQ(returned, 0);
    KALTaskInfo info;
    // The slot is already freed when Delete returns.
    EXPECT_EQ(KEZ_CALL(KALTaskGetInfo, inMutex, &info), kalErrBadID);
    // The objects are usable afterwards.
    EXPECT_EQ(KEZ_CALL(KALMutexRelease, mutex), 0);
    // A signal followed by a zero-timeout wait shows the semaphore still counts after its waiter
    // was deleted.
    EXPECT_EQ(KEZ_CALL(KALSemaphoreSignal, semaphore), 0);
    EXPECT_EQ(KEZ_CALL(KALSemaphoreWait, semaphore, 0), 0);
}

// Task threads alive, counted from a task's first call of CountThisThread until its thread's
// thread-local objects are destroyed, which comes just before its slot is released.
std::atomic<int> gAlive;
// Returns from a task's KALTaskDelete of itself; must stay 0, since such a call never comes back.
std::atomic<int> gReturnedFromOwnDeletion;
// Holds every task of a round at its start until the test begins shutdown.
std::atomic<bool> gGo;

// Counts the calling thread once in gAlive and uncounts it when the thread ends.
void CountThisThread() {
    struct Alive {
        Alive() { ++gAlive; }
        ~Alive() { --gAlive; }
    };
    // A function-local thread_local is built on the first call in each thread and destroyed at
    // that thread's exit, so repeat calls in one thread count nothing more.
    thread_local Alive here;
    (void)&here;
}

// Waits for gGo, then deletes itself; the counter after the call catches any return from it.
void DeleteSelfWhenGo(uint32_t) {
    CountThisThread();
    while (!gGo) sched_yield();
    uint32_t me = 0;
    KEZ_CALL(KALTaskGetCurrentID, &me);
    KEZ_CALL(KALTaskDelete, me);
    ++gReturnedFromOwnDeletion;
}

// Shutdown meets tasks in every state at once: tasks deleting themselves, tasks ending on their
// own, and a task creating more tasks. It returns only when every task thread has gone, and a task
// that deletes itself never comes back from the call, even when shutdown deletes it at that moment.
TEST_F(Kernel, ShutdownWaitsForEveryTaskThreadWhileTasksDeleteThemselvesEndOrAreCreated) {
    // Forty rounds, so that shutdown meets the tasks at many different points of their race.
    for (int round = 0; round < 40; ++round) {
        gAlive = 0;
        gReturnedFromOwnDeletion = 0;
        gGo = false;
        // Four self-deleting tasks, three that return on their own and the creator below make the
        // eight that gAlive must reach.
        for (int i = 0; i < 4; ++i) StartTask(DeleteSelfWhenGo);
        for (int i = 0; i < 3; ++i) StartTask([](uint32_t) {
            CountThisThread();
            while (!gGo) sched_yield();
        });
        StartTask([](uint32_t) {
            CountThisThread();
            while (!gGo) sched_yield();
            // The creator starts children until KALTaskCreate fails; since gGo is already set,
            // each child deletes itself as soon as it runs.
            KALTaskCreationRecord record{0, DeleteSelfWhenGo, 4096, 100, FourCC("kid ")};
            uint32_t id;
            while (KEZ_CALL(KALTaskCreate, &id, &record) == 0) KEZ_CALL(KALTaskStart, id, 0);
        });
        // All eight threads must be counted before the release, else a thread not yet counted
        // could outlive the check unseen.
        ASSERT_TRUE(Eventually([] { return gAlive == 8; })) << "round " << round;
        gGo = true;
        // Shutdown runs while the tasks race to end, delete themselves or create more.
        PrvKALTaskDispose();
        // Includes every child the creator made, each counted by its own CountThisThread.
        ASSERT_EQ(gAlive, 0) << "a task thread outlived shutdown, round " << round;
        ASSERT_EQ(gReturnedFromOwnDeletion, 0) << "round " << round;
        // Brings the task layer back for the next round and for TearDown's own dispose.
        ASSERT_EQ(PrvKALTaskInitialize(), 0);
    }
}

TEST_F(Kernel, MutexesAreRecursiveTimeOutAndReuseTheRecordFreedLongestAgo) {
    // With the whole pool in use, the record freed longest ago comes back first.
    std::vector<uint32_t> ids(64);
    // On a fresh pool the IDs are the indices 0 to 63, so 64 mutexes use it all.
    for (uint32_t i = 0; i < 64; ++i) {
        ASSERT_EQ(KEZ_CALL(KALMutexCreate, &ids[i], 0), 0);
        EXPECT_EQ(ids[i], i);
    }
    EXPECT_EQ(KEZ_CALL(KALMutexDelete, 5), 0);
    EXPECT_EQ(KEZ_CALL(KALMutexDelete, 9), 0);
    // A deleted record remembers it was deleted: a second delete or a reserve answers deleted,
    // while 64, past the pool, is a bad ID.
    EXPECT_EQ(KEZ_CALL(KALMutexDelete, 9), kalErrDeleted);
    EXPECT_EQ(KEZ_CALL(KALMutexReserve, 9, 0), kalErrDeleted);
    EXPECT_EQ(KEZ_CALL(KALMutexReserve, 64, 0), kalErrBadID);
    uint32_t id;
    ASSERT_EQ(KEZ_CALL(KALMutexCreate, &id, 0), 0);
    // 5 was freed before 9, so 5 comes back first and 9 next.
    EXPECT_EQ(id, 5u);
    ASSERT_EQ(KEZ_CALL(KALMutexCreate, &id, 0), 0);
    EXPECT_EQ(id, 9u);

    // Twice reserved by the owner: another task gets it only after two releases.
    ASSERT_EQ(KEZ_CALL(KALMutexReserve, 0, -1), 0);
    ASSERT_EQ(KEZ_CALL(KALMutexReserve, 0, -1), 0);
    static std::atomic<int> got;
    got = 0;
    static std::atomic<int> timedOut;
    timedOut = 0;
    uint32_t task = StartTask([](uint32_t) {
        // Times out after 50 ms because the test's thread holds the mutex.
        EXPECT_EQ(KEZ_CALL(KALMutexReserve, 0, 50), kalErrTimeout);
        timedOut = 1;
        EXPECT_EQ(KEZ_CALL(KALMutexReserve, 0, -1), 0);
        got = 1;
        KEZ_CALL(KALMutexRelease, 0);
    });
    ASSERT_TRUE(Eventually([] { return timedOut == 1; }));
    // Now in its second, unbounded reserve.
    ASSERT_TRUE(Blocked(task));  // in its endless wait
    // The first release only lowers the count to one, so the task keeps waiting.
    EXPECT_EQ(KEZ_CALL(KALMutexRelease, 0), 0);
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(PrvKALTaskIsWaiting(task));
    EXPECT_EQ(KEZ_CALL(KALMutexRelease, 0), 0);
    ASSERT_TRUE(Eventually([] { return got == 1; }));
    uint8_t info[8];
    std::memset(info, 0xAA, sizeof info);
    // Filled with 0xAA so that byte 7 reading 0 shows GetInfo wrote it.
    EXPECT_EQ(KEZ_CALL(KALMutexGetInfo, 1, info), 0);
    EXPECT_EQ(info[7], 0);
}

TEST_F(Kernel, MutexDeletedUnderItsWaitersWakesThemWithDeleted) {
    uint32_t mutex;
    ASSERT_EQ(KEZ_CALL(KALMutexCreate, &mutex, 0), 0);
    ASSERT_EQ(KEZ_CALL(KALMutexReserve, mutex, -1), 0);
    // Split the waiters' results: woken with deleted, or anything else.
    static std::atomic<int> deleted, other;
    deleted = other = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t task = StartTask([](uint32_t id) {
            uint16_t result = KEZ_CALL(KALMutexReserve, id, -1);
            (result == kalErrDeleted ? deleted : other)++;
        }, mutex);
        // Each waiter is blocked before the next starts, so all four wait together on the held
        // mutex.
        ASSERT_TRUE(Blocked(task));
    }
    // Deleting a mutex the test's thread holds succeeds and wakes all four waiters.
    EXPECT_EQ(KEZ_CALL(KALMutexDelete, mutex), 0);
    ASSERT_TRUE(Eventually([] { return deleted + other == 4; }));
    EXPECT_EQ(deleted, 4);
    // The record serves again at once.
    uint32_t again;
    ASSERT_EQ(KEZ_CALL(KALMutexCreate, &again, 0), 0);
    // A zero-timeout reserve succeeds at once: no owner or waiter carries over into the new mutex.
    EXPECT_EQ(KEZ_CALL(KALMutexReserve, again, 0), 0);
}

TEST_F(Kernel, MutexLimitsShowTheErrorDialog) {
    // The threadsafe style re-runs the test program for each child, needed here since the fixture
    // has threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The 65th create finds no free record; the error dialog ends the child, and the pattern
    // escapes the brackets and parentheses of its message.
    EXPECT_DEATH(
        {
            uint32_t id;
            for (int i = 0; i < 65; ++i) KEZ_CALL(KALMutexCreate, &id, 0);
        },
        "HALErrDisplay: \\[KALMutexCreate\\(\\): No more mutexes\\]");
    // Another thread reserves the mutex and ends, so the test thread's release is of a mutex it
    // does not own.
    EXPECT_DEATH(
        {
            uint32_t id;
            KEZ_CALL(KALMutexCreate, &id, 0);
            std::thread([&] { KEZ_CALL(KALMutexReserve, id, -1); }).join();
            KEZ_CALL(KALMutexRelease, id);
        },
        "HALErrDisplay: \\[KALMutexRelease: attempt to release an unowned mutex\\]");
}

TEST_F(Kernel, SemaphoresCountWaitAndReportTheirCounts) {
    uint32_t id, out = 0;
    // The count is refused, and a failing create sets the output ID to 0xFFFFFFFF.
    EXPECT_EQ(KEZ_CALL(KALSemaphoreCreate, &out, 0, 0x7FFFFFFF), kalErrBadParam);
    EXPECT_EQ(out, 0xFFFFFFFFu);
    ASSERT_EQ(KEZ_CALL(KALSemaphoreCreate, &id, 0, 3), 0);
    // The initial count 3 becomes 2.
    ASSERT_EQ(KEZ_CALL(KALSemaphoreWait, id, -1), 0);
    uint8_t info[12];
    ASSERT_EQ(KEZ_CALL(KALSemaphoreGetInfo, id, info), 0);
    uint16_t current, initial;
    // Bytes 4 and 5 hold the current count, bytes 6 and 7 the initial one, as 16-bit values in
    // host byte order.
    std::memcpy(&current, info + 4, 2);
    std::memcpy(&initial, info + 6, 2);
    EXPECT_EQ(current, 2);
    EXPECT_EQ(initial, 3);
    // Two more waits bring the count to 0; then a zero-timeout wait fails at once and a 30 ms one
    // times out.
    EXPECT_EQ(KEZ_CALL(KALSemaphoreWait, id, 0), 0);
    EXPECT_EQ(KEZ_CALL(KALSemaphoreWait, id, 0), 0);
    EXPECT_EQ(KEZ_CALL(KALSemaphoreWait, id, 0), kalErrTimeout);
    EXPECT_EQ(KEZ_CALL(KALSemaphoreWait, id, 30), kalErrTimeout);

    static std::atomic<int> woken;
    woken = 0;
    // woken becomes 1 when the wait succeeds, 2 on any other result.
    ASSERT_TRUE(Blocked(StartTask([](uint32_t s) { woken = KEZ_CALL(KALSemaphoreWait, s, -1) == 0 ? 1 : 2; }, id)));
    // The signal goes to the blocked task instead of raising the count.
    EXPECT_EQ(KEZ_CALL(KALSemaphoreSignal, id), 0);
    ASSERT_TRUE(Eventually([] { return woken != 0; }));
    EXPECT_EQ(woken, 1);

    woken = 0;
    // With the count at 0 this waiter blocks until the delete below ends its wait with deleted.
    ASSERT_TRUE(
        Blocked(StartTask([](uint32_t s) { woken = KEZ_CALL(KALSemaphoreWait, s, -1) == kalErrDeleted ? 1 : 2; }, id)));
    EXPECT_EQ(KEZ_CALL(KALSemaphoreDelete, id), 0);
    ASSERT_TRUE(Eventually([] { return woken != 0; }));
    EXPECT_EQ(woken, 1);
    // A deleted ID answers deleted, while 64 lies past the pool.
    EXPECT_EQ(KEZ_CALL(KALSemaphoreSignal, id), kalErrDeleted);
    EXPECT_EQ(KEZ_CALL(KALSemaphoreSignal, 64), kalErrBadID);

    // A full pool answers 0xF003.
    uint16_t error;
    // The loop stops at the first failing create, leaving that result in `error`.
    for (int i = 0; i < 65 && (error = KEZ_CALL(KALSemaphoreCreate, &out, 0, 0)) == 0; ++i) {
    }
    EXPECT_EQ(error, kalErrNoFreeObject);
    EXPECT_EQ(out, 0xFFFFFFFFu);
}

TEST_F(Kernel, EventGroupsWaitForAllOrAnyBitsAndWakeOnDelete) {
    uint32_t group, second;
    ASSERT_EQ(KEZ_CALL(KALEventGroupCreate, &group, 0, 0), 0);
    ASSERT_EQ(KEZ_CALL(KALEventGroupCreate, &second, 0, 0), 0);
    EXPECT_EQ(group, 0u);
    EXPECT_EQ(second, 17u);  // index 1 + counter 16

    static std::atomic<uint32_t> allBits, anyBits;
    allBits = anyBits = 0;
    // Static so the captureless bodies can reach the group's ID.
    static uint32_t sGroup;
    sGroup = group;
    uint32_t allTask = StartTask([](uint32_t) {
        // Mask 0x3 with mode 1 waits for both bits; the waiter below passes 0 to be woken by
        // either, with a 5000 timeout.
        KALEventGroupRequest all{0x3, 1, 0xFFFFFFFF};
        uint32_t bits = 0;
        // 0x100 marks success, so even a result of no bits differs from not being woken.
        if (KEZ_CALL(KALEventGroupWait, sGroup, &all, &bits) == 0) allBits = bits | 0x100;
    });
    uint32_t anyTask = StartTask([](uint32_t) {
        KALEventGroupRequest any{0x3, 0, 5000};
        uint32_t bits = 0;
        if (KEZ_CALL(KALEventGroupWait, sGroup, &any, &bits) == 0) anyBits = bits | 0x100;
    });
    ASSERT_TRUE(Blocked(allTask));
    ASSERT_TRUE(Blocked(anyTask));
    // Bit 1 alone satisfies only the waiter for any bit.
    ASSERT_EQ(KEZ_CALL(KALEventGroupSignal, group, 0x2), 0);
    ASSERT_TRUE(Eventually([] { return anyBits != 0; }));
    // 0x2 from the signal plus the 0x100 marker.
    EXPECT_EQ(anyBits, 0x102u);
    // One bit of two: the all-bits waiter may look at the group again, but it goes back to waiting.
    EXPECT_TRUE(Eventually([&] { return PrvKALTaskIsWaiting(allTask); }));
    EXPECT_EQ(allBits, 0u);
    ASSERT_EQ(KEZ_CALL(KALEventGroupSignal, group, 0x1), 0);
    ASSERT_TRUE(Eventually([] { return allBits != 0; }));
    // Both bits are now set: 0x3 plus the marker.
    EXPECT_EQ(allBits, 0x103u);

    uint32_t bits = 0;
    // Signalled bits stay set until cleared: clearing bit 0 of 0x3 leaves 0x2.
    EXPECT_EQ(KEZ_CALL(KALEventGroupClear, group, 0x1), 0);
    EXPECT_EQ(KEZ_CALL(KALEventGroupGetValue, group, &bits), 0);
    EXPECT_EQ(bits, 0x2u);
    KALEventGroupRequest now{0x1, 0, 0};
    // Bit 0 is clear, so a zero timeout fails at once and a 20 ms one times out.
    EXPECT_EQ(KEZ_CALL(KALEventGroupWait, group, &now, &bits), kalErrTimeout);
    KALEventGroupRequest brief{0x1, 0, 20};
    EXPECT_EQ(KEZ_CALL(KALEventGroupWait, group, &brief, &bits), kalErrTimeout);

    static std::atomic<int> result;
    static std::atomic<bool> running;
    result = 0;
    running = false;
    uint32_t waiter = StartTask([](uint32_t) {
        running = true;
        KALEventGroupRequest request{0x80, 1, 0xFFFFFFFF};
        uint32_t b;
        // Bit 0x80 is never signalled, so only the group's deletion can end this wait.
        result = KEZ_CALL(KALEventGroupWait, sGroup, &request, &b);
    });
    // A task that has just been started can still look blocked in its start; once it runs its
    // body, the only wait it can be in is the group's.
    ASSERT_TRUE(Eventually([] { return running.load(); }));
    ASSERT_TRUE(Blocked(waiter));
    EXPECT_EQ(KEZ_CALL(KALEventGroupDelete, group), 0);
    ASSERT_TRUE(Eventually([] { return result != 0; }));
    EXPECT_EQ(result, kalErrDeleted);
    // A second delete answers bad-event-group, while signal and get-value on the deleted ID answer
    // bad ID.
    EXPECT_EQ(KEZ_CALL(KALEventGroupDelete, group), kalErrBadEventGroup);
    EXPECT_EQ(KEZ_CALL(KALEventGroupSignal, group, 1), kalErrBadID);
    EXPECT_EQ(KEZ_CALL(KALEventGroupGetValue, group, &bits), kalErrBadID);
}

TEST_F(Kernel, EventGroupPoolExhaustionIsReported) {
    std::vector<uint32_t> ids(16);
    // Sixteen groups fill the pool.
    for (uint32_t& id : ids) ASSERT_EQ(KEZ_CALL(KALEventGroupCreate, &id, 0, 0), 0);
    uint32_t id;
    EXPECT_EQ(KEZ_CALL(KALEventGroupCreate, &id, 0, 0), kalErrNoFreeObject);
    // Exhaustion also files exactly one error report, carrying the layer's message, source path
    // and line.
    ASSERT_EQ(os::ErrorReports().size(), 1u);
    EXPECT_EQ(os::ErrorReports()[0].message, "NO MORE EVENTS GROUPS");
    EXPECT_EQ(os::ErrorReports()[0].file, "Kez/Linux/Kernel/Src/KALEventGroup");
    EXPECT_EQ(os::ErrorReports()[0].line, 176);
}

TEST_F(Kernel, MailboxesDeliverInOrderAndNeverWaitToSend) {
    uint32_t first, box;
    // Mailbox IDs are plain indices, 0 then 1, unlike event group IDs; the third argument is how
    // many messages the box holds.
    ASSERT_EQ(KEZ_CALL(KALMailboxCreate, &first, 0, 4), 0);
    ASSERT_EQ(KEZ_CALL(KALMailboxCreate, &box, 0, 2), 0);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(box, 1u);
    EXPECT_EQ(KEZ_CALL(KALMailboxCreate, nullptr, 0, 2), kalErrBadParam);
    EXPECT_EQ(KEZ_CALL(KALMailboxSend, box, 10), 0);
    EXPECT_EQ(KEZ_CALL(KALMailboxSend, box, 20), 0);
    // The box holds two messages, so a third send fails at once with full instead of waiting.
    EXPECT_EQ(KEZ_CALL(KALMailboxSend, box, 30), kalErrMailboxFull);
    uint32_t message = 0;
    // Messages come out in the order they were sent.
    EXPECT_EQ(KEZ_CALL(KALMailboxReceive, box, &message, -1), 0);
    EXPECT_EQ(message, 10u);
    EXPECT_EQ(KEZ_CALL(KALMailboxReceive, box, &message, -1), 0);
    EXPECT_EQ(message, 20u);
    EXPECT_EQ(KEZ_CALL(KALMailboxReceive, box, &message, 0), kalErrTimeout);
    EXPECT_EQ(KEZ_CALL(KALMailboxGetInfo, box), 0xFFFF);
    EXPECT_EQ(KEZ_CALL(KALMailboxDelete, box), 0);
    // A deleted mailbox answers bad ID, unlike a deleted mutex or semaphore, which answer deleted.
    EXPECT_EQ(KEZ_CALL(KALMailboxDelete, box), kalErrBadID);
    EXPECT_EQ(KEZ_CALL(KALMailboxSend, box, 1), kalErrBadID);
    EXPECT_EQ(KEZ_CALL(KALMailboxReceive, box, &message, 0), kalErrBadID);
    EXPECT_EQ(KEZ_CALL(KALMailboxGetInfo, box), kalErrBadID);
}

}  // namespace
}  // namespace kez::testing
